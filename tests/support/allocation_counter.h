#pragma once
// Linking allocation_counter replaces the program's operator new with one that counts
// the calls and the bytes held.

#include <cstdint>

namespace testsupport {

// operator new calls in the whole program so far.
uint64_t allocationsSoFar() noexcept;
// operator new calls made on the calling thread so far.
uint64_t threadAllocationsSoFar() noexcept;

// Bytes held through operator new now (the whole program).
uint64_t bytesInUse() noexcept;
// The most bytes held at once since the last resetPeakBytes() (or the start).
uint64_t peakBytes() noexcept;
// Starts a new peak from the bytes held now.
void resetPeakBytes() noexcept;

}  // namespace testsupport
