// notemap play: MIDI events through NoteRelay's engine with a simulated clock,
// printing what each output slot sends.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "maps/file_path.h"
#include "maps/map_file.h"
#include "relay/engine/engine.h"
#include "relay/engine/memory_midi_system.h"
#include "tools/notemap/commands.h"
#include "tools/notemap/event_line.h"

namespace notemap {

namespace {

// Reads all events before anything runs, so a bad line stops the run before any
// output. Returns an error message, or "" when the input was read.
std::string readEvents(std::istream& in, const std::string& source,
                       std::vector<PlayEvent>& events) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        PlayEvent event;
        const EventLine kind = parseEventLine(line, event);
        if (kind == EventLine::kNone) continue;
        const std::string where = source + ":" + std::to_string(number) + ": ";
        if (kind == EventLine::kBad) {
            return where +
                   "expected TICK STATUS DATA1 DATA2 (tick in decimal, bytes in hex): " + line;
        }
        if (!events.empty() && event.tick < events.back().tick) {
            return where + "tick " + std::to_string(event.tick) + " comes before the tick " +
                   std::to_string(events.back().tick) + " of an earlier line";
        }
        events.push_back(event);
    }
    if (in.bad()) return source + ": cannot be read";
    return "";
}

void printSent(engine::MemoryMidiSystem& midi, uint64_t tick, std::string& out) {
    char line[64];
    for (const engine::MemoryMidiSystem::Sent& s : midi.takeSent()) {
        // Slot k sends to device k.
        std::snprintf(line, sizeof line, "%llu %d %02X %02X %02X\n",
                      static_cast<unsigned long long>(tick), s.device, s.status, s.data1, s.data2);
        out += line;
    }
    if (out.size() > 1 << 16) {
        std::cout << out;
        out.clear();
    }
}

}  // namespace

int cmdPlay(const Args& args) {
    if (args.empty() || args.size() > 2) return fail("usage: notemap play MAPFILE [EVENTS]");
    const std::string mapName = maps::mapFileName(args[0]);
    if (!maps::fileExists(mapName)) return fail("play: " + mapName + " does not exist");

    std::vector<PlayEvent> events;
    std::string error;
    if (args.size() == 2 && args[1] != "-") {
        std::ifstream file(args[1], std::ios::binary);
        if (!file) return fail("play: cannot open " + args[1]);
        error = readEvents(file, args[1], events);
    } else {
        error = readEvents(std::cin, "<stdin>", events);
    }
    if (!error.empty()) return fail("play: " + error);

    engine::MemoryMidiSystem midi(5);  // devices 0-4; slot k uses device k
    engine::NoteRelayEngine relay(midi);
    relay.MapperFileName = args[0];
    relay.FillMapperArrays();  // over the all-0 table, as NoteRelay starts
    for (int k = 1; k <= 4; ++k) {
        relay.MidiOutputPort(k).setPortId(k);
        relay.MidiOutputPort(k).setActive(true);
    }

    std::string out;
    size_t next = 0;
    uint64_t t = 0;
    for (;;) {
        uint64_t due = 0;
        const bool queued = relay.queue().earliestDueTime(due);
        if (next == events.size() && !queued) break;
        // Ticks with no event and nothing due only count: skip them.
        uint64_t target =
            next < events.size() ? events[next].tick : std::numeric_limits<uint64_t>::max();
        if (queued && due < target) target = due;
        if (target > t) {
            t = target;
            relay.setTickCount(t);
        }
        for (; next < events.size() && events[next].tick == t; ++next) {
            relay.procMapMidiMessage(events[next].message);
            printSent(midi, t, out);
        }
        relay.ClockTick();  // releases what is due at t, then counts to t + 1
        printSent(midi, t, out);
        ++t;
    }
    // Stop: the slots switch off their held notes and restore controllers.
    for (int k = 1; k <= 4; ++k) relay.MidiOutputPort(k).setActive(false);
    printSent(midi, relay.tickCount(), out);
    std::cout << out << std::flush;
    return std::cout ? 0 : fail("play: cannot write the output");
}

}  // namespace notemap
