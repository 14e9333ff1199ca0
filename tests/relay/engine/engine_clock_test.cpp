// The engine with its real clock: what a stop switches off and restores, queued
// events across a stop and a start, and delayed notes released by the running clock.
// Content, order and counter values only; no timing is asserted.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "maps/map_table.h"
#include "relay/engine/engine.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/relay_test_util.h"

namespace {

using enginetest::Entry;
using enginetest::pack;
using enginetest::Sent;
using relaytest::LoggingMidiSystem;
using relaytest::Stamped;
using relaytest::waitFor;

// Slot k on device k; channel 1 of the map as each test sets it.
struct Rig {
    explicit Rig(std::initializer_list<std::pair<int, Entry>> notes) {
        maps::MapTable map;
        for (const auto& [note, entry] : notes) enginetest::setEntry(map, 0, note, entry);
        relay.publishMap(map);
        for (int slot = 1; slot <= engine::kSlotCount; ++slot) relay.MidiOutDeviceId(slot) = slot;
        midi.relay = &relay;
    }
    // Sends logged so far, without their ticks.
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        for (const Stamped& s : midi.stamped()) out.push_back(s.sent);
        return out;
    }
    size_t sentCount() { return midi.stamped().size(); }

    engine::MemoryMidiSystem memory{8, 1};
    LoggingMidiSystem midi{memory};
    engine::NoteRelayEngine relay{midi};
};

TEST(ClockStop, SwitchesOffHeldNotesOncePerCountAndRestoresChangedControllers) {
    Rig rig({{60, {60, 4, 2, 100, 0, -1, 7, 120}},   // slot 2, channel 4, volume 120
             {61, {61, 1, 1, 100, 0, -1, -1, 0}}});  // slot 1, channel 1
    rig.relay.procStartTimer();
    rig.memory.inject(0, pack(0x90, 60, 100));
    rig.memory.inject(0, pack(0x90, 60, 100));  // the same note twice: held twice
    rig.memory.inject(0, pack(0x90, 61, 100));
    rig.memory.inject(0, pack(0x80, 61, 0));  // released: nothing to switch off
    const size_t before = rig.sentCount();
    ASSERT_EQ(before, 6u);

    rig.relay.procStopTimer();
    const std::vector<Sent> all = rig.sent();
    const std::vector<Sent> atStop(all.begin() + before, all.end());
    EXPECT_EQ(atStop, (std::vector<Sent>{{2, 0x83, 60, 0}, {2, 0x83, 60, 0}, {2, 0xB3, 7, 90}}))
        << "a note-off with velocity 0 per count, then volume back to 90; nothing for slot 1";
    EXPECT_FALSE(rig.relay.ClockRunning());
    EXPECT_FALSE(rig.relay.midiInOpen());
    EXPECT_FALSE(rig.relay.MidiOutputPort(2).Active());

    const size_t afterFirstStop = rig.sentCount();
    rig.relay.procStopTimer();
    EXPECT_EQ(rig.sentCount(), afterFirstStop) << "a second stop sends nothing";
}

TEST(ClockStop, EverySlotSwitchesItsNotesOffBeforeAnyDeviceCloses) {
    // A close may wait on a busy MIDI system: no note-off may wait behind one.
    Rig rig({{60, {60, 1, 1, 100, 0, -1, -1, 0}},     // slot 1
             {62, {62, 1, 4, 100, 0, -1, 7, 100}}});  // slot 4, with volume 100
    rig.relay.procStartTimer();
    rig.memory.inject(0, pack(0x90, 60, 100));
    rig.memory.inject(0, pack(0x90, 62, 100));
    ASSERT_EQ(rig.sentCount(), 3u);
    rig.midi.clearEvents();

    rig.relay.procStopTimer();
    const std::vector<Sent> all = rig.sent();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(std::vector<Sent>(all.begin() + 3, all.end()),
              (std::vector<Sent>{{1, 0x80, 60, 0}, {4, 0x80, 62, 0}, {4, 0xB0, 7, 90}}));
    const std::vector<std::string> closes = {"close in 0", "close out 1", "close out 2",
                                             "close out 3", "close out 4"};
    EXPECT_EQ(rig.midi.events(), closes) << "the input first, then the slots in order";
    for (const std::string& close : closes) {
        EXPECT_EQ(rig.midi.sendsBefore(close), 6) << close << ": every note-off before it";
    }
}

