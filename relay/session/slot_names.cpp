/*
 * Turns a slot's stored number and name into display text by testing the cases in a fixed order,
 * where the first match returns.
 */
#include "relay/session/slot_names.h"

#include "relay/engine/engine.h"

namespace noterelay {

std::string slotDeviceName(const RelaySettings& settings, int slot,
                           const std::string& virtualOutputName,
                           const std::vector<std::string>& outputs) {
    if (slot < 1 || slot > engine::kSlotCount) return {};
    const size_t at = static_cast<size_t>(slot - 1);
    const int32_t number = settings.midiOut[at];
    // Both special numbers are tested before the stored name, so a name still kept beside them
    // cannot hide a closed or virtual slot.
    if (number == engine::kOutputNotUsed) return kNotUsedText;
    if (number == engine::kVirtualOutput) return virtualOutputName;
    if (!settings.midiOutName[at].empty()) return settings.midiOutName[at];
    if (number >= 0 && static_cast<size_t>(number) < outputs.size())
        return outputs[static_cast<size_t>(number)];
    // As NoteRelay shows a device it cannot find.
    return "device " + std::to_string(number);
}

}  // namespace noterelay
