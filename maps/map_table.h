#pragma once
// The map: for every incoming (channel, note), what NoteRelay sends instead.

#include <cstdint>
#include <string_view>

namespace maps {

inline constexpr int kColumnCount = 8;
inline constexpr int kChannelCount = 16;
inline constexpr int kNoteCount = 128;

// Map columns, numbered 1-8 as in map files and the editor.
enum Column : int {
    kTo = 1,
    kChan = 2,
    kPort = 3,
    kVelPercent = 4,
    kPlusMs = 5,
    kPatch = 6,
    kCtrlNr = 7,
    kCtrVal = 8,
};

struct ColumnInfo {
    std::string_view header;  // text above the column in the editor
    int32_t lowest;           // lowest value the editor accepts
    int32_t highest;          // highest value the editor accepts
};

// Column 1-8; anything else is a programming error.
const ColumnInfo& columnInfo(int column);

// Header of the note-number column in front of the map columns.
inline constexpr std::string_view kNoteColumnHeader = "From";

// 8 columns x 16 channel indexes x 128 notes of int32_t: a plain 64 KiB value.
// Any 32-bit value may be held; ranges are enforced only where a user types one.
class MapTable {
public:
    // All zero, as NoteRelay's runtime table starts.
    MapTable() = default;

    // The values a new map holds (same note, same channel, port 1, 100 %, no delay...).
    static MapTable newMap();
    void fillNew();

    int32_t get(int column, int channel, int note) const {
        return values_[column - 1][channel][note];
    }
    void set(int column, int channel, int note, int32_t value) {
        values_[column - 1][channel][note] = value;
    }

    bool operator==(const MapTable&) const = default;

private:
    int32_t values_[kColumnCount][kChannelCount][kNoteCount] = {};
};

static_assert(sizeof(MapTable) == 64 * 1024);

}  // namespace maps
