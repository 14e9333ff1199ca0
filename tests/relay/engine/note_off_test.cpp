// A note-off goes where its note-on went, whatever map was loaded in between.

#include <gtest/gtest.h>

#include <vector>

#include "relay/engine/engine.h"
#include "relay/engine/mapping.h"
#include "tests/support/engine_test_util.h"

namespace {

using enginetest::Entry;
using enginetest::pack;

// One send with the tick at which it left.
struct Timed {
    uint64_t tick;
    int device;
    uint8_t status, data1, data2;
    bool operator==(const Timed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Timed& t) {
    return os << std::hex << "{tick " << std::dec << t.tick << ": dev " << t.device << " "
              << std::hex << int(t.status) << " " << int(t.data1) << " " << int(t.data2) << "}"
              << std::dec;
}

// Slots 1-4 open on devices 1-4; the clock is turned by hand from tick 100.
class NoteOff : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::openSlotsOnOwnDevices(relay);
        relay.setTickCount(100);
    }
    static maps::MapTable mapWith(const Entry& e, int channel = 0, int note = 60) {
        maps::MapTable map;
        enginetest::setEntry(map, channel, note, e);
        return map;
    }
    void play(uint32_t message) {
        relay.procMapMidiMessage(message);
        collect();
    }
    // Turns the clock until `tick` (exclusive), collecting what leaves.
    void runUntil(uint64_t tick) {
        while (relay.tickCount() < tick) {
            relay.ClockTick();
            collect(relay.tickCount() - 1);
        }
    }
    void collect(uint64_t tick) {
        for (const auto& s : midi.takeSent()) {
            sent.push_back({tick, s.device, s.status, s.data1, s.data2});
        }
    }
    void collect() { collect(relay.tickCount()); }

    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay{midi};
    std::vector<Timed> sent;
};

struct Row {
    Entry before;  // the map of the note-on
    Entry after;   // the map loaded while the note is held
    uint32_t noteOff;
    std::vector<Timed> expected;  // note-on at tick 100, note-off at tick 110
    const char* why;
};

