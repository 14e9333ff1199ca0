/*
 * Holds each map column's header and accepted range, and fills a table with a new map's values.
 */
#include "maps/map_table.h"

#include <array>
#include <cassert>

namespace maps {

namespace {
// The order must follow the Column numbers, because columnInfo takes entry column - 1.
constexpr std::array<ColumnInfo, kColumnCount> kColumns = {{
    {"To", -1, 127},
    {"Chan", 1, 16},
    {"Port", 1, 4},
    {"Vel%", 1, 200},
    {"+MS", 0, 999},
    {"Patch", -1, 127},
    {"Ctrl#", -1, 127},
    {"CtrVal", 0, 127},
}};
}  // namespace

const ColumnInfo& columnInfo(int column) {
    assert(column >= 1 && column <= kColumnCount);
    return kColumns[static_cast<size_t>(column - 1)];
}

MapTable MapTable::newMap() {
    MapTable t;
    t.fillNew();
    return t;
}

// Overwrites every cell, so earlier contents do not matter. Channel indexes start at 0 but the
// stored channel at 1: index 9 stores 10.
void MapTable::fillNew() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        for (int n = 0; n < kNoteCount; ++n) {
            set(kTo, ch, n, n);
            set(kChan, ch, n, ch + 1);
            set(kPort, ch, n, 1);
            set(kVelPercent, ch, n, 100);
            set(kPlusMs, ch, n, 0);
            set(kPatch, ch, n, -1);
            set(kCtrlNr, ch, n, -1);
            set(kCtrVal, ch, n, 0);
        }
    }
}

}  // namespace maps
