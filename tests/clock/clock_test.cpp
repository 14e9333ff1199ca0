/*
 * Runs MillisecondClock against a fake queue of bare due times and checks hand counting, release
 * order, sleeping, stopping and wakes from several threads. A test that queues events adds due
 * times relative to the clock's count, mostly calls wake(), and then polls until the queue is
 * empty or stops the clock. Releases happen while the test thread sleeps or polls, so the queue's
 * mutex guards both the waiting and the released list.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "relay/engine/clock.h"

namespace {

using engine::MillisecondClock;

// A queue of bare due times; records each release with the counter it was made at.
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
        // An event due exactly at the counter goes out too: with 3, 7 and 9 queued and a counter
        // of 7, this releases 3 and 7 and keeps 9.
        while (!dues_.empty() && *dues_.begin() <= counter) {
            released_.push_back({*dues_.begin(), counter});
            dues_.erase(dues_.begin());
        }
    }
    bool earliestDue(uint64_t& due) noexcept override {
        std::lock_guard<std::mutex> l(m_);
        // With nothing queued `due` is left as it was, so it means something only after a true
        // result.
        if (dues_.empty()) return false;
        due = *dues_.begin();
        return true;
    }
    // Hands out a copy made under the lock, so a test can walk through it while the clock goes on
    // releasing.
    std::vector<Release> released() {
        std::lock_guard<std::mutex> l(m_);
        return released_;
    }
    size_t queued() {
        std::lock_guard<std::mutex> l(m_);
        return dues_.size();
    }

private:
    std::mutex m_;
    std::multiset<uint64_t> dues_;
    std::vector<Release> released_;
};

// Polls about once a millisecond, up to 5000 times, so a hang fails after some five seconds or
// more. The last call decides, which still counts a condition met during the final sleep.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(MillisecondClock, CountsByHandOnlyWhileStopped) {
    FakeQueue q;
    MillisecondClock clock(q);
    EXPECT_EQ(clock.count(), 0u);
    clock.advance();
    clock.advance();
    EXPECT_EQ(clock.count(), 2u);
    clock.setCount(750);
    EXPECT_EQ(clock.count(), 750u);
    ASSERT_TRUE(clock.start());
    EXPECT_FALSE(clock.start()) << "a second start makes no second clock";
    clock.setCount(5);
    // The running clock may have ticked on from 750, so the check is a lower bound; a count set to
    // 5 would fall below it.
    EXPECT_GE(clock.count(), 750u) << "hand counting is refused while the clock runs";
    clock.stop();
}

TEST(MillisecondClock, ReleasesEachEventOnlyOnceItsDueTickIsReached) {
    FakeQueue q;
    MillisecondClock clock(q);
    clock.setCount(500);
    ASSERT_TRUE(clock.start());
    uint64_t now = clock.count();
    // Added out of order and with 3 twice; the multiset keeps both, hence five releases below.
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

TEST(MillisecondClock, SleepsWhenIdleAndWakesForANewEvent) {
    FakeQueue q;
    MillisecondClock clock(q);
    ASSERT_TRUE(clock.start());
    // Idle time with an empty queue, so that the event added next has to be noticed through
    // wake().
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(q.released().empty());
    uint64_t due = clock.count() + 2;
    q.add(due);
    clock.wake();
    ASSERT_TRUE(waitFor([&] { return q.queued() == 0; }));
    EXPECT_LE(due, q.released().at(0).counter);
    clock.stop();
}

TEST(MillisecondClock, StopFreezesTheCounterAndQueuedEventsKeepTheirDistance) {
    FakeQueue q;
    MillisecondClock clock(q);
    ASSERT_TRUE(clock.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // 600 ticks ahead leaves ample time to stop the clock before the event falls due.
    uint64_t far = clock.count() + 600;
    q.add(far);
    clock.wake();
    clock.stop();
    uint64_t frozen = clock.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(clock.count(), frozen) << "no tick while stopped";
    EXPECT_EQ(q.queued(), 1u) << "a stop neither sends nor discards";
    EXPECT_LT(frozen, far);

    ASSERT_TRUE(clock.start());
    EXPECT_GE(clock.count(), frozen);
    // The clock stood still for at least 30 ms, so a counter that had included the pause would be
    // at frozen + 30 or beyond.
    EXPECT_LT(clock.count(), frozen + 30) << "the counter goes on from where it stopped";
    ASSERT_TRUE(waitFor([&] { return q.queued() == 0; }));
    EXPECT_LE(far, q.released().at(0).counter);
    clock.stop();
}

TEST(MillisecondClock, EventsDueBeforeAStopGoOutBeforeItReturns) {
    FakeQueue q;
    MillisecondClock clock(q);
    ASSERT_TRUE(clock.start());
    // No wake() follows, so the event has to leave through a tick of the running clock or through
    // stop() itself.
    q.add(clock.count());  // already due
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    clock.stop();
    EXPECT_EQ(q.queued(), 0u);
}

TEST(MillisecondClock, ManyWakersNeverLoseAnEvent) {
    FakeQueue q;
    MillisecondClock clock(q);
    ASSERT_TRUE(clock.start());
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Due 0 to 4 ticks ahead, so some events are due at once and others make the clock
                // wait, while three threads add and wake together.
                q.add(clock.count() + static_cast<uint64_t>(i % 5));
                clock.wake();
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    for (auto& s : senders) s.join();
    ASSERT_TRUE(waitFor([&] { return q.queued() == 0; }));
    // Three senders with 200 events each; a lost event would show as a smaller count, a doubled
    // one as a larger.
    EXPECT_EQ(q.released().size(), 600u);
    clock.stop();
}

}  // namespace
