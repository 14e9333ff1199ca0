#pragma once
// One line of `notemap play` input: "TICK STATUS DATA1 DATA2", the tick in decimal,
// the three bytes in hex with or without "0x", words parted by white space. A word
// that starts with "#" starts a comment, also after an event.

#include <cstdint>
#include <string_view>

namespace notemap {

struct PlayEvent {
    uint64_t tick = 0;
    uint32_t message = 0;  // packed: status, data 1 << 8, data 2 << 16
};

enum class EventLine {
    kNone,   // blank, or only a comment
    kEvent,  // `event` holds the line's event
    kBad,    // anything else; `event` is unchanged
};

EventLine parseEventLine(std::string_view line, PlayEvent& event);

}  // namespace notemap
