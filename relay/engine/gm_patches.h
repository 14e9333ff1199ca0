#pragma once
// The 128 General MIDI instrument names by program number (0-127), as the send
// panel and the MIDI monitor show them.

#include <array>

namespace engine {

extern const std::array<const char*, 128> kGMPatchNames;

}  // namespace engine
