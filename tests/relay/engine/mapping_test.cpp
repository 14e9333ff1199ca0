// What one incoming message becomes under one map entry.

#include "relay/engine/mapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "relay/engine/engine.h"
#include "tests/support/engine_test_util.h"

namespace {

using engine::MappedMessages;
using engine::ScheduledEvent;
using enginetest::Entry;
using enginetest::pack;

// Checks how a map entry turns one message into outgoing events, first by calling mapMidiMessage
// directly and then through the whole engine. The direct tests build a fresh map per row, map one
// message at a fixed tick and compare the events in order, so a wrong order fails just as a wrong
// byte does. Channel messages get a table of their own, because their destinations depend on all
// the notes of their channel rather than on one entry. The fixture at the end publishes a map to a
// relay that writes to an in-memory device system and turns the clock by hand, which makes the
// release tick of queued events exact.
struct Out {
    uint8_t status, data1, data2, port;
    bool operator==(const Out&) const = default;
};

// The int casts matter: a uint8_t would print as a character. Hex lets the channel be read off the
// status byte (92 is a note-on on channel 3), and std::dec at the end puts the stream back for
// whatever the failure message prints next.
std::ostream& operator<<(std::ostream& os, const Out& o) {
    return os << std::hex << "{" << int(o.status) << " " << int(o.data1) << " " << int(o.data2)
              << " port " << int(o.port) << "}" << std::dec;
}

// The order of `expected` is the order of sending. `delayed` describes the whole result: it is
// compared with the flag of the result and also decides which due time each event must carry.
struct Row {
    Entry entry;
    uint32_t message;
    std::vector<Out> expected;
    bool delayed;
    const char* why;
};

// Entries sit at the channel and note of the message; the tick counter reads 1000.
TEST(MapMidiMessage, FollowsTheEntryRowByRow) {
    // The fields run To, Chan, Port, Vel%, +MS, Patch, Ctrl#, CtrVal. Chan counts from 1 while the
    // status byte counts from 0, so Chan 3 turns 0x90 into 0x92; velocity 100 at 50 % becomes 50,
    // and -1 leaves out program and controller change.
    const Entry plain{72, 3, 2, 50, 0, -1, -1, 0};
    // One row per case, kept as a table.
    // clang-format off
    const std::vector<Row> rows = {
        {plain, pack(0x90, 60, 100), {{0x92, 72, 50, 2}}, false,
         "note-on goes out on the map's channel, note and slot with scaled velocity"},
        {{72, 3, 2, 50, 20, -1, -1, 0}, pack(0x90, 60, 100), {{0x92, 72, 50, 2}}, true,
         "+MS 20 queues the same message"},
        {{60, 1, 1, 200, 0, -1, -1, 0}, pack(0x90, 60, 100), {{0x90, 60, 127, 1}}, false,
         "Vel% 200 of 100 is capped at 127"},
        {{60, 1, 1, 50, 0, -1, -1, 0}, pack(0x90, 60, 1), {{0x90, 60, 1, 1}}, false,
         "50 % of 1 truncates to 0 and is raised to 1"},
        {{60, 1, 1, 100, 0, -1, -1, 0}, pack(0x90, 60, 77), {{0x90, 60, 77, 1}}, false,
         "Vel% 100 passes the velocity on"},
        {{72, 3, 1, 80, 0, -1, -1, 0}, pack(0x90, 60, 0), {{0x82, 72, 51, 1}}, false,
         "note-on with velocity 0: a true note-off, MIDI's release velocity 64 at 80 %"},
        {{72, 3, 1, 80, 0, 5, 7, 100}, pack(0x80, 60, 33), {{0x82, 72, 26, 1}}, false,
         "note-off: release velocity scaled by Vel% (80 % of 33), no program or controller"},
        {{72, 3, 1, 100, 0, -1, -1, 0}, pack(0x80, 60, 0x7F), {{0x82, 72, 0x7F, 1}}, false,
         "Vel% 100 passes the release velocity on"},
        {{72, 3, 1, 50, 0, -1, -1, 0}, pack(0x80, 60, 0x7F), {{0x82, 72, 63, 1}}, false,
         "Vel% 50 halves it"},
        {{-1, 1, 1, 100, 0, 5, 7, 100}, pack(0x90, 60, 90), {{0xC0, 5, 0, 1}, {0xB0, 7, 100, 1}},
         false, "To -1 still sends program and controller change"},
        {{-1, 1, 1, 100, 0, 5, 7, 100}, pack(0x80, 60, 0), {}, false,
         "To -1: its note-off sends nothing"},
        {{60, 1, 1, 100, 0, 10, 7, 99}, pack(0x90, 60, 64),
         {{0x90, 60, 64, 1}, {0xC0, 10, 0, 1}, {0xB0, 7, 99, 1}}, false,
         "note, then program change, then controller change"},
        {{60, 1, 1, 100, 5, 10, 7, 99}, pack(0x90, 60, 64),
         {{0x90, 60, 64, 1}, {0xC0, 10, 0, 1}, {0xB0, 7, 99, 1}}, true,
         "delayed: the same three, queued in that order"},
        {{-1, 1, 1, 100, 0, -1, -1, 0}, pack(0x90, 60, 64), {}, false,
         "To, Patch and Ctrl# all none swallow the note"},
        {{-7, 1, 1, 100, 0, -2, -100, 0}, pack(0x90, 60, 64), {}, false,
         "any negative To, Patch or Ctrl# means none"},
        {{60, 1, 0, 100, 0, -1, -1, 0}, pack(0x90, 60, 64), {{0x90, 60, 64, 0}}, false,
         "Port 0 selects no slot (port 0 is never sent)"},
        {{60, 1, 257, 100, 0, -1, -1, 0}, pack(0x90, 60, 64), {{0x90, 60, 64, 0}}, false,
         "Port 257 is no slot: it must not wrap round to slot 1"},
        {{60, 1, 1, 100, -5, -1, -1, 0}, pack(0x90, 60, 64), {{0x90, 60, 64, 1}}, false,
         "+MS below 0 sends at once"},
        {{}, pack(0x90, 60, 64), {}, false, "an all-0 entry (Chan 0) sends nothing"},
        {{60, 17, 1, 100, 0, 5, 7, 1}, pack(0x90, 60, 64), {}, false,
         "Chan 17 is no channel: nothing is sent"},
        {{128, 1, 1, 100, 0, 128, 7, 1}, pack(0x90, 60, 64), {{0xB0, 7, 1, 1}}, false,
         "To and Patch above 127 send no message of their kind"},
        {{60, 1, 1, 100, 0, -1, 300, 1}, pack(0x90, 60, 64), {{0x90, 60, 64, 1}}, false,
         "Ctrl# above 127 sends no controller change"},
        {{60, 1, 1, 100, 0, -1, 7, 500}, pack(0x90, 60, 64), {{0x90, 60, 64, 1}, {0xB0, 7, 127, 1}},
         false, "CtrVal above 127 is clamped"},
        {{60, 1, 1, 100, 0, -1, 7, -3}, pack(0x90, 60, 64), {{0x90, 60, 64, 1}, {0xB0, 7, 0, 1}},
         false, "CtrVal below 0 is clamped"},
        {{60, 1, 1, 150, 0, -1, -1, 0}, pack(0x80, 60, 100), {{0x80, 60, 127, 1}}, false,
         "note-off velocity from Vel% 150 of 100 is clamped to 127"},
        {{60, 1, 1, -50, 0, -1, -1, 0}, pack(0x90, 60, 64), {{0x90, 60, 1, 1}}, false,
         "negative Vel% still gives a sounding velocity of 1"},
        {{60, 1, 1, 2000000000, 0, -1, -1, 0}, pack(0x90, 60, 127), {{0x90, 60, 127, 1}}, false,
         "a huge Vel% does not overflow"},
        {{60, 1, 1, -50, 0, -1, -1, 0}, pack(0x80, 60, 64), {{0x80, 60, 0, 1}}, false,
         "note-off data 2 from a negative Vel% is clamped to 0"},
        {plain, pack(0xE4, 0x11, 0x40), {{0xE2, 0x11, 0x40, 2}}, false,
         "pitch bend goes where the channel's notes go, on their channel"},
        {plain, pack(0xB9, 7, 3), {{0xB2, 7, 3, 2}}, false, "so does a controller change"},
        {plain, pack(0xD9, 90, 0), {{0xD2, 90, 0, 2}}, false, "and channel pressure"},
        {plain, pack(0xC9, 4, 0), {{0xC2, 4, 0, 2}}, false, "and a program change"},
        {{72, 3, 2, 50, 20, -1, -1, 0}, pack(0xB0, 1, 9), {{0xB2, 1, 9, 2}}, false,
         "a controller goes at once even where the notes are delayed"},
        {plain, pack(0xA0, 60, 3), {{0xA2, 72, 3, 2}}, false,
         "poly pressure goes the way its note goes, on the mapped note"},
        {{72, 3, 2, 50, 20, -1, -1, 0}, pack(0xA0, 60, 3), {{0xA2, 72, 3, 2}}, true,
         "and with its note's delay, so it never comes before the note"},
        {{-1, 1, 1, 100, 0, -1, -1, 0}, pack(0xB3, 7, 3), {{0xB3, 7, 3, 1}}, false,
         "a channel whose notes go nowhere passes its controllers to slot 1 unchanged"},
        {{60, 1, 0, 100, 0, -1, -1, 0}, pack(0xE0, 0, 0x40), {{0xE0, 0, 0x40, 1}}, false,
         "a note on no slot is no destination either"},
        {plain, pack(0xF8, 0, 0), {{0xF8, 0, 0, 1}}, false,
         "system messages are handed to slot 1 too (the slot drops them)"},
    };
    // clang-format on
    for (const Row& row : rows) {
        // A new table for each row, so that no entry of an earlier row can serve as a destination
        // for a later channel message.
        maps::MapTable map;
        // The entry is placed wherever the message itself points. For a controller or a bend the
        // second byte is no note, so pack(0xE4, 0x11, 0x40) puts the entry at note 0x11 of channel
        // index 4; that is enough, since any mapped note of the channel gives it a destination.
        const int channel = row.message & 0x0F;
        const int note = (row.message >> 8) & 0x7F;
        enginetest::setEntry(map, channel, note, row.entry);
        // The rule for channel messages is left at its default here, and the rows expect the
        // default to follow the notes.
        const MappedMessages got = engine::mapMidiMessage(map, row.message, 1000);
        std::vector<Out> outs;
        // Only the first `count` events belong to the result. Copying them into a vector lets a
        // wrong number of events show up as a plain difference between lists.
        for (int i = 0; i < got.count; ++i) {
            const ScheduledEvent& e = got.events[i];
            outs.push_back({e.status, e.data1, e.data2, e.port});
            // With +MS 20 the event is due at 1020. Rows that are not delayed stay at 1000
            // whatever their +MS says, which covers both -5 and a controller sent through an entry
            // with a delay.
            const uint64_t due = row.delayed ? 1000u + row.entry.plusMs : 1000u;
            EXPECT_EQ(e.dueTime, due) << row.why;
        }
        EXPECT_EQ(outs, row.expected) << row.why;
        // Checked outside the loop, so that a row without events still has its flag tested.
        EXPECT_EQ(got.delayed, row.delayed) << row.why;
    }
}

// Each pair holds an incoming note and its entry. The entry's To is filled in by the loop below,
// so the constants in the test only need to tell slot, channel and delay.
struct DestinationRow {
    std::vector<std::pair<int, Entry>> notes;  // of incoming channel 1
    uint32_t message;
    engine::ChannelMessages rule;
    std::vector<Out> expected;
    const char* why;
};

// Channel messages of a channel whose notes are spread over slots and channels.
TEST(MapMidiMessage, ChannelMessagesGoToEveryDestinationOfTheirChannel) {
    // The 0 for To is overwritten before use. It must not end up negative, because a note that
    // goes nowhere is no destination for its channel.
    const Entry lowToA{0, 1, 1, 100, 0, -1, -1, 0};    // slot 1, channel 1
    // Differs from alsoB in its delay alone. The row that uses both shows that destinations are
    // told apart by slot and channel, not by entry: three notes, one pitch bend.
    const Entry highToB{0, 2, 2, 100, 30, -1, -1, 0};  // slot 2, channel 2, delayed
    const Entry alsoB{0, 2, 2, 100, 0, -1, -1, 0};
    // clang-format off
    const std::vector<DestinationRow> rows = {
        {{{40, lowToA}, {80, highToB}}, pack(0xB0, 64, 127), engine::ChannelMessages::followNotes,
         {{0xB0, 64, 127, 1}, {0xB1, 64, 127, 2}},
         "a split keyboard: the pedal reaches both halves, slot 1 first"},
        {{{40, highToB}, {41, alsoB}, {42, highToB}}, pack(0xE0, 0, 0x50),
         engine::ChannelMessages::followNotes, {{0xE1, 0, 0x50, 2}},
         "several notes to one slot and channel: one message there"},
        {{{40, lowToA}, {80, highToB}}, pack(0xB0, 64, 127), engine::ChannelMessages::toSlot1,
         {{0xB0, 64, 127, 1}}, "the old rule: unchanged to slot 1"},
        {{{40, lowToA}, {80, highToB}}, pack(0xF8, 0, 0), engine::ChannelMessages::followNotes,
         {{0xF8, 0, 0, 1}}, "a system message is no channel's: to slot 1 as it came"},
    };
    // clang-format on
    for (const DestinationRow& row : rows) {
        maps::MapTable map;
        for (const auto& [note, entry] : row.notes) {
            Entry e = entry;
            // Every note maps to itself, which keeps To in range and makes the entry count as a
            // destination.
            e.to = note;
            enginetest::setEntry(map, 0, note, e);
        }
        const MappedMessages got = engine::mapMidiMessage(map, row.message, 1000, row.rule);
        std::vector<Out> outs;
        for (int i = 0; i < got.count; ++i) {
            const ScheduledEvent& e = got.events[i];
            outs.push_back({e.status, e.data1, e.data2, e.port});
        }
        EXPECT_EQ(outs, row.expected) << row.why;
        // Holds even for highToB with its +MS of 30: the delay of a note does not carry over to
        // the controllers and bends of its channel.
        EXPECT_FALSE(got.delayed) << row.why;
    }
}

// The two decoys each miss the wanted entry by one step, one in the note and one in the channel.
// Each entry has its own To, so the 30 that comes out proves which one was read; swapped or
// shifted indexes would give another number or no event.
TEST(MapMidiMessage, UsesTheEntryOfTheIncomingChannelAndNote) {
    maps::MapTable map;
    enginetest::setEntry(map, 4, 61, {10, 1, 1, 100, 0, -1, -1, 0});
    enginetest::setEntry(map, 5, 60, {20, 1, 1, 100, 0, -1, -1, 0});
    enginetest::setEntry(map, 4, 60, {30, 1, 1, 100, 0, -1, -1, 0});
    MappedMessages got = engine::mapMidiMessage(map, pack(0x94, 60, 1), 0);
    ASSERT_EQ(got.count, 1);
    EXPECT_EQ(got.events[0].data1, 30);
}

TEST(MapMidiMessage, LongDelaysAreNotCutShort) {
    maps::MapTable map;
    enginetest::setEntry(map, 0, 60, {60, 1, 1, 100, 2147483647, -1, -1, 0});
    // The sum is 0x17FFFFFEF. Kept in 32 bits it would shrink to 0x7FFFFFEF, which lies before
    // `now`, and the note would be due at once.
    const uint64_t now = 0xFFFFFFF0ull;  // near where a 32-bit counter would wrap
    MappedMessages got = engine::mapMidiMessage(map, pack(0x90, 60, 1), now);
    ASSERT_EQ(got.count, 1);
    EXPECT_EQ(got.events[0].dueTime, now + 2147483647ull);
}

// Through the engine: sent at once in order, or queued and released in heap order.
class ProcMapMidiMessage : public ::testing::Test {
protected:
    // Slot n is opened on device n, so the device number in a sent message tells which slot it
    // went through. Without this the slots would be closed and drop everything.
    void SetUp() override { enginetest::openSlotsOnOwnDevices(relay); }
    // Must stay above `relay`, which is built from a reference to it: members are constructed in
    // this order and destroyed in reverse.
    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay{midi};
};

TEST_F(ProcMapMidiMessage, BeforeAnyMapNotesProduceNothingButOtherMessagesPassToSlotOne) {
    relay.procMapMidiMessage(pack(0x90, 60, 100));
    relay.procMapMidiMessage(pack(0x8F, 60, 0));
    relay.procMapMidiMessage(pack(0xE4, 1, 2));
    relay.procMapMidiMessage(pack(0xF8, 0, 0));  // timing clock reaches no device
    for (int i = 0; i < 3; ++i) relay.ClockTick();
    // Only the pitch bend arrives, unchanged and on device 1. The ticks before this check give a
    // wrongly queued note the chance to show itself.
    EXPECT_EQ(midi.sent(), (std::vector<enginetest::Sent>{{1, 0xE4, 1, 2}}));
    EXPECT_EQ(relay.queue().size(), 0u);
}

TEST_F(ProcMapMidiMessage, SendsAtOnceInOrderOrQueuesForTheClock) {
    maps::MapTable map;
    enginetest::setEntry(map, 0, 60, {60, 1, 2, 100, 0, 10, 7, 99});
    enginetest::setEntry(map, 0, 61, {61, 2, 3, 100, 5, 10, 7, 99});
    relay.publishMap(map);
    // Fixes the base for the due times: the entry with +MS 5 makes events due at 105.
    relay.setTickCount(100);

    relay.procMapMidiMessage(pack(0x90, 60, 64));
    EXPECT_EQ(midi.takeSent(), (std::vector<enginetest::Sent>{
                                   {2, 0x90, 60, 64}, {2, 0xC0, 10, 0}, {2, 0xB0, 7, 99}}))
        << "+MS 0: note-on, program change, controller change, at once";

    relay.procMapMidiMessage(pack(0x90, 61, 64));
    EXPECT_TRUE(midi.sent().empty());
    // Note-on, program change and controller change are three separate queue entries with the same
    // due time, so their order on release cannot come from the time alone.
    EXPECT_EQ(relay.queue().size(), 3u);
    for (int i = 0; i < 5; ++i) relay.ClockTick();  // ticks at 100..104
    EXPECT_TRUE(midi.sent().empty()) << "due at 105: not before";
    relay.ClockTick();  // the tick that finds the counter at 105
    EXPECT_EQ(midi.takeSent(), (std::vector<enginetest::Sent>{
                                   {3, 0x91, 61, 64}, {3, 0xC1, 10, 0}, {3, 0xB1, 7, 99}}))
        << "queued with one due time: the order they were made in, as +MS 0 sends them";
    // A tick handles the events due at the current count and then advances it. Six calls starting
    // from 100 therefore end at 106, and the sixth is the one that released the events of 105.
    EXPECT_EQ(relay.tickCount(), 106u);
}

}  // namespace
