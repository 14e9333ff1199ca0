#include "relay/engine/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using engine::MillisecondClock;
using engine::SimulatedTimeSource;

// A queue of bare due times; records each release with the counter it was made at,
// and the last counter the clock thread released at, so a test can tell when the
// thread has caught up with a move of simulated time.
class FakeQueue : public MillisecondClock::Driver {
public:
    struct Release {
        uint64_t due;
        uint64_t counter;  // the counter handed to releaseDue
    };

    void add(uint64_t due) {
        std::lock_guard<std::mutex> l(m_);
        dues_.insert(due);
    }
    void releaseDue(uint64_t counter) noexcept override {
        std::lock_guard<std::mutex> l(m_);
        while (!dues_.empty() && *dues_.begin() <= counter) {
            released_.push_back({*dues_.begin(), counter});
            dues_.erase(dues_.begin());
        }
        lastCounter_ = counter;
    }
    bool earliestDue(uint64_t& due) noexcept override {
        std::lock_guard<std::mutex> l(m_);
        if (dues_.empty()) return false;
        due = *dues_.begin();
        return true;
    }
    std::vector<Release> released() {
        std::lock_guard<std::mutex> l(m_);
        return released_;
    }
    size_t queued() {
        std::lock_guard<std::mutex> l(m_);
        return dues_.size();
    }
    uint64_t lastCounter() {
        std::lock_guard<std::mutex> l(m_);
        return lastCounter_;
    }

private:
    std::mutex m_;
    std::multiset<uint64_t> dues_;
    std::vector<Release> released_;
    uint64_t lastCounter_ = 0;
};

// Waits (in real time, bounded) for the clock thread to do something.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A clock on simulated time: moving the time by n ms makes the thread release what
// falls due, and a test waits until the thread has seen the new time.
struct SimulatedClock {
    FakeQueue queue;
    SimulatedTimeSource time{123'456'789};
    MillisecondClock clock{queue, time};

    SimulatedClock() { time.attach(clock); }
    // Moves the time on by `ms` and waits until the thread has released at it.
    void advanceMs(int64_t ms) {
        time.advanceMs(ms);
        uint64_t expected = clock.count() - 1;
        ASSERT_TRUE(waitFor([&] { return queue.lastCounter() == expected; }))
            << "the clock thread did not catch up with the time";
    }
};

TEST(MillisecondClock, CountsByHandOnlyWhileStopped) {
    SimulatedClock s;
    EXPECT_EQ(s.clock.count(), 0u);
    s.clock.advance();
    s.clock.advance();
    EXPECT_EQ(s.clock.count(), 2u);
    s.clock.setCount(750);
    EXPECT_EQ(s.clock.count(), 750u);
    ASSERT_TRUE(s.clock.start());
    EXPECT_FALSE(s.clock.start()) << "a second start makes no second clock";
    s.clock.setCount(5);
    s.clock.advance();
    EXPECT_EQ(s.clock.count(), 750u) << "hand counting is refused while the clock runs";
    s.advanceMs(3);
    EXPECT_EQ(s.clock.count(), 753u);
    s.clock.stop();
}

