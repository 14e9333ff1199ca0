#pragma once
// How NoteRelay names the device behind each output slot of its settings file, so that
// NoteGrid's Port column can say where a port's notes go.

#include <string>
#include <vector>

#include "relay/session/settings_ini.h"

namespace noterelay {

// What NoteRelay lists for a slot or input kept closed on purpose.
inline constexpr const char* kNotUsedText = "(not used)";

// The device of slot `slot` (1-4) as NoteRelay names it: "(not used)", the virtual
// output's name (`virtualOutputName`: the MIDI system's defaultOutputName()), the
// remembered device name, or, in a file from before names were kept, the name that the
// device number has in `outputs` ("device 3" where the list has no such number).
// Empty for a slot number outside 1-4.
std::string slotDeviceName(const RelaySettings& settings, int slot,
                           const std::string& virtualOutputName,
                           const std::vector<std::string>& outputs);

}  // namespace noterelay
