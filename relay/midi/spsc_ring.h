#pragma once
// A bounded ring with one producer and one consumer, for handing small records to a
// real-time thread (or back) without a lock: push and pop never allocate, block or
// call the system. The producer and the consumer may each be any thread, but only one
// of each at a time.

#include <array>
#include <atomic>
#include <cstdint>

namespace engine {

template <typename T, uint32_t Size>
class SpscRing {
    static_assert(Size > 0 && (Size & (Size - 1)) == 0, "a power of two: the counters wrap");

public:
    // False (and nothing changes) when the ring is full. Producer only.
    bool push(const T& item) noexcept {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Size) return false;
        cells_[tail % Size] = item;
        // Release: the cell is written before the consumer can see it.
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // False when the ring is empty. Consumer only.
    bool pop(T& item) noexcept {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = cells_[head % Size];
        // Release: the cell is read before the producer may write it again.
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Size> cells_{};
    alignas(64) std::atomic<uint32_t> head_{0};  // next cell the consumer reads
    alignas(64) std::atomic<uint32_t> tail_{0};  // next cell the producer writes
};

}  // namespace engine
