#pragma once
// What a map file holds that makes NoteRelay drop or misroute notes: no map entries
// at all, or values outside their columns' ranges. One check for `notemap check`
// and for NoteRelay's warning after a load.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maps/ini_image.h"
#include "maps/map_table.h"

namespace maps {

// One value outside its column's range.
struct MapFinding {
    int channel;  // channel index 0-15
    int note;
    int column;  // 1-8
    int32_t value;
    bool operator==(const MapFinding&) const = default;
};

struct MapCheck {
    bool missing = false;                // there is no such file
    int entries = 0;                     // map values the file provides in a usable form
    std::vector<MapFinding> outOfRange;  // by channel, note, column
};

// What the image holds, by the rules a load reads it with.
MapCheck checkMapImage(const IniImage& image);

// Reads the map over `table` as readMapFile does, and checks what the file holds.
// Throws as readMapFile does, before changing anything.
MapCheck readMapFileChecked(std::string_view name, MapTable& table);

// "Channel 1, note 0: To = -2, allowed -1 to 127".
std::string findingText(const MapFinding& finding);

// The warning for a loaded map, naming its file without the folder: "song.map: no
// such file", "song.map: no map entries", "song.map: 3 values out of range"; empty
// when there is nothing to warn about.
std::string mapWarning(std::string_view fileName, const MapCheck& check);

}  // namespace maps
