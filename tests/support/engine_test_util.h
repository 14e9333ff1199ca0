/*
 * Lets tests fill map rows, open the engine's output slots and read sent messages in failure
 * output. A test typically writes rows with setEntry, opens the slots, and compares what the
 * memory system recorded as Sent values.
 */
#pragma once
// Small helpers shared by the engine tests.

#include <cstdint>
#include <ostream>
#include <vector>

#include "maps/map_table.h"
#include "relay/engine/engine.h"
#include "relay/midi/memory_midi_system.h"
#include "relay/midi/short_message.h"

namespace enginetest {

// One map row, in column order.
struct Entry {
    int32_t to, chan, port, velPercent, plusMs, patch, ctrlNr, ctrVal;
};

// Writes all eight columns, so nothing from an earlier row at this channel and note remains.
inline void setEntry(maps::MapTable& map, int channel, int note, const Entry& e) {
    map.set(maps::kTo, channel, note, e.to);
    map.set(maps::kChan, channel, note, e.chan);
    map.set(maps::kPort, channel, note, e.port);
    map.set(maps::kVelPercent, channel, note, e.velPercent);
    map.set(maps::kPlusMs, channel, note, e.plusMs);
    map.set(maps::kPatch, channel, note, e.patch);
    map.set(maps::kCtrlNr, channel, note, e.ctrlNr);
    map.set(maps::kCtrVal, channel, note, e.ctrVal);
}

inline constexpr auto& pack = engine::packShortMessage;

// Opens slot k on device k, for each slot.
inline void openSlotsOnOwnDevices(engine::NoteRelayEngine& relay) {
    // Slots count from 1; with a device each, a message's device number tells which slot sent it.
    for (int k = 1; k <= engine::kSlotCount; ++k) {
        relay.MidiOutputPort(k).setPortId(k);
        relay.MidiOutputPort(k).setActive(true);
    }
}

using Sent = engine::MemoryMidiSystem::Sent;

}  // namespace enginetest

namespace engine {
// Sits in namespace engine so that argument-dependent lookup finds it from gtest. Bytes print in
// hex, so controller 123 shows as 7b.
inline std::ostream& operator<<(std::ostream& os, const MemoryMidiSystem::Sent& s) {
    return os << "{dev " << s.device << ": " << std::hex << int(s.status) << " " << int(s.data1)
              << " " << int(s.data2) << std::dec << "}";
}
}  // namespace engine
