// notemap play: MIDI events through NoteRelay's engine with a simulated clock,
// printing what each output slot sends as it goes.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "maps/file_path.h"
#include "maps/map_file.h"
#include "relay/engine/engine.h"
#include "relay/midi/incoming_check.h"
#include "relay/midi/memory_midi_system.h"
#include "tools/notemap/commands.h"
#include "tools/notemap/event_line.h"

namespace notemap {

namespace {

// The engine on a simulated clock, fed one event at a time: what it sends is printed
// as it goes, so memory stays flat however long the input.
class Player {
public:
    explicit Player(const std::string& mapName) : relay_(midi_) {
        relay_.MapperFileName = mapName;
        relay_.FillMapperArrays();  // over the all-0 table, as NoteRelay starts
        for (int k = 1; k <= engine::kSlotCount; ++k) {
            relay_.MidiOutputPort(k).setPortId(k);
            relay_.MidiOutputPort(k).setActive(true);
        }
    }

    // Runs every tick before `tick` in which something is due, then maps the message
    // at `tick` (later messages of the same tick follow before that tick is run).
    void play(uint64_t tick, uint32_t message) {
        runBefore(tick);
        if (tick > t_) {
            t_ = tick;
            relay_.setTickCount(t_);
        }
        relay_.procMapMidiMessage(message);
        print(t_);
        pending_ = true;
    }

    // Reads every map of the set and puts its entry to start with in use.
    void chooseMapSet(const engine::MapSetList& list) { relay_.chooseMapSet(list); }
    void setChannelMessages(engine::ChannelMessages rule) { relay_.setChannelMessages(rule); }

    // Loads `file` at `tick` as File, "Load NoteRelay" does while NoteRelay runs:
    // before the messages of that tick.
    void load(uint64_t tick, const std::string& file) {
        runBefore(tick);
        if (tick > t_) {
            t_ = tick;
            relay_.setTickCount(t_);
        }
        relay_.MapperFileName = file;
        relay_.FillMapperArrays();
    }

    // Runs what is still queued, then stops: the slots switch off their held notes and
    // restore controllers.
    void finish() {
        runBefore(std::numeric_limits<uint64_t>::max());
        for (int k = 1; k <= engine::kSlotCount; ++k) relay_.MidiOutputPort(k).setActive(false);
        print(relay_.tickCount());
    }

    // Writes what is printed so far.
    void flush() {
        std::cout << out_ << std::flush;
        out_.clear();
    }

private:
    // Ticks with no event and nothing due only count: they are skipped.
    void runBefore(uint64_t tick) {
        if (pending_ && tick > t_) tickOnce();
        for (uint64_t due = 0; relay_.queue().earliestDueTime(due) && due < tick;) {
            if (due > t_) {
                t_ = due;
                relay_.setTickCount(t_);
            }
            tickOnce();
        }
    }
    void tickOnce() {
        relay_.ClockTick();  // releases what is due at t, then counts to t + 1
        print(t_);
        ++t_;
        pending_ = false;
    }

    void print(uint64_t tick) {
        char line[64];
        for (const engine::MemoryMidiSystem::Sent& s : midi_.takeSent()) {
            // Slot k sends to device k.
            std::snprintf(line, sizeof line, "%llu %d %02X %02X %02X\n",
                          static_cast<unsigned long long>(tick), s.device, s.status, s.data1,
                          s.data2);
            out_ += line;
        }
        if (out_.size() > 1 << 16) flush();
    }