TEST(MillisecondClock, CountsWholeMillisecondsOnly) {
    SimulatedClock s;
    ASSERT_TRUE(s.clock.start());
    s.time.advanceNs(999'999);
    EXPECT_EQ(s.clock.count(), 0u);
    s.time.advanceNs(1);
    EXPECT_EQ(s.clock.count(), 1u);
    s.time.advanceNs(2'500'000);
    EXPECT_EQ(s.clock.count(), 3u);
    s.clock.stop();
}

// An event queued with a delay of d ticks leaves on the tick that finds the counter
// at its due time: between d and d + 1 ms after it was queued, never earlier.
TEST(MillisecondClock, ReleasesEachEventOnTheTickThatFindsItDue) {
    SimulatedClock s;
    s.clock.setCount(500);
    ASSERT_TRUE(s.clock.start());
    s.advanceMs(1);
    const uint64_t now = s.clock.count();
    const std::vector<uint64_t> delays{1, 3, 3, 20, 7, 0};
    for (uint64_t d : delays) s.queue.add(now + d);
    s.clock.wake();

    std::multiset<uint64_t> expected;
    for (uint64_t ms = 1; ms <= 21; ++ms) {
        s.advanceMs(1);
        for (uint64_t d : delays) {
            if (d + 1 == ms) expected.insert(now + d);
        }
        std::multiset<uint64_t> got;
        for (const auto& r : s.queue.released()) got.insert(r.due);
        ASSERT_EQ(got, expected) << "after " << ms << " ms";
    }
    uint64_t previous = 0;
    for (const auto& r : s.queue.released()) {
        EXPECT_EQ(r.counter, r.due) << "released on the tick that found it due";
        EXPECT_LE(previous, r.due) << "earliest first";
        previous = r.due;
    }
    s.clock.stop();
}

TEST(MillisecondClock, SleepsWhenIdleAndWakesForANewEvent) {
    SimulatedClock s;
    ASSERT_TRUE(s.clock.start());
    s.advanceMs(20);
    EXPECT_TRUE(s.queue.released().empty());
    uint64_t due = s.clock.count() + 2;
    s.queue.add(due);
    s.clock.wake();
    s.advanceMs(2);
    EXPECT_EQ(s.queue.queued(), 1u) << "not yet due";
    s.advanceMs(1);
    ASSERT_EQ(s.queue.released().size(), 1u);
    EXPECT_EQ(s.queue.released().at(0).counter, due);
    s.clock.stop();
}

TEST(MillisecondClock, StopFreezesTheCounterAndQueuedEventsKeepTheirDistance) {
    SimulatedClock s;
    ASSERT_TRUE(s.clock.start());
    s.advanceMs(5);
    uint64_t far = s.clock.count() + 600;
    s.queue.add(far);
    s.clock.wake();
    s.advanceMs(100);
    s.clock.stop();
    uint64_t frozen = s.clock.count();
    EXPECT_EQ(frozen, 105u);
    s.time.advanceMs(30);
    EXPECT_EQ(s.clock.count(), frozen) << "no tick while stopped";
    EXPECT_EQ(s.queue.queued(), 1u) << "a stop neither sends nor discards";

    ASSERT_TRUE(s.clock.start());
    EXPECT_EQ(s.clock.count(), frozen) << "the counter goes on from where it stopped";
    s.advanceMs(500);
    EXPECT_EQ(s.queue.queued(), 1u) << "still 500 ms from its due time, as before the stop";
    s.advanceMs(1);
    EXPECT_EQ(s.queue.queued(), 0u);
    s.clock.stop();
}

TEST(MillisecondClock, EventsDueBeforeAStopGoOutBeforeItReturns) {
    SimulatedClock s;
    ASSERT_TRUE(s.clock.start());
    s.queue.add(s.clock.count());  // due at once
    s.time.advanceMs(1);
    s.clock.stop();
    EXPECT_EQ(s.queue.queued(), 0u);
}

TEST(MillisecondClock, ManyWakersNeverLoseAnEvent) {
    SimulatedClock s;
    ASSERT_TRUE(s.clock.start());
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                s.queue.add(s.clock.count() + static_cast<uint64_t>(i % 5));
                s.clock.wake();
                if (i % 50 == 0) s.time.advanceMs(1);
            }
        });
    }
    for (auto& sender : senders) sender.join();
    s.advanceMs(6);
    EXPECT_EQ(s.queue.queued(), 0u);
    EXPECT_EQ(s.queue.released().size(), 600u);
    s.clock.stop();
}

// The one test on the real monotonic clock: the thread sleeps until the earliest
// due time and releases in order without anyone moving the time.
TEST(MillisecondClock, ReleasesOnTheRealClock) {
    FakeQueue q;
    MillisecondClock clock(q);
    clock.setCount(500);
    ASSERT_TRUE(clock.start());
    uint64_t now = clock.count();
    for (uint64_t d : {1, 3, 3, 20, 7}) q.add(now + d);
    clock.wake();
    ASSERT_TRUE(waitFor([&] { return q.queued() == 0; }));
    auto released = q.released();
    ASSERT_EQ(released.size(), 5u);
    uint64_t previous = 0;
    for (const auto& r : released) {
        EXPECT_LE(r.due, r.counter) << "released before it fell due";
        EXPECT_LE(previous, r.due) << "earliest first";
        previous = r.due;
    }
    clock.stop();
}

}  // namespace
