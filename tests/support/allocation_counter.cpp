#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> gAllocations{0};
thread_local uint64_t tAllocations = 0;
std::atomic<uint64_t> gBytes{0};
std::atomic<uint64_t> gPeak{0};

// Each block carries its size in front, so that the unsized delete can count it too;
// the header keeps malloc's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

namespace testsupport {
uint64_t allocationsSoFar() noexcept {
    return gAllocations.load(std::memory_order_relaxed);
}
uint64_t threadAllocationsSoFar() noexcept {
    return tAllocations;
}
uint64_t bytesInUse() noexcept {
    return gBytes.load(std::memory_order_relaxed);
}
uint64_t peakBytes() noexcept {
    return gPeak.load(std::memory_order_relaxed);
}
void resetPeakBytes() noexcept {
    gPeak.store(gBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
}  // namespace testsupport

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    ++tAllocations;
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const uint64_t now = gBytes.fetch_add(size, std::memory_order_relaxed) + size;
    uint64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return block + kHeader;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    gBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
// The other forms too: under a sanitizer its runtime supplies any form left out here,
// and a block from its allocator would come back to the delete above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    operator delete(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    operator delete(p);
}