TEST_F(NoteOff, FollowsItsNoteOnAcrossALoad) {
    const Entry plain{60, 1, 1, 100, 0, -1, -1, 0};
    const Entry elsewhere{72, 3, 2, 50, 0, -1, -1, 0};
    // clang-format off
    const std::vector<Row> rows = {
        {plain, elsewhere, pack(0x80, 60, 0),
         {{100, 1, 0x90, 60, 100}, {110, 1, 0x80, 60, 0}},
         "the new map sends the note elsewhere: the note-off still switches off note 60 on slot 1"},
        {plain, elsewhere, pack(0x90, 60, 0),
         {{100, 1, 0x90, 60, 100}, {110, 1, 0x80, 60, 64}},
         "a note-on with velocity 0 is a note-off (release velocity 64) and follows its note-on too"},
        {{60, 1, 1, 100, 20, -1, -1, 0}, elsewhere, pack(0x80, 60, 0),
         {{120, 1, 0x90, 60, 100}, {130, 1, 0x80, 60, 0}},
         "delayed note-on: its note-off keeps the delay and so the note's length"},
        {plain, {72, 3, 2, 50, 30, -1, -1, 0}, pack(0x80, 60, 0),
         {{100, 1, 0x90, 60, 100}, {110, 1, 0x80, 60, 0}},
         "the new map's delay does not hold back the old note's note-off"},
        {{61, 16, 4, 80, 5, -1, -1, 0}, {61, 16, 4, 120, 5, -1, -1, 0}, pack(0x80, 60, 100),
         {{105, 4, 0x9F, 61, 80}, {115, 4, 0x8F, 61, 80}},
         "only Vel% changed: the release velocity is scaled by the Vel% of its note-on"},
        {{-1, 1, 1, 100, 0, 5, -1, 0}, elsewhere, pack(0x80, 60, 0),
         {{100, 1, 0xC0, 5, 0}},
         "the note-on sent no note: its note-off sends none, not a stray one on slot 2"},
        {{60, 0, 1, 100, 0, -1, -1, 0}, elsewhere, pack(0x80, 60, 0), {},
         "a note-on with no channel to send on sounded nothing: neither does its note-off"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        sent.clear();
        relay.publishMap(mapWith(row.before));
        relay.setTickCount(100);
        play(pack(0x90, 60, 100));
        runUntil(110);
        relay.publishMap(mapWith(row.after));
        play(row.noteOff);
        runUntil(200);
        EXPECT_EQ(sent, row.expected);
        EXPECT_EQ(relay.queue().size(), 0u);
    }
}

TEST_F(NoteOff, WithNothingHeldItIsMappedThroughTheCurrentMap) {
    relay.publishMap(mapWith({60, 1, 1, 100, 0, -1, -1, 0}));
    play(pack(0x90, 60, 100));
    play(pack(0x80, 60, 0));
    relay.publishMap(mapWith({72, 3, 2, 50, 0, -1, -1, 0}));
    play(pack(0x80, 60, 0));  // a second note-off: the note is no longer held
    play(pack(0x80, 61, 0));  // never started; the new map has nothing for note 61
    play(pack(0x90, 60, 90));
    play(pack(0x80, 60, 0));
    EXPECT_EQ(sent, (std::vector<Timed>{{100, 1, 0x90, 60, 100},
                                        {100, 1, 0x80, 60, 0},
                                        {100, 2, 0x82, 72, 0},
                                        {100, 2, 0x92, 72, 45},
                                        {100, 2, 0x82, 72, 0}}));
}

TEST_F(NoteOff, AHeldChordIsSwitchedOffTheWayEachNoteStarted) {
    maps::MapTable first;
    maps::MapTable second;
    for (int note : {60, 64, 67}) {
        enginetest::setEntry(first, 0, note, {note, 1, 1, 100, 0, -1, -1, 0});
        enginetest::setEntry(second, 0, note, {note + 12, 2, 3, 100, 10, -1, -1, 0});
    }
    relay.publishMap(first);
    play(pack(0x90, 60, 100));
    play(pack(0x90, 64, 100));
    relay.publishMap(second);
    play(pack(0x90, 67, 100));  // started under the second map
    play(pack(0x80, 60, 0));
    play(pack(0x90, 64, 0));
    play(pack(0x80, 67, 0));
    runUntil(200);
    EXPECT_EQ(sent, (std::vector<Timed>{{100, 1, 0x90, 60, 100},
                                        {100, 1, 0x90, 64, 100},
                                        {100, 1, 0x80, 60, 0},
                                        {100, 1, 0x80, 64, 64},
                                        {110, 3, 0x91, 79, 100},
                                        {110, 3, 0x81, 79, 0}}));
}

// With one map throughout, the engine sends exactly what the map alone gives,
// note-offs held or not, repeated note-ons included.
TEST_F(NoteOff, WithAnUnchangedMapNothingChanges) {
    maps::MapTable map;
    for (int ch = 0; ch < 16; ++ch) {
        for (int note = 0; note < 128; ++note) {
            const int32_t k = ch * 128 + note;
            enginetest::setEntry(map, ch, note,
                                 {k % 7 == 0 ? -1 : (note * 5) % 128, 1 + (k % 17), 1 + k % 5,
                                  1 + k % 200, 0, k % 3 == 0 ? k % 128 : -1, -1, 0});
        }
    }
    relay.publishMap(map);
    uint32_t seed = 12345;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint8_t kinds[3] = {0x80, 0x90, 0x90};
        const uint8_t status = kinds[(seed >> 8) % 3] | ((seed >> 12) & 0x0F);
        const uint8_t note = (seed >> 16) % 8 + 60;
        const uint8_t velocity = (seed >> 20) % 4 == 0 ? 0 : (seed >> 22) % 128;
        const uint32_t message = pack(status, note, velocity);
        const engine::MappedMessages alone = engine::mapMidiMessage(map, message, 100);
        std::vector<enginetest::Sent> expected;
        for (int e = 0; e < alone.count; ++e) {
            const auto& ev = alone.events[e];
            if (ev.port >= 1 && ev.port <= 4)
                expected.push_back({ev.port, ev.status, ev.data1, ev.data2});
        }
        relay.procMapMidiMessage(message);
        ASSERT_EQ(midi.takeSent(), expected) << "message " << i;
    }
}

