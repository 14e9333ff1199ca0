#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> gAllocations{0};
thread_local uint64_t tAllocations = 0;
}  // namespace

namespace testsupport {
uint64_t allocationsSoFar() noexcept {
    return gAllocations.load(std::memory_order_relaxed);
}
uint64_t threadAllocationsSoFar() noexcept {
    return tAllocations;
}
}  // namespace testsupport

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
