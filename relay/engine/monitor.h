#pragma once
// What the real-time threads tell the window (or `notemap relay`) about their
// traffic, without waiting for it: counters they bump and a lock-free ring of
// monitor records that a reader drains on a timer. Nothing here allocates, locks or
// calls out on the writing side.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "relay/midi/short_message.h"

namespace engine {

class MillisecondClock;

// Where a monitored message came from or went.
enum class Route : uint8_t {
    in,         // arrived at the input
    atOnce,     // sent by a slot at once (mapped, passed on, or by hand)
    queued,     // sent by a slot when it fell due in the queue
    switchOff,  // sent by a slot as it closed (held notes off, controllers back)
    panic,      // sent by All Notes Off
    released,   // sent as the input closed or went away: what it held, released
};

// One message as the monitor lists it.
struct MonitorRecord {
    uint64_t tick = 0;  // the tick counter when it arrived or was sent
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t slot = 0;  // output slot 1-4; 0 for the input
    Route route = Route::in;
    bool refused = false;  // the device reported an error: it was not sent
};

// A bounded ring with many writers (the MIDI input, clock and window threads) and
// one reader. Each cell carries a sequence number that tells writers and the reader
// whose turn it is. A record that finds the ring full is dropped and counted, never
// waited for.
class MonitorRing {
public:
    // `capacity` is rounded up to a power of two.
    explicit MonitorRing(size_t capacity);
    MonitorRing(const MonitorRing&) = delete;
    MonitorRing& operator=(const MonitorRing&) = delete;

    // Any thread; lock-free, no allocation.
    void push(const MonitorRecord& record) noexcept;
    // The one reader only.
    bool pop(MonitorRecord& record) noexcept;
    // Records dropped because the ring was full, since it was made. Any thread.
    uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    size_t capacity() const noexcept { return mask_ + 1; }

private:
    // 32 bytes: a cell never straddles two cache lines.
    struct alignas(32) Cell {
        std::atomic<size_t> sequence{0};
        MonitorRecord record;
    };
    std::unique_ptr<Cell[]> cells_;
    const size_t mask_;
    // Each on a cache line of its own: writers bump tail_ on every record, and the
    // reader must not pull that line away from them with every look at head_.
    alignas(64) std::atomic<size_t> tail_{0};  // next position a writer claims
    alignas(64) size_t head_ = 0;              // next position the reader reads (reader only)
    alignas(64) std::atomic<uint64_t> dropped_{0};
};

// What went wrong on the real-time paths, counted since the engine was made.
struct TroubleCounts {
    uint64_t droppedForLackOfMemory = 0;  // events the queue could not take
    uint64_t sendsRefused = 0;            // sends that a device reported an error for
    uint64_t callbackExceptions = 0;      // exceptions caught in the MIDI input callback
    uint64_t queuedWithAllocator = 0;     // events queued beyond the queue's prepared items
    uint64_t malformedDropped = 0;        // incoming messages cut short or garbled, dropped

    bool any() const {
        return droppedForLackOfMemory != 0 || sendsRefused != 0 || callbackExceptions != 0 ||
               queuedWithAllocator != 0 || malformedDropped != 0;
    }
    bool operator==(const TroubleCounts&) const = default;
};

// The engine's counters and its monitor ring. Writers: the MIDI input thread, the
// clock thread and the window thread; relaxed atomics throughout, since readers only
// compare counts between two looks.
class TrafficTap {
public:
    static constexpr size_t kRingCapacity = 4096;
    // As a record's tick: read the clock when recording (a caller that has not read
    // it already).
    static constexpr uint64_t kNow = ~uint64_t{0};

    explicit TrafficTap(size_t ringCapacity = kRingCapacity) : ring_(ringCapacity) {}

    // The clock whose counter stamps the records (the engine's). Set once, before
    // anything is recorded.
    void setClock(const MillisecondClock* clock) { clock_ = clock; }

    // Records go into the ring only while monitoring is on (a monitor is open);
    // the counters count always. Any thread.
    void setMonitoring(bool on) noexcept { monitoring_.store(on, std::memory_order_relaxed); }
    bool monitoring() const noexcept { return monitoring_.load(std::memory_order_relaxed); }

    // One incoming message at `tick` (the counter the caller read). Any thread;
    // lock-free.
    void received(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) noexcept;
    // One send of slot 1-4 at `tick` (or kNow) (`accepted` false: the device refused it).
    // Any thread.
    void sent(int slot, Route route, uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2,
              bool accepted) noexcept;

    uint64_t receivedCount() const noexcept { return received_.load(std::memory_order_relaxed); }
    // Messages slot 1-4 sent (refused ones not counted).
    uint64_t sentCount(int slot) const noexcept {
        return sent_[static_cast<size_t>(slot - 1)].load(std::memory_order_relaxed);
    }
    uint64_t refusedCount() const noexcept { return refused_.load(std::memory_order_relaxed); }

    MonitorRing& ring() noexcept { return ring_; }

private:
    uint64_t tick(uint64_t given) const noexcept;

    const MillisecondClock* clock_ = nullptr;
    std::atomic<bool> monitoring_{false};
    std::atomic<uint64_t> received_{0};
    std::array<std::atomic<uint64_t>, kSlotCount> sent_{};
    std::atomic<uint64_t> refused_{0};
    MonitorRing ring_;
};

}  // namespace engine
