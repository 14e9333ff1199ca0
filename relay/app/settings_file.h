#pragma once
// NoteRelay's settings file MidiPortSettings.ini: the five device numbers and the
// last used map. Read once at start, written once at the end, through the INI image
// (other sections and keys survive; comment and empty lines do not).

#include <QString>
#include <array>
#include <cstdint>
#include <string>

namespace noterelay {

struct RelaySettings {
    int32_t midiIn = 0;                          // "MidiInDevices" / "MidiPortIn1"
    std::array<int32_t, 4> midiOut{0, 0, 0, 0};  // "MidiOutDevices" / "MidiPortOut1".."4"
    std::string lastUsedMapper;                  // "Mapper" / "LastUsedMapper", the whole value
};

// Reads the six entries; a missing file, section or key, or a value that is no
// integer, gives the default. Throws maps::FileError("Cannot open file ...") when the
// file exists but cannot be read.
RelaySettings readSettings(const std::string& path);

// Reads the file as it is now, sets the six entries (keys in their own letter case,
// new sections appended in the order MidiInDevices, MidiOutDevices, Mapper) and
// writes it back atomically, creating its folder when missing. Throws
// maps::FileError ("Cannot open file ..." or "Cannot create file ...") and then
// leaves the file as it was.
void writeSettings(const std::string& path, const RelaySettings& settings);

// The per-user place of the settings file: <config>/Ormel/MidiPortSettings.ini
// ($XDG_CONFIG_HOME, by default ~/.config, on Linux).
QString defaultSettingsPath();

// Where maps usually live: <Documents>/Ormel/Mappers (NoteGrid creates it).
QString defaultMappersFolder();

}  // namespace noterelay