    engine::MemoryMidiSystem midi_{engine::kSlotCount + 1};  // slot k uses device k
    engine::NoteRelayEngine relay_;
    uint64_t t_ = 0;        // the tick being played
    bool pending_ = false;  // messages of tick t_ were mapped, its tick has not run
    std::string out_;
};

// Plays every line of `in`. Returns an error message, or "" when the input was played.
std::string playEvents(std::istream& in, const std::string& source, Player& player) {
    // Checked as a MIDI system checks what a device sends: the status byte and the data
    // bytes its message needs (a system exclusive start takes all three).
    engine::IncomingCheck check;
    std::string line;
    uint64_t lastTick = 0;
    bool messageAtLastTick = false;
    for (int number = 1; std::getline(in, line); ++number) {
        PlayEvent event;
        const EventLine kind = parseEventLine(line, event);
        if (kind == EventLine::kNone) continue;
        const std::string where = source + ":" + std::to_string(number) + ": ";
        if (kind == EventLine::kBad) {
            return where +
                   "expected TICK STATUS DATA1 DATA2 (tick in decimal, bytes in hex) or TICK map "
                   "FILE: " +
                   line;
        }
        if (event.tick < lastTick) {
            return where + "tick " + std::to_string(event.tick) + " comes before the tick " +
                   std::to_string(lastTick) + " of an earlier line";
        }
        if (kind == EventLine::kMap) {
            // A load comes before its tick's messages, as between two callbacks: a map
            // line after one of them would have to undo it.
            if (messageAtLastTick && event.tick == lastTick) {
                return where + "the map line of tick " + std::to_string(event.tick) +
                       " comes after a message of that tick; put it first";
            }
            if (!maps::fileExists(maps::mapFileName(event.mapFile))) {
                return where + maps::mapFileName(event.mapFile) + " does not exist";
            }
            player.load(event.tick, event.mapFile);
            messageAtLastTick = false;
        } else {
            const engine::ShortMessage m = engine::unpackShortMessage(event.message);
            const int length = engine::shortMessageLength(m.status);
            const uint8_t bytes[3] = {m.status, m.data1, m.data2};
            // A sysex start and its data bytes come three to a line; an end alone.
            const size_t size = m.status == 0xF0   ? 3
                                : m.status == 0xF7 ? 1
                                : length == 0      ? 3
                                                   : static_cast<size_t>(length);
            const uint64_t malformedBefore = check.malformed();
            size_t pos = 0;
            uint32_t message = 0;
            while (check.next(bytes, size, pos, message)) player.play(event.tick, message);
            if (check.malformed() != malformedBefore) {
                // Dropped as NoteRelay drops it, and said so; the run goes on.
                player.flush();
                std::cerr << "notemap: play: " << where
                          << "dropped as malformed (a data byte of 80-FF, or no status byte): "
                          << line << std::endl;
            }
            messageAtLastTick = true;
        }
        lastTick = event.tick;
        // Nothing more to read at once: show what was played (input typed by hand).
        if (in.rdbuf()->in_avail() <= 0) player.flush();
    }
    if (in.bad()) return source + ": cannot be read";
    return "";
}

constexpr const char* kUsage =
    "usage: notemap play MAPFILE [EVENTS] [--set FILE[,FILE...] --switch-channel N "
    "[--program K]] [--controllers follow|slot1]";

}  // namespace

int cmdPlay(const Args& args) {
    Args positional;
    MapSetOptions mapSet;
    engine::ChannelMessages controllers = engine::ChannelMessages::followNotes;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        if (takeMapSetOption(args, i, mapSet, error) ||
            takeControllersOption(args, i, controllers, error)) {
            if (!error.empty()) return fail("play: " + error);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return fail(std::string(kUsage) + " (unknown option " + args[i] + ")");
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.empty() || positional.size() > 2) return fail(kUsage);
    if (const std::string error = checkMapSetOptions(mapSet); !error.empty()) {
        return fail("play: " + error);
    }
    const std::string mapName = maps::mapFileName(positional[0]);
    if (!maps::fileExists(mapName)) return fail("play: " + mapName + " does not exist");

    std::ifstream file;
    if (positional.size() == 2 && positional[1] != "-") {
        file.open(positional[1], std::ios::binary);
        if (!file) return fail("play: cannot open " + positional[1]);
    }
    Player player(positional[0]);
    player.setChannelMessages(controllers);
    // Chosen over the map, which gives the set's files the keys they lack: the set's
    // first entry (or --program's) maps from the first message on.
    if (mapSet.set) player.chooseMapSet(mapSet.list);
    const std::string error = file.is_open() ? playEvents(file, positional[1], player)
                                             : playEvents(std::cin, "<stdin>", player);
    if (!error.empty()) {
        // What was played before the bad line stays printed; the run ends there.
        player.flush();
        return fail("play: " + error);
    }
    player.finish();
    player.flush();
    return 0;  // main reports output that could not be written
}

}  // namespace notemap
