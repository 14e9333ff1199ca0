#pragma once
// NoteRelay's millisecond clock: the tick counter and the thread that releases due
// events.
//
// The counter counts ticks of one millisecond. While the clock is stopped it holds
// still (a test or `notemap play` may advance it by hand); while it runs it reads
// what one tick per millisecond since the start would give, derived from the
// monotonic clock. The clock thread does not wake every millisecond: it sleeps
// until the tick at which the earliest queued event falls due, or until a new event
// is queued, and then releases everything due at the counter. An event mapped while
// the counter reads T with a delay of d ticks is due at T + d and leaves between d
// and d + 1 milliseconds after it arrived; a late wake-up catches up at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace engine {

class MillisecondClock;

// Where the clock reads the time and how long it may sleep. The real source is the
// monotonic clock; tests drive a simulated one so they never wait in real time.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Nanoseconds on a monotonic scale. Any thread.
    virtual int64_t nowNs() const noexcept = 0;
    // The moment on the steady clock at which this source reaches `ns`; a source
    // that does not move by itself returns time_point::max() and wakes its clocks
    // when it moves (see SimulatedTimeSource).
    virtual std::chrono::steady_clock::time_point wakeAt(int64_t ns) const noexcept = 0;
};

// The monotonic clock, shared by every clock that is given no other source.
class SteadyTimeSource final : public TimeSource {
public:
    int64_t nowNs() const noexcept override;
    std::chrono::steady_clock::time_point wakeAt(int64_t ns) const noexcept override;
    static SteadyTimeSource& instance() noexcept;
};

// Time that moves only when told to. advance() wakes the clock attached to it, which
// then releases what the new time makes due as it would after a real sleep.
class SimulatedTimeSource final : public TimeSource {
public:
    explicit SimulatedTimeSource(int64_t startNs = 0) : now_(startNs) {}
    int64_t nowNs() const noexcept override { return now_.load(std::memory_order_acquire); }
    std::chrono::steady_clock::time_point wakeAt(int64_t) const noexcept override {
        return std::chrono::steady_clock::time_point::max();
    }
    // The clock to wake when the time moves; set before that clock starts.
    void attach(MillisecondClock& clock) noexcept { clock_ = &clock; }
    void advanceNs(int64_t ns) noexcept;
    void advanceMs(int64_t ms) noexcept { advanceNs(ms * 1'000'000); }

private:
    std::atomic<int64_t> now_;
    MillisecondClock* clock_ = nullptr;
};

class MillisecondClock {
public:
    // What the clock thread drives. Both run on the clock thread, never together.
    class Driver {
    public:
        virtual ~Driver() = default;
        // Sends everything due at or before `counter` (the counter that the tick
        // finds, before it counts up).
        virtual void releaseDue(uint64_t counter) noexcept = 0;
        // The earliest due time still queued; false when the queue is empty.
        virtual bool earliestDue(uint64_t& due) noexcept = 0;
    };

    explicit MillisecondClock(Driver& driver, TimeSource& time = SteadyTimeSource::instance())
        : driver_(driver), time_(time) {}
    ~MillisecondClock() { stop(); }
    MillisecondClock(const MillisecondClock&) = delete;
    MillisecondClock& operator=(const MillisecondClock&) = delete;

    // The tick counter. Any thread, lock-free: frozen while stopped, derived from the
    // monotonic clock while running.
    uint64_t count() const noexcept;

    // Hand ticks while stopped (tests, `notemap play`): set or advance the counter.
    void setCount(uint64_t ticks) noexcept;
    void advance() noexcept;

    // Starts the clock thread; false (and nothing changes) when it already runs.
    // Window thread. Throws std::system_error when no thread can be made.
    bool start();
    // Stops the clock thread and waits for it, so no release is in progress when
    // it returns; events that fell due before the stop have been released. The
    // counter keeps its value until the next start. Window thread; harmless when
    // stopped.
    void stop() noexcept;
    bool running() const noexcept { return running_.load(std::memory_order_acquire); }

    // Tells the clock thread that an event was queued, so it can wake for it. Any
    // thread; takes the clock lock for an instant (never while the clock thread holds
    // another lock).
    void wake() noexcept;

    // Under a MIDI system that runs in periods the counter follows its frame clock: the
    // engine's period sets it (followPeriods, once, before the first start), and start
    // and stop only say whether it runs; no clock thread is made.
    void followPeriods() noexcept { periodic_ = true; }
    bool followsPeriods() const noexcept { return periodic_; }
    // The counter as the period counted it. Period thread (or the window thread while
    // the clock is stopped).
    void setPeriodCount(uint64_t ticks) noexcept {
        periodTicks_.store(ticks, std::memory_order_release);
    }

private:
    struct Base {
        bool running;
        uint64_t ticks;   // the counter at the start (or the frozen counter)
        int64_t startNs;  // steady clock at the start
    };
    Base readBase() const noexcept;
    void writeBase(const Base& base) noexcept;  // one writer at a time (window or hand)
    static uint64_t countAt(const Base& base, int64_t nowNs) noexcept;
    void run() noexcept;

    Driver& driver_;
    TimeSource& time_;

    // The counter's base, published as a sequence lock so a reader on any thread gets
    // a consistent (running, ticks, start) triple without taking a lock.
    std::atomic<uint64_t> sequence_{0};
    std::atomic<bool> baseRunning_{false};
    std::atomic<uint64_t> baseTicks_{0};
    std::atomic<int64_t> baseStartNs_{0};

    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex lock_;                 // the clock lock: guards stopRequested_; never held
    std::condition_variable wakeUp_;  // while calling the driver
    bool stopRequested_ = false;
    std::atomic<uint64_t> queued_{0};  // counts wake() calls, so none is missed

    bool periodic_ = false;                 // set before the first start
    std::atomic<uint64_t> periodTicks_{0};  // the counter, while periodic_
};

}  // namespace engine
