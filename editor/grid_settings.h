#pragma once
// NoteGrid's own settings file, NoteGrid.ini beside NoteRelay's: the MIDI input it
// listens to and whether the grid follows the notes played there. Read at start and
// written at every change of either, through the INI image (other sections and keys
// survive). No Qt here.

#include <string>

namespace notegrid {

struct GridSettings {
    std::string midiInput;     // "MidiInput" / "Device": the device's name; empty: none
    bool followInput = false;  // "MidiInput" / "Follow": 1 on, 0 off

    bool operator==(const GridSettings&) const = default;
};

// A missing or unreadable file, section or key, or a value that is no integer, gives
// the default: these settings are a convenience, never a reason not to start.
GridSettings readGridSettings(const std::string& path) noexcept;

// Writes the settings into the file atomically, creating its folder when missing. A
// file that cannot be read is replaced: nothing of it could be kept anyway. Throws
// maps::FileError ("Cannot create file ...") and then leaves the file as it was. A
// device name holding a line break or a NUL is written as none.
void writeGridSettings(const std::string& path, const GridSettings& settings);

}  // namespace notegrid
