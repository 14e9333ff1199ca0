/*
 * Builds a repeatable MIDI performance and the four maps it switches between, and moves them to
 * and from disk. The maps are expanded from small per-channel route functions into INI text, while
 * the events come from one seeded generator stepped through time in 10 ms ticks. Every random
 * choice draws from that generator, so adding, dropping or reordering a draw changes the rest of
 * the evening for a given seed. The event file holds one line of four numbers per event, and the
 * writer and the reader must agree on that form.
 */
#include "bench/soak_evening.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace soak {

namespace {

// One map of the set, as INI text: for channels 1-3, every note's route.
struct Route {
    // transpose is added to the note to give column 1; the other four are written as they are to
    // columns 2 to 5.
    int transpose, chan, port, vel, plusMs;
};
// Writes 3 * 7 sections of 128 lines, with channels numbered from 0 in the headings. Routes are
// plain function pointers, so the lambdas passed in cannot capture anything.
std::string mapText(const std::array<Route (*)(int note), 3>& channels) {
    std::ostringstream out;
    for (int ch = 0; ch < 3; ++ch) {
        for (int col = 1; col <= 7; ++col) {
            out << "[Col " << col << ", Chan" << ch << "]\r\n";
            for (int n = 0; n < 128; ++n) {
                const Route r = channels[static_cast<size_t>(ch)](n);
                // Keeps the target a valid note: 5 moved by -12 gives 0, and 120 moved by 12 gives
                // 127. The keys played, 36 to 96, never reach these limits with the shifts used
                // below.
                const int to = std::min(127, std::max(0, n + r.transpose));
                // Indexed by column: note 60 on map a's second channel gives 72, 2, 2, 80, 0, -1,
                // -1.
                const int values[7] = {to, r.chan, r.port, r.vel, r.plusMs, -1, -1};
                out << n << "=" << values[col - 1] << "\r\n";
            }
        }
    }
    return out.str();
}

}  // namespace