// A key struck again while its earlier note still sounds: on another route the earlier
// note goes off there first (with its own delay), so no route is left holding a note;
// on the same route the note is struck again, as a keyboard would.
TEST_F(NoteOff, AKeyStruckAgainOnAnotherRouteSwitchesItsEarlierNoteOffFirst) {
    struct Row {
        Entry first, second;
        std::vector<Timed> expected;
        const char* why;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {{60, 1, 1, 100, 0, -1, -1, 0}, {72, 3, 2, 50, 0, -1, -1, 0},
         {{100, 1, 0x90, 60, 100}, {110, 1, 0x80, 60, 0}, {110, 2, 0x92, 72, 50},
          {120, 2, 0x82, 72, 0}},
         "another slot: the earlier note off there before the new one sounds"},
        {{60, 1, 1, 100, 0, -1, -1, 0}, {60, 2, 1, 100, 0, -1, -1, 0},
         {{100, 1, 0x90, 60, 100}, {110, 1, 0x80, 60, 0}, {110, 1, 0x91, 60, 100},
          {120, 1, 0x81, 60, 0}},
         "another channel of the same slot is another route"},
        {{60, 1, 1, 100, 5, -1, -1, 0}, {72, 3, 2, 50, 0, -1, -1, 0},
         {{105, 1, 0x90, 60, 100}, {110, 2, 0x92, 72, 50}, {115, 1, 0x80, 60, 0},
          {120, 2, 0x82, 72, 0}},
         "the earlier note-off keeps its note's delay"},
        {{60, 1, 1, 100, 0, -1, -1, 0}, {60, 1, 1, 50, 5, -1, -1, 0},
         {{100, 1, 0x90, 60, 100}, {115, 1, 0x90, 60, 50}, {125, 1, 0x80, 60, 0}},
         "the same route: struck again, one note-off at the end"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        sent.clear();
        relay.setTickCount(100);
        relay.publishMap(mapWith(row.first));
        play(pack(0x90, 60, 100));
        runUntil(110);
        relay.publishMap(mapWith(row.second));
        play(pack(0x90, 60, 100));
        runUntil(120);
        play(pack(0x80, 60, 0));
        runUntil(200);
        EXPECT_EQ(sent, row.expected);
    }
}

// Pedals, pressure and the other channel messages go where the channel's notes go; a
// pedal's release also reaches where it was pressed, and pressure on a held key where
// that key's note went, whatever was loaded since.
TEST_F(NoteOff, PedalsAndPressureFollowTheNotesAcrossALoad) {
    maps::MapTable a;
    enginetest::setEntry(a, 0, 60, {72, 3, 2, 100, 0, -1, -1, 0});  // slot 2, channel 3
    maps::MapTable b;
    enginetest::setEntry(b, 0, 60, {60, 4, 3, 100, 0, -1, -1, 0});  // slot 3, channel 4
    relay.publishMap(a);
    play(pack(0x90, 60, 100));
    play(pack(0xB0, 64, 127));  // sustain down
    play(pack(0xA0, 60, 33));
    relay.publishMap(b);
    play(pack(0xA0, 60, 34));   // the held key: still where its note went
    play(pack(0xE0, 0, 0x50));  // bend: where the notes go now
    play(pack(0xB0, 64, 0));    // sustain up: where it was pressed, and where notes go now
    play(pack(0x80, 60, 64));
    EXPECT_EQ(sent, (std::vector<Timed>{{100, 2, 0x92, 72, 100},
                                        {100, 2, 0xB2, 64, 127},
                                        {100, 2, 0xA2, 72, 33},
                                        {100, 2, 0xA2, 72, 34},
                                        {100, 3, 0xE3, 0, 0x50},
                                        {100, 2, 0xB2, 64, 0},
                                        {100, 3, 0xB3, 64, 0},
                                        {100, 2, 0x82, 72, 64}}));
}

TEST_F(NoteOff, TheOldRuleSendsChannelMessagesUnchangedToSlot1) {
    relay.publishMap(mapWith({72, 3, 2, 100, 0, -1, -1, 0}));
    relay.setChannelMessages(engine::ChannelMessages::toSlot1);
    play(pack(0x90, 60, 100));
    play(pack(0xB0, 64, 127));
    play(pack(0xA0, 60, 33));
    play(pack(0xC0, 9, 0));
    EXPECT_EQ(sent, (std::vector<Timed>{{100, 2, 0x92, 72, 100},
                                        {100, 1, 0xB0, 64, 127},
                                        {100, 1, 0xA0, 60, 33},
                                        {100, 1, 0xC0, 9, 0}}));
}

}  // namespace
