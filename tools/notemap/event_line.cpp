#include "tools/notemap/event_line.h"

#include <charconv>

#include "relay/midi/short_message.h"

namespace notemap {

namespace {

// The blanks that part words, as the C locale's isspace counts them: a CR left by a
// CR LF line end is one of them.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool parseTick(std::string_view text, uint64_t& tick) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), tick, 10);
    return ec == std::errc() && end == text.data() + text.size();
}

// One byte in hex, with or without 0x.
bool parseByte(std::string_view text, uint8_t& byte) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 2) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), byte, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

EventLine parseEventLine(std::string_view line, PlayEvent& event) {
    // A word that starts with "#" starts a comment, also after an event.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || isBlank(line[i - 1]))) {
            line = line.substr(0, i);
            break;
        }
    }
    std::string_view words[4];
    size_t count = 0;
    size_t pos = 0;
    for (;;) {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        if (pos == line.size()) break;
        size_t end = pos;
        while (end < line.size() && !isBlank(line[end])) ++end;
        if (count == 2 && words[1] == "map") {
            // The file name is the rest of the line, without the blanks at its end.
            end = line.size();
            while (isBlank(line[end - 1])) --end;
            uint64_t tick = 0;
            if (!parseTick(words[0], tick)) return EventLine::kBad;
            event.tick = tick;
            event.mapFile.assign(line.substr(pos, end - pos));
            return EventLine::kMap;
        }
        if (count == 4) return EventLine::kBad;  // a fifth word
        words[count++] = line.substr(pos, end - pos);
        pos = end;
    }
    if (count == 0) return EventLine::kNone;
    uint64_t tick = 0;
    uint8_t bytes[3] = {};
    if (count != 4 || !parseTick(words[0], tick) || !parseByte(words[1], bytes[0]) ||
        !parseByte(words[2], bytes[1]) || !parseByte(words[3], bytes[2])) {
        return EventLine::kBad;
    }
    event.tick = tick;
    event.message = engine::packShortMessage(bytes[0], bytes[1], bytes[2]);
    event.mapFile.clear();
    return EventLine::kEvent;
}

}  // namespace notemap
