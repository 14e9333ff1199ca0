/*
 * Moves the relay's choices between a settings record and the engine, and works out what each
 * device slot shows. Devices, map file name and controller rule live in the engine's own fields,
 * so reading the settings back picks up whatever the engine holds by then. The map set is kept
 * here as a list beside the engine, and its program can fall behind the entry in use. It is
 * therefore brought up to date before the list is read out and before another set or a single map
 * is loaded.
 */
#include "relay/session/relay_session.h"

#include <algorithm>

namespace noterelay {

RelaySession::RelaySession(engine::MidiSystem& midi) : engine_(midi) {}

void RelaySession::apply(const RelaySettings& settings) {
    engine_.MidiInDeviceId = settings.midiIn;
    engine_.MidiInDeviceName = settings.midiInName;
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        // Slots count from 1 and the settings arrays from 0: slot 1 is midiOut[0], slot 4 is
        // midiOut[3].
        engine_.MidiOutDeviceId(slot) = settings.midiOut[static_cast<size_t>(slot - 1)];
        engine_.MidiOutDeviceName(slot) = settings.midiOutName[static_cast<size_t>(slot - 1)];
    }
    engine_.MapperFileName = settings.lastUsedMapper;
    engine_.setChannelMessages(settings.controllersToSlot1 ? engine::ChannelMessages::toSlot1
                                                           : engine::ChannelMessages::followNotes);
    mapSetList_ = settings.mapSet;
}

RelaySettings RelaySession::settings() {
    RelaySettings settings;
    settings.midiIn = engine_.MidiInDeviceId;
    // Not used, and the virtual output, need no name.
    settings.midiInName = engine_.MidiInDeviceId >= 0 ? engine_.MidiInDeviceName : std::string();
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        const int32_t number = engine_.MidiOutDeviceId(slot);
        settings.midiOut[static_cast<size_t>(slot - 1)] = number;
        settings.midiOutName[static_cast<size_t>(slot - 1)] =
            number >= 0 ? engine_.MidiOutDeviceName(slot) : std::string();
    }
    settings.lastUsedMapper = engine_.MapperFileName;
    // Must come before the copy below, or the settings would carry the program from before the
    // last switch.
    noteMapSetProgram();
    settings.mapSet = mapSetList_;
    settings.controllersToSlot1 = engine_.channelMessages() == engine::ChannelMessages::toSlot1;
    return settings;
}

void RelaySession::save(const std::string& path) {
    writeSettings(path, settings());
}

void RelaySession::chooseMapSet(const engine::MapSetList& list) {
    // A list from the map set dialog names maps and the channel; the set goes on with
    // the program last used.
    noteMapSetProgram();
    engine::MapSetList chosen = list;
    chosen.program = mapSetList_.program;
    engine_.chooseMapSet(chosen);  // throws before anything changes
    mapSetList_ = chosen;
}

void RelaySession::noteMapSetProgram() {
    // Entry 0 is a valid program; a negative entry means none is in use, and the list then keeps
    // the program it had.
    if (const int entry = engine_.mapSetEntryInUse(); entry >= 0) mapSetList_.program = entry;
}

void RelaySession::loadMap(const std::string& file) {
    engine_.MapperFileName = file;
    noteMapSetProgram();         // the set's program while it was in use
    engine_.FillMapperArrays();  // leaves a map set inactive
}

SlotStatus RelaySession::slotStatus(int slot, const std::vector<std::string>& names) {
    const bool input = slot == 0;
    const int32_t number = input ? engine_.MidiInDeviceId : engine_.MidiOutDeviceId(slot);
    const std::string& remembered =
        input ? engine_.MidiInDeviceName : engine_.MidiOutDeviceName(slot);
    const bool open = input ? engine_.midiInOpen() : engine_.MidiOutputPort(slot).Active();

    SlotStatus status;
    // A device that is still open shows as open even when its slot is set to not used, but without
    // a name.
    if (engine::slotNotUsed(slot, number)) {
        status.state = open ? SlotStatus::State::open : SlotStatus::State::notUsed;
        return status;
    }
    status.isVirtual = !input && number == engine::kVirtualOutput;
    // Stays true for the virtual output, which the device lists never contain.
    bool listed = true;
    if (status.isVirtual) {
        status.name = midi().defaultOutputName();
    } else if (!remembered.empty()) {
        // The name wins over the number, so a device that moved from 2 to 0 in the list is still
        // found.
        status.name = remembered;
        listed = engine::deviceIndex(names, remembered) >= 0;
    } else {
        // With two names listed, number 3 fails the size test and shows as "device 3"; the sign
        // test comes first because a negative number would turn huge in the cast.
        listed = number >= 0 && static_cast<size_t>(number) < names.size();
        status.name =
            listed ? names[static_cast<size_t>(number)] : "device " + std::to_string(number);
    }
    if (open) {
        status.state = SlotStatus::State::open;
    } else if (engine_.deviceMissing(slot) || !listed || engine_.ClockRunning()) {
        status.state = SlotStatus::State::missing;
    } else {
        status.state = SlotStatus::State::closed;
    }
    return status;
}

std::array<SlotStatus, RelaySession::kDevices> RelaySession::status() {
    std::array<SlotStatus, kDevices> all;
    all[0] = slotStatus(0, midi().inputNames());
    const std::vector<std::string> outputs = midi().outputNames();
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        all[static_cast<size_t>(slot)] = slotStatus(slot, outputs);
    }
    return all;
}

bool RelaySession::anyOpen() {
    bool open = engine_.midiInOpen();
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        open = open || engine_.MidiOutputPort(slot).Active();
    }
    return open;
}

}  // namespace noterelay
