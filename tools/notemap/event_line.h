#pragma once
// One line of `notemap play` input: "TICK STATUS DATA1 DATA2", the tick in decimal,
// the three bytes in hex with or without "0x", words parted by white space; or
// "TICK map FILE", a map to load at that tick (FILE is the rest of the line, so it
// may hold blanks; blanks at its ends are not part of it). A word that starts with
// "#" starts a comment, also after an event or in a map line.

#include <cstdint>
#include <string>
#include <string_view>

namespace notemap {

struct PlayEvent {
    uint64_t tick = 0;
    uint32_t message = 0;  // packed as engine::packShortMessage does
    std::string mapFile;   // kMap: the map file as written (empty for kEvent)
};

enum class EventLine {
    kNone,   // blank, or only a comment
    kEvent,  // `event` holds the line's event
    kMap,    // `event` holds the line's tick and map file; `message` is unchanged
    kBad,    // anything else; `event` is unchanged
};

EventLine parseEventLine(std::string_view line, PlayEvent& event);

}  // namespace notemap
