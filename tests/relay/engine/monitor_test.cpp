// The monitor ring: records come out in the order they went in, a full ring drops
// and counts instead of waiting, and writers on several threads lose nothing.

#include "relay/engine/monitor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using engine::MonitorRecord;
using engine::MonitorRing;

// Exercises the ring from one thread and then with three writers and one reader. The records carry
// just enough to recognise them: the tick serves as a serial number and the slot as the number of
// the writer. The rule behind the tests is that each pushed record is either read once or counted
// as dropped.
MonitorRecord record(uint64_t tick, uint8_t slot = 0) {
    MonitorRecord r;
    r.tick = tick;
    r.slot = slot;
    return r;
}

TEST(MonitorRing, GivesRecordsBackInOrderAcrossManyLaps) {
    MonitorRing ring(8);
    uint64_t next = 0;
    // Batches of five in a ring of eight start at a different position each time, so reads and
    // writes cross the end of the buffer again and again.
    for (uint64_t written = 0; written < 100; written += 5) {
        for (uint64_t i = written; i < written + 5; ++i) ring.push(record(i));
        MonitorRecord r;
        while (ring.pop(r)) EXPECT_EQ(r.tick, next++);
    }
    EXPECT_EQ(next, 100u);
    EXPECT_EQ(ring.dropped(), 0u);
}

TEST(MonitorRing, AFullRingDropsAndCountsTheNewRecords) {
    MonitorRing ring(5);  // rounded up to 8
    ASSERT_EQ(ring.capacity(), 8u);
    // Records 0 to 7 fill the ring; 8, 9 and 10 find it full and make up the three drops.
    for (uint64_t i = 0; i < 11; ++i) ring.push(record(i));
    EXPECT_EQ(ring.dropped(), 3u);
    MonitorRecord r;
    for (uint64_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(ring.pop(r));
        EXPECT_EQ(r.tick, i) << "the oldest records stay, the newest are dropped";
    }
    EXPECT_FALSE(ring.pop(r));
    ring.push(record(99));
    ASSERT_TRUE(ring.pop(r));
    EXPECT_EQ(r.tick, 99u) << "room again once read";
}

TEST(MonitorRing, WritersOnSeveralThreadsLoseNothingButWhatTheyCountAsDropped) {
    constexpr int kWriters = 3;
    constexpr uint64_t kEach = 20000;
    MonitorRing ring(256);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&ring, w] {
            for (uint64_t i = 0; i < kEach; ++i) ring.push(record(i, static_cast<uint8_t>(w)));
        });
    }
    uint64_t read = 0;
    uint64_t last[kWriters] = {};
    // A writer's first tick is 0, which is not greater than the initial 0 in `last`, so the order
    // check has to skip the first record of each writer.
    bool first[kWriters] = {true, true, true};
    MonitorRecord r;
    auto drain = [&] {
        while (ring.pop(r)) {
            ++read;
            // Each writer's own records keep their order.
            if (!first[r.slot]) {
                EXPECT_GT(r.tick, last[r.slot]);
            }
            first[r.slot] = false;
            last[r.slot] = r.tick;
        }
    };
    while (read + ring.dropped() < kWriters * kEach) drain();
    for (std::thread& t : writers) t.join();
    drain();
    EXPECT_EQ(read + ring.dropped(), kWriters * kEach);
}

}  // namespace
