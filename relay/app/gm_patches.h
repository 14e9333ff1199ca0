#pragma once
// The 128 General MIDI instrument names by program number, as the send panel shows them.

#include "relay/midi/gm_names.h"

namespace noterelay {

using engine::kGMPatchNames;

}  // namespace noterelay
