#pragma once
// The 128 General MIDI instrument names by program number, as the send panel shows them.

#include "relay/engine/gm_patches.h"

namespace noterelay {

using engine::kGMPatchNames;

}  // namespace noterelay
