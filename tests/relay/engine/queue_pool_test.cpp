// The queue's item pool: queueing takes prepared items and calls no allocator, the
// clock gives them back, and an exhausted pool falls back to the allocator and
// counts it. Linked with the allocation counter.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "relay/engine/engine.h"
#include "relay/engine/midi_text.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/engine_test_util.h"

namespace {

using engine::EventQueue;
using engine::QueueItem;
using engine::ScheduledEvent;
using enginetest::pack;

// Releases everything due at `now`; the data 1 bytes in the order they left.
std::vector<int> releaseAll(EventQueue& queue, uint64_t now) {
    std::vector<int> out;
    out.reserve(queue.size());
    queue.releaseDue(now, [&](const QueueItem& item) {
        out.push_back(item.data1);
        return true;
    });
    return out;
}

// Slot 1 open; channel 1 note 60 maps with a delay, a program change and a
// controller: three queued events per note.
struct DelayedRig {
    explicit DelayedRig(int plusMs = 5) {
        midi.reserveRecords(1 << 16);
        maps::MapTable map;
        enginetest::setEntry(map, 0, 60, {72, 2, 1, 80, plusMs, 10, 7, 100});
        relay.publishMap(map);
        relay.MidiOutputPort(1).setActive(true);
    }
    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay{midi};
};

TEST(QueuePool, SteadyQueueingAndReleasingCallNoAllocator) {
    DelayedRig rig;
    const uint32_t prepared = rig.relay.queue().spareItems();
    EXPECT_EQ(prepared, EventQueue::kPreparedItems);
    const uint64_t before = testsupport::allocationsSoFar();
    // 300 notes in flight at a time (900 events), released as they fall due.
    for (int i = 0; i < 3000; ++i) {
        rig.relay.procMapMidiMessage(pack(0x90, 60, 100));
        if (i % 100 == 99) {
            for (int t = 0; t < 3; ++t) rig.relay.ClockTick();
        }
    }
    for (int t = 0; t < 10; ++t) rig.relay.ClockTick();
    EXPECT_EQ(testsupport::allocationsSoFar() - before, 0u);
    EXPECT_EQ(rig.midi.sent().size(), 9000u);
    EXPECT_EQ(rig.relay.queue().spareItems(), prepared) << "every item went back to the pool";
    EXPECT_FALSE(rig.relay.troubleCounts().any());
}

TEST(QueuePool, TheInputThreadCallsNoAllocatorWhileTheClockReleases) {
    DelayedRig rig(2);
    constexpr int kNotes = 5000;
    std::atomic<bool> inputDone{false};
    std::thread clock([&] {
        while (!inputDone.load() || rig.relay.queue().size() > 0) rig.relay.ClockTick();
    });
    const uint64_t before = testsupport::threadAllocationsSoFar();
    for (int i = 0; i < kNotes; ++i) {
        // A player is slower than this loop: keep the events in flight within the pool.
        while (rig.relay.queue().size() > EventQueue::kPreparedItems - 3) std::this_thread::yield();
        rig.relay.procMapMidiMessage(pack(0x90, 60, 100));
    }
    const uint64_t allocated = testsupport::threadAllocationsSoFar() - before;
    inputDone.store(true);
    clock.join();
    EXPECT_EQ(allocated, 0u);
    EXPECT_EQ(rig.midi.sent().size(), 3u * kNotes);
    EXPECT_EQ(rig.relay.troubleCounts().queuedWithAllocator, 0u);
}

TEST(QueuePool, AnExhaustedPoolAllocatesCountsAndKeepsTheItemsItMade) {
    EventQueue queue(4);
    EXPECT_EQ(queue.spareItems(), 4u);
    EXPECT_EQ(queue.capacity(), 5u) << "a heap slot for each prepared item, slot 0 unused";
    uint64_t before = testsupport::allocationsSoFar();
    for (uint8_t i = 1; i <= 4; ++i) ASSERT_TRUE(queue.add({0x90, i, 1, 1, 10}));
    EXPECT_EQ(testsupport::allocationsSoFar() - before, 0u);
    EXPECT_EQ(queue.allocatedWhileQueueing(), 0u);

    before = testsupport::allocationsSoFar();
    for (uint8_t i = 5; i <= 6; ++i) ASSERT_TRUE(queue.add({0x90, i, 1, 1, 10}));
    EXPECT_GT(testsupport::allocationsSoFar() - before, 0u);
    EXPECT_EQ(queue.allocatedWhileQueueing(), 2u) << "counted once per event";
    EXPECT_EQ(queue.droppedForLackOfMemory(), 0u);
    EXPECT_EQ(releaseAll(queue, 10), (std::vector<int>{1, 2, 3, 4, 5, 6})) << "queueing order";

    // The items made join the pool: six in flight now take no allocation.
    EXPECT_EQ(queue.spareItems(), 6u);
    before = testsupport::allocationsSoFar();
    for (uint8_t i = 1; i <= 6; ++i) ASSERT_TRUE(queue.add({0x90, i, 1, 1, 20}));
    EXPECT_EQ(testsupport::allocationsSoFar() - before, 0u);
    EXPECT_EQ(queue.allocatedWhileQueueing(), 2u);
    EXPECT_EQ(queue.clear(), 6u);
    EXPECT_EQ(queue.spareItems(), 6u) << "discarded events give their items back";
}

TEST(QueuePool, ReserveMakesRoomAheadOfTheInput) {
    EventQueue queue(0);
    EXPECT_EQ(queue.spareItems(), 0u);
    queue.add({0x90, 1, 1, 1, 5});  // allocates: nothing was prepared
    EXPECT_EQ(queue.allocatedWhileQueueing(), 1u);
    queue.reserve(100);
    EXPECT_EQ(queue.spareItems() + queue.size(), 100u) << "the queued item counts as room";
    EXPECT_GE(queue.capacity(), 101u);
    const uint64_t before = testsupport::allocationsSoFar();
    for (uint8_t i = 2; i <= 100; ++i) ASSERT_TRUE(queue.add({0x90, i, 1, 1, 5}));
    EXPECT_EQ(testsupport::allocationsSoFar() - before, 0u);
    EXPECT_EQ(queue.allocatedWhileQueueing(), 1u);
    EXPECT_EQ(releaseAll(queue, 5).size(), 100u);
}

TEST(QueuePool, TheEngineReportsEventsQueuedBeyondThePoolAsTrouble) {
    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay(midi);
    for (uint32_t i = 0; i <= EventQueue::kPreparedItems; ++i) {
        relay.AddItemToHeap({0x90, 60, 100, 1, 1000});
    }
    const engine::TroubleCounts counts = relay.troubleCounts();
    EXPECT_EQ(counts.queuedWithAllocator, 1u);
    EXPECT_TRUE(counts.any());
    EXPECT_EQ(engine::troubleText(counts), "1 event queued beyond the prepared pool");
}

}  // namespace
