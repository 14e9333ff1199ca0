#include "relay/engine/clock.h"

#if defined(_WIN32)
#include <windows.h>  // with timeapi.h
#else
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>

namespace engine {

namespace {
constexpr int64_t kTickNs = 1'000'000;
}

int64_t SteadyTimeSource::nowNs() const noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::steady_clock::time_point SteadyTimeSource::wakeAt(int64_t ns) const noexcept {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

SteadyTimeSource& SteadyTimeSource::instance() noexcept {
    static SteadyTimeSource source;
    return source;
}

void SimulatedTimeSource::advanceNs(int64_t ns) noexcept {
    now_.fetch_add(ns, std::memory_order_acq_rel);
    if (clock_) clock_->wake();
}

uint64_t MillisecondClock::countAt(const Base& base, int64_t now) noexcept {
    if (!base.running || now <= base.startNs) return base.ticks;
    return base.ticks + static_cast<uint64_t>((now - base.startNs) / kTickNs);
}

// A sequence lock without fences: the fields are stored with release and loaded with
// acquire, so a reader that sees any new field also sees the odd sequence number
// that preceded it, and retries.
MillisecondClock::Base MillisecondClock::readBase() const noexcept {
    for (;;) {
        uint64_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1) continue;  // a write is in progress
        Base b{baseRunning_.load(std::memory_order_acquire),
               baseTicks_.load(std::memory_order_acquire),
               baseStartNs_.load(std::memory_order_acquire)};
        if (sequence_.load(std::memory_order_relaxed) == before) return b;
    }
}

void MillisecondClock::writeBase(const Base& b) noexcept {
    uint64_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    baseRunning_.store(b.running, std::memory_order_release);
    baseTicks_.store(b.ticks, std::memory_order_release);
    baseStartNs_.store(b.startNs, std::memory_order_release);
    sequence_.store(s + 2, std::memory_order_release);
}

uint64_t MillisecondClock::count() const noexcept {
    if (periodic_) return periodTicks_.load(std::memory_order_acquire);
    return countAt(readBase(), time_.nowNs());
}

void MillisecondClock::setCount(uint64_t ticks) noexcept {
    if (running()) return;
    if (periodic_) {
        setPeriodCount(ticks);
        return;
    }
    writeBase(Base{false, ticks, 0});
}

void MillisecondClock::advance() noexcept {
    if (running()) return;
    if (periodic_) {
        setPeriodCount(count() + 1);
        return;
    }
    writeBase(Base{false, readBase().ticks + 1, 0});
}

bool MillisecondClock::start() {
    if (running()) return false;
    if (periodic_) {
        running_.store(true, std::memory_order_release);
        return true;
    }
    {
        std::lock_guard<std::mutex> l(lock_);
        stopRequested_ = false;
    }
    Base stopped = readBase();
    writeBase(Base{true, stopped.ticks, time_.nowNs()});
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        running_.store(false, std::memory_order_release);
        writeBase(stopped);
        throw;
    }
    return true;
}

void MillisecondClock::stop() noexcept {
    if (periodic_) {
        running_.store(false, std::memory_order_release);
        return;
    }
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> l(lock_);
        stopRequested_ = true;
    }
    wakeUp_.notify_one();
    thread_.join();
    running_.store(false, std::memory_order_release);
}

void MillisecondClock::wake() noexcept {
    queued_.fetch_add(1, std::memory_order_release);
    // An empty critical section: the clock thread is either before its check of
    // queued_ (and will see the change) or already waiting (and gets the notify).
    { std::lock_guard<std::mutex> l(lock_); }
    wakeUp_.notify_one();
}

namespace {

// A real-time priority keeps releases on time under load; without the right to it
// the clock runs at normal priority all the same. Windows has no SCHED_FIFO, and its
// waits end on the system timer's tick (up to 15.6 ms): there the clock asks for a
// 1 ms timer for as long as it runs, and for the highest thread priority.
class ClockThreadPriority {
public:
    ClockThreadPriority() noexcept {
#if defined(_WIN32)
        period_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
#else
        sched_param param{};
        param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 10);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
#endif
    }
    ~ClockThreadPriority() {
#if defined(_WIN32)
        if (period_) timeEndPeriod(1);
#endif
    }
    ClockThreadPriority(const ClockThreadPriority&) = delete;
    ClockThreadPriority& operator=(const ClockThreadPriority&) = delete;

private:
#if defined(_WIN32)
    bool period_ = false;
#endif
};

}  // namespace

void MillisecondClock::run() noexcept {
    const ClockThreadPriority priority;

    const Base base = readBase();
    for (;;) {
        uint64_t seen = queued_.load(std::memory_order_acquire);
        uint64_t counter = countAt(base, time_.nowNs());
        // The tick that made the counter `counter` found it one lower: everything
        // due at or before that goes now.
        if (counter > base.ticks) driver_.releaseDue(counter - 1);

        uint64_t due = 0;
        bool any = driver_.earliestDue(due);

        std::unique_lock<std::mutex> l(lock_);
        if (stopRequested_) break;
        if (queued_.load(std::memory_order_acquire) != seen) continue;
        auto woken = [&] {
            return stopRequested_ || queued_.load(std::memory_order_acquire) != seen;
        };
        if (!any) {
            wakeUp_.wait(l, woken);
        } else {
            // Wake at the tick that finds the counter at `due` (or the next tick, when
            // an event that is already due could not be sent this time).
            uint64_t tick = std::max(due + 1, counter + 1);
            auto deadline =
                time_.wakeAt(base.startNs + static_cast<int64_t>(tick - base.ticks) * kTickNs);
            if (deadline == std::chrono::steady_clock::time_point::max()) {
                wakeUp_.wait(l, woken);
            } else {
                wakeUp_.wait_until(l, deadline, woken);
            }
        }
        if (stopRequested_) break;
    }

    // Release what fell due up to the stop, then freeze the counter there.
    uint64_t counter = countAt(base, time_.nowNs());
    if (counter > base.ticks) driver_.releaseDue(counter - 1);
    writeBase(Base{false, counter, 0});
}

}  // namespace engine
