// Any bytes as `notemap play` input lines: each line is an event, a map line, nothing
// or bad, and an event or map line written back in the canonical form parses to the same.

#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/notemap/event_line.h"

namespace {

using notemap::EventLine;
using notemap::PlayEvent;

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A map line names a file with no blank at its ends, and leaves the message alone.
void checkMapLine(const PlayEvent& event) {
    FUZZ_REQUIRE(event.message == 7);
    FUZZ_REQUIRE(!event.mapFile.empty());
    FUZZ_REQUIRE(!isBlank(event.mapFile.front()) && !isBlank(event.mapFile.back()));
    FUZZ_REQUIRE(event.mapFile.find('\n') == std::string::npos);
    for (const char* format : {"%llu map ", " %llu\tmap  "}) {
        char text[64];
        std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(event.tick));
        PlayEvent again;
        FUZZ_REQUIRE(notemap::parseEventLine(text + event.mapFile + " \r", again) ==
                     EventLine::kMap);
        FUZZ_REQUIRE(again.tick == event.tick && again.mapFile == event.mapFile);
    }
}

void checkLine(std::string_view line) {
    PlayEvent event{7, 7, "x"};
    const EventLine kind = notemap::parseEventLine(line, event);
    if (kind == EventLine::kMap) {
        checkMapLine(event);
        return;
    }
    if (kind != EventLine::kEvent) {
        FUZZ_REQUIRE(event.tick == 7 && event.message == 7 && event.mapFile == "x");
        return;
    }
    FUZZ_REQUIRE(event.mapFile.empty());
    FUZZ_REQUIRE(event.message <= 0xFFFFFF);
    char text[64];
    for (const char* format : {"%llu %02X %02X %02X", "\t%llu 0x%x 0X%02x %x \r"}) {
        std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(event.tick),
                      event.message & 0xFF, event.message >> 8 & 0xFF, event.message >> 16);
        PlayEvent again;
        FUZZ_REQUIRE(notemap::parseEventLine(text, again) == EventLine::kEvent);
        FUZZ_REQUIRE(again.tick == event.tick && again.message == event.message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::asText(data, size);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        checkLine(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
