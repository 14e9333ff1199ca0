#pragma once
// The 128 General MIDI instrument names by program number, as the send panel shows them.

#include <array>

namespace noterelay {

extern const std::array<const char*, 128> kGMPatchNames;

}  // namespace noterelay