Evening makeEvening(int seconds, unsigned seed) {
    Evening evening;
    // a: each channel to its own slot; b: moved, one delayed; c: a split with a delay;
    // d: channel changes and a long delay.
    const std::array<Route (*)(int), 3> a = {[](int) {
                                                 return Route{0, 1, 1, 100, 0};
                                             },
                                             [](int) {
                                                 return Route{12, 2, 2, 80, 0};
                                             },
                                             [](int) {
                                                 return Route{0, 3, 3, 100, 30};
                                             }};
    const std::array<Route (*)(int), 3> b = {[](int) {
                                                 return Route{0, 2, 2, 100, 0};
                                             },
                                             [](int) {
                                                 return Route{0, 1, 1, 100, 0};
                                             },
                                             [](int) {
                                                 return Route{-12, 4, 4, 100, 100};
                                             }};
    const std::array<Route (*)(int), 3> c = {
        [](int n) {
            // The split falls between 59 and 60: note 59 goes to port 3 at once, note 60 to port 4
            // after 10 ms.
            return n < 60 ? Route{0, 1, 3, 100, 0} : Route{0, 2, 4, 100, 10};
        },
        [](int) {
            return Route{0, 2, 2, 100, 0};
        },
        [](int) {
            return Route{0, 3, 1, 100, 0};
        }};
    const std::array<Route (*)(int), 3> d = {[](int) {
                                                 return Route{0, 5, 4, 50, 0};
                                             },
                                             [](int) {
                                                 // The longest delay of the set. soak_player waits
                                                 // 1500 ms after the last event for delayed notes, so
                                                 // a longer delay here has to stay within that.
                                                 return Route{7, 6, 3, 100, 250};
                                             },
                                             [](int) {
                                                 return Route{0, 7, 2, 100, 0};
                                             }};
    const std::array<std::array<Route (*)(int), 3>, 4> maps = {a, b, c, d};
    for (size_t k = 0; k < maps.size(); ++k) evening.maps[k] = mapText(maps[k]);

    std::mt19937 random(seed);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    // Sorts by time, since a note's release is inserted well ahead of events made in later ticks.
    // Equal times keep their insertion order, so a release due at a tick comes before what that
    // tick adds.
    std::multimap<uint64_t, Event> events;
    std::array<std::array<uint64_t, 128>, 3> heldUntil{};  // per channel and key
    bool pedal = false;
    const uint64_t end = static_cast<uint64_t>(seconds) * 1000;
    // Starting at 100 in steps of 10 keeps t a multiple of 10, so the tests for 2000 and 9000
    // below hit exactly.
    for (uint64_t t = 100; t < end; t += 10) {
        for (int ch = 0; ch < 3; ++ch) {
            // 13 chances in 100 on each of 100 ticks a second and 3 channels: about 39 strikes a
            // second before held keys are skipped.
            if (uniform(0, 99) >= 13) continue;
            const int note = uniform(36, 96);
            // Equality counts as held: a key released at 1400 can be struck again at 1410, not at
            // 1400. Otherwise the release and the new strike would share a millisecond.
            if (heldUntil[static_cast<size_t>(ch)][static_cast<size_t>(note)] >= t) continue;
            // Cutting the hold at end means no note outlasts the evening.
            const uint64_t off = std::min(end, t + static_cast<uint64_t>(uniform(40, 900)));
            heldUntil[static_cast<size_t>(ch)][static_cast<size_t>(note)] = off;
            // Velocity starts at 1, because a note-on with velocity 0 means a note-off in MIDI.
            events.insert({t,
                           {t, static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(note),
                            static_cast<uint8_t>(uniform(1, 127))}});
            events.insert({off,
                           {off, static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(note),
                            static_cast<uint8_t>(uniform(0, 127))}});
        }
        if (t % 2000 == 0) {
            pedal = !pedal;
            events.insert({t, {t, 0xB0, 64, static_cast<uint8_t>(pedal ? 127 : 0)}});
        }
        if (uniform(0, 99) < 10) {
            // A bend has 14 bits, sent low 7 bits first: the centre, 8192, becomes 0 and 64.
            const int bend = uniform(0, 16383);
            events.insert(
                {t, {t, 0xE1, static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7)}});
        }
        if (t % 9000 == 0) {
            // The last 0 only fills the unused data2. The program drawn may be the one already
            // chosen.
            events.insert({t,
                           {t, static_cast<uint8_t>(0xC0 | (kSwitchChannel - 1)),
                            static_cast<uint8_t>(uniform(0, 3)), 0}});
        }
    }
    // In a 3 second evening the pedal goes down at 2000 and is still down at the end, so it is
    // lifted at 3000, after the releases at that time.
    if (pedal) events.insert({end, {end, 0xB0, 64, 0}});
    evening.events.reserve(events.size());
    for (const auto& [t, e] : events) evening.events.push_back(e);
    return evening;
}

bool writeEvening(const Evening& evening, const std::string& dir) {
    for (size_t k = 0; k < kMapNames.size(); ++k) {
        std::ofstream map(dir + "/" + kMapNames[k] + ".map", std::ios::binary);
        map << evening.maps[k];
        if (!map) return false;
    }
    std::ofstream out(dir + "/evening.events", std::ios::binary);
    for (const Event& e : evening.events) {
        // Room enough for the longest line: 20 digits, three times a space and two hex digits,
        // newline and terminator make 31.
        char line[48];
        std::snprintf(line, sizeof line, "%llu %02X %02X %02X\n",
                      static_cast<unsigned long long>(e.ms), e.status, e.data1, e.data2);
        out << line;
    }
    // Pushes out buffered lines first, so that a failed write shows in the result.
    out.flush();
    return static_cast<bool>(out);
}

// Appends to events without clearing it. A file with no usable line still gives true.
bool readEvents(const std::string& file, std::vector<Event>& events) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long t = 0;
        unsigned s = 0, d1 = 0, d2 = 0;
        // All four fields must parse, so a program change needs its filler 00 too.
        if (std::sscanf(line.c_str(), "%llu %x %x %x", &t, &s, &d1, &d2) == 4) {
            events.push_back(
                {t, static_cast<uint8_t>(s), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)});
        }
    }
    return true;
}

}  // namespace soak
