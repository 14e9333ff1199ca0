#pragma once
// Map files: one MapTable as INI text, section "Col c, Chank", key = note number.

#include <string>
#include <string_view>

#include "maps/ini_image.h"
#include "maps/map_table.h"

namespace maps {

// The name a map is really read from and written to: the extension after the last
// separator ("\", ":" or "/") is replaced by ".map", or ".map" is appended.
std::string mapFileName(std::string_view name);

// "Col 1, Chan0" ... "Col 8, Chan15" (column 1-8, channel index 0-15).
const std::string& mapSectionName(int column, int channel);

// Reads the map named (after the extension rule) over `table`: every value the file
// does not provide in a usable form keeps the value `table` held. A missing file
// changes nothing. Throws FileError("Cannot open file <name>") before changing
// anything when the file exists but cannot be read.
void readMapFile(std::string_view name, MapTable& table);
void readMapImage(const IniImage& image, MapTable& table);

// Writes `table` into the map named (after the extension rule), over what the file
// already holds: other sections and keys survive. Atomic; throws
// FileError("Cannot create file <name>") and leaves the old file as it was.
void writeMapFile(std::string_view name, const MapTable& table);
void writeMapImage(IniImage& image, const MapTable& table);
// One section of that: column 1-8, channel index 0-15. Sections are written one after
// the other, each into the last section of its name or a new one at the end.
void writeMapSection(IniImage& image, const MapTable& table, int column, int channel);

}  // namespace maps