TEST(ClockStop, QueuedEventsAreNeitherSentNorDiscardedAndGoOutAfterTheNextStart) {
    Rig rig({{64, {76, 1, 2, 100, 100000, -1, -1, 0}}});  // slot 2, 100 s later
    rig.relay.procStartTimer();
    const uint64_t before = rig.relay.tickCount();
    rig.memory.inject(0, pack(0x90, 64, 90));
    rig.relay.procStopTimer();

    EXPECT_EQ(rig.sentCount(), 0u);
    ASSERT_EQ(rig.relay.queue().size(), 1u) << "the stop keeps the queued note";
    uint64_t due = 0;
    ASSERT_TRUE(rig.relay.queue().earliestDueTime(due));
    EXPECT_GE(due, before + 100000);
    const uint64_t frozen = rig.relay.tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.relay.tickCount(), frozen) << "no tick while stopped";

    // Pass the wait by hand while stopped, then start again.
    rig.relay.setTickCount(due - 3);
    rig.relay.procStartTimer();
    EXPECT_GE(rig.relay.tickCount(), due - 3) << "the counter goes on from where it stood";
    ASSERT_TRUE(waitFor([&] { return rig.sentCount() == 1; }));
    const Stamped out = rig.midi.stamped()[0];
    EXPECT_EQ(out.sent, (Sent{2, 0x90, 76, 90}));
    EXPECT_GE(out.tick, due) << "not before the counter reached its due time";
    EXPECT_EQ(rig.relay.queue().size(), 0u);
    rig.relay.procStopTimer();
    // The released note is held by slot 2 and switched off at the stop.
    EXPECT_EQ(rig.sent().back(), (Sent{2, 0x80, 76, 0}));
}

TEST(ClockStop, ANoteQueuedBeforeAStopKeepsItsRemainingDistanceInTicks) {
    // +MS 60 mapped at 1000, stopped 10 ticks later: due at 1060, 50 ticks after the start.
    Rig rig({{64, {76, 1, 1, 100, 60, -1, -1, 0}}});
    rig.relay.setTickCount(1000);
    rig.relay.procMapMidiMessage(pack(0x90, 64, 100));
    rig.relay.setTickCount(1010);
    rig.relay.procStartTimer();
    ASSERT_TRUE(waitFor([&] { return rig.sentCount() == 1; }));
    EXPECT_EQ(rig.midi.stamped()[0].sent, (Sent{1, 0x90, 76, 100}));
    EXPECT_GE(rig.midi.stamped()[0].tick, 1060u);
    rig.relay.procStopTimer();
}

TEST(RunningClock, ReleasesADelayedNoteWithItsProgramAndControllerThenItsNoteOff) {
    // Note 62: note 74 on channel 2, slot 3, 5 ms later, with program 5 and volume 100.
    Rig rig({{62, {74, 2, 3, 100, 5, 5, 7, 100}}});
    rig.relay.procStartTimer();

    const uint64_t onTick = rig.relay.tickCount();
    rig.memory.inject(0, pack(0x90, 62, 100));
    ASSERT_TRUE(waitFor([&] { return rig.sentCount() == 3; }));
    const uint64_t offTick = rig.relay.tickCount();
    rig.memory.inject(0, pack(0x80, 62, 0));
    ASSERT_TRUE(waitFor([&] { return rig.sentCount() == 4; }));
    rig.relay.procStopTimer();

    const std::vector<Stamped> out = rig.midi.stamped();
    ASSERT_EQ(out.size(), 5u);
    // Equal due times leave in the order they were queued: note, program, controller.
    EXPECT_EQ(out[0].sent, (Sent{3, 0x91, 74, 100}));
    EXPECT_EQ(out[1].sent, (Sent{3, 0xC1, 5, 0}));
    EXPECT_EQ(out[2].sent, (Sent{3, 0xB1, 7, 100}));
    EXPECT_EQ(out[3].sent, (Sent{3, 0x81, 74, 0})) << "release velocity 0 at Vel% 100";
    EXPECT_EQ(out[4].sent, (Sent{3, 0xB1, 7, 90})) << "the stop restores the volume";
    EXPECT_GE(out[0].tick, onTick + 5) << "not before the counter reached its due time";
    EXPECT_GE(out[3].tick, offTick + 5) << "the note-off keeps the delay of its note-on";
}

}  // namespace
