#pragma once
// The soak's scripted evening (bench/soak.sh), without JACK: the events a keyboard
// plays and the four maps of the map set they switch between. soak_player writes and
// plays it; the relay tests replay it through the engine in periods.
//
// The evening: three channels of notes (held 40-900 ms, random keys and velocities, no
// key struck while held on its channel), the sustain pedal on channel 1 every couple of
// seconds, pitch bends on channel 2, a map switch (program change on channel 16) about
// every 9 s, and everything released at the end. About 100 messages a second. The same
// seconds and seed give the same evening on every system.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct Event {
    uint64_t ms;
    uint8_t status, data1, data2;
};

// The map set's switch channel (1-16) and its entries' names, "a" .. "d" (files "a.map"
// .. "d.map"), program k choosing entry k.
inline constexpr int kSwitchChannel = 16;
inline constexpr std::array<const char*, 4> kMapNames = {"a", "b", "c", "d"};

struct Evening {
    std::vector<Event> events;          // in the order played: by millisecond, ties kept
    std::array<std::string, 4> maps{};  // the INI text of a.map .. d.map
};

// The evening of `seconds` seconds from `seed`.
Evening makeEvening(int seconds, unsigned seed);

// Writes DIR/evening.events (`notemap play` lines: "TICK STATUS DATA1 DATA2") and
// DIR/a.map .. DIR/d.map; false when a file cannot be written.
bool writeEvening(const Evening& evening, const std::string& dir);

// Reads the events of a file written by writeEvening (lines that are not events are
// skipped); false when it cannot be opened.
bool readEvents(const std::string& file, std::vector<Event>& events);

}  // namespace soak
