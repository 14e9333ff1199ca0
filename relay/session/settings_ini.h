#pragma once
// NoteRelay's settings file MidiPortSettings.ini: the five device numbers, the names
// of those devices, the last used map and the map set. Read once at start, written once at the end,
// through the INI image (other sections and keys survive; comment and empty lines do not). No Qt
// here, so that the fuzz targets reach it, and NoteGrid reads the slots' devices.

#include <array>
#include <cstdint>
#include <string>

#include "maps/ini_image.h"
#include "relay/engine/map_set.h"
#include "relay/midi/short_message.h"

namespace noterelay {

struct RelaySettings {
    int32_t midiIn = 0;                                 // "MidiInDevices" / "MidiPortIn1"
    std::array<int32_t, engine::kSlotCount> midiOut{};  // "MidiOutDevices" / "MidiPortOut1".."4"
    // The devices' names as the MIDI system lists them ("MidiPortIn1Name",
    // "MidiPortOut1Name".."4Name" beside the numbers); empty in files from before,
    // which then open by number.
    std::string midiInName;
    std::array<std::string, engine::kSlotCount> midiOutName;
    std::string lastUsedMapper;  // "Mapper" / "LastUsedMapper", the whole value
    // "MapSet" / "SwitchChannel" (1-16, 0 off), "Program" (0-127, the program last
    // used; missing or out of range: 0) and "Map0".."Map127" (entry k; an empty or
    // missing key is no entry). A section of its own, so older readers pass over it.
    engine::MapSetList mapSet;
    // "Options" / "Controllers": "follow" (the default; also any other value) or
    // "slot1", the rule from before channel messages followed their notes.
    bool controllersToSlot1 = false;

    bool operator==(const RelaySettings&) const = default;
};

// Reads the entries and the map set; a missing file, section or key, or a value that is no
// integer, gives the default. Throws maps::FileError("Cannot open file ...") when the
// file exists but cannot be read.
RelaySettings readSettings(const std::string& path);
RelaySettings readSettingsImage(const maps::IniImage& ini);

// Reads the file as it is now, sets the entries (keys in their own letter case,
// new sections appended in the order MidiInDevices, MidiOutDevices, Mapper) and the
// map set (its section only when there is a set, or the file had one) and writes it
// back atomically, creating its folder when missing. Throws maps::FileError ("Cannot
// open file ..." or "Cannot create file ...") and then leaves the file as it was. A
// map or device name holding a line break or a NUL is written as no name (the
// device name's number still holds).
void writeSettings(const std::string& path, const RelaySettings& settings);
void writeSettingsImage(maps::IniImage& ini, const RelaySettings& settings);

}  // namespace noterelay
