#pragma once
// Linking allocation_counter replaces the program's operator new with one that counts.

#include <cstdint>

namespace testsupport {

// operator new calls in the whole program so far.
uint64_t allocationsSoFar() noexcept;
// operator new calls made on the calling thread so far.
uint64_t threadAllocationsSoFar() noexcept;

}  // namespace testsupport
