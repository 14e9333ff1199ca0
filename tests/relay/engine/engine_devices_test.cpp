// The engine's devices: the order in which OpenDevs and CloseDevs open and close
// them, what happens when an output cannot be opened or an input number names no
// device, and the input falling silent when it is closed.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "relay/engine/engine.h"
#include "relay/engine/midi_text.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/engine_test_util.h"
#include "tests/support/relay_test_util.h"

namespace {

using enginetest::pack;
using Sent = engine::MemoryMidiSystem::Sent;
using relaytest::LoggingMidiSystem;
using Events = std::vector<std::string>;

// Opens the input, which is there.
void openInput(engine::NoteRelayEngine& relay) {
    // Success shows as an empty list, since OpenMidiIn appends an event when a device cannot be
    // had. The helper uses EXPECT rather than ASSERT, so a failed open prints the engine's own
    // text and the calling test still runs on.
    std::vector<engine::DeviceEvent> events;
    relay.OpenMidiIn(events);
    EXPECT_TRUE(events.empty()) << engine::deviceEventsText(events);
}

// The engine talks to the logging wrapper, which passes its calls to the memory system, so a test
// can check the order of opens and closes in `midi` and the resulting MIDI traffic in `memory`.
struct Rig {
    explicit Rig(int outputs = 8, int inputs = 1) : memory(outputs, inputs) {}
    // Slots count from 1 and the array from 0, so {1, 2, 9, 4} gives slot 3 device 9. This sets
    // numbers without names; a test that needs a device found by name sets the names itself.
    void setOutputs(const std::array<int32_t, engine::kSlotCount>& ids) {
        for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
            relay.MidiOutDeviceId(slot) = ids[static_cast<size_t>(slot - 1)];
        }
    }
    std::array<bool, engine::kSlotCount> active() {
        std::array<bool, engine::kSlotCount> open{};
        for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
            open[static_cast<size_t>(slot - 1)] = relay.MidiOutputPort(slot).Active();
        }
        return open;
    }
    engine::MemoryMidiSystem memory;
    LoggingMidiSystem midi{memory};
    // Declared last because it holds on to `midi`, which in turn refers to `memory`. Members are
    // destroyed in reverse order, so the engine goes first, while both are still there for it to
    // close devices on.
    engine::NoteRelayEngine relay{midi};
};

TEST(OpenDevs, OpensTheInputThenSlotsOneToFourEachOnItsOwn) {
    struct Row {
        const char* why;
        std::array<int32_t, 4> outputs;
        std::set<int> unopenable;
        Events opened;  // what OpenDevs opens, in order
        std::string report;
        std::array<bool, 4> active;
        Events closed;  // what CloseDevs then closes, in order
    };
    // Rig has outputs 0 to 7, so 8 and 9 name no device and leave no open event at all, while a
    // device that is present but refuses logs a "failed" one. Sharing shows in the closes: with
    // {2, -1, 2, -1}, closing slot 1 leaves device 2 open for slot 3, and slot 3's close ends it
    // before slot 4's ends -1.
    const Row rows[] = {
        {"all four open, input first",
         {1, 2, 3, 4},
         {},
         {"open in 0", "open out 1", "open out 2", "open out 3", "open out 4"},
         "",
         {true, true, true, true},
         {"close in 0", "close out 1", "close out 2", "close out 3", "close out 4"}},
        {"slots naming one device open it once and close it with the last of them",
         {2, -1, 2, -1},
         {},
         {"open in 0", "open out 2", "open out -1"},
         "",
         {true, true, true, true},
         {"close in 0", "close out 2", "close out -1"}},
        {"slot 3 names no device: it alone stays closed",
         {1, 2, 9, 4},
         {},
         {"open in 0", "open out 1", "open out 2", "open out 4"},
         "Output 3: device 9 is not available",
         {true, true, false, true},
         {"close in 0", "close out 1", "close out 2", "close out 4"}},
        {"slot 1 cannot be opened: the others open",
         {1, 2, 3, 4},
         {1},
         {"open in 0", "open out 1 failed", "open out 2", "open out 3", "open out 4"},
         "Output 1: \"Memory Out 1\" cannot be opened",
         {false, true, true, true},
         {"close in 0", "close out 2", "close out 3", "close out 4"}},
        {"the virtual output cannot be opened on slot 2; slots 3 and 4 share slot 1's",
         {0, -1, 0, 0},
         {-1},
         {"open in 0", "open out 0", "open out -1 failed"},
         "Output 2: \"Memory default output\" cannot be opened",
         {true, false, true, true},
         {"close in 0", "close out 0"}},
        {"two slots fail, both are reported; -2 is not used and never reported",
         {7, 8, -2, 9},
         {},
         {"open in 0", "open out 7"},
         "Output 2: device 8 is not available\nOutput 4: device 9 is not available",
         {true, false, false, false},
         {"close in 0", "close out 7"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Built anew for each row, so that no unopenable device, open slot or logged event carries
        // over to the next one.
        Rig rig;
        // Has to come before OpenDevs, since the refusal is met while the slots are being opened.
        for (int d : row.unopenable) rig.memory.setUnopenable(d);
        rig.setOutputs(row.outputs);
        EXPECT_EQ(engine::deviceEventsText(rig.relay.OpenDevs()), row.report);
        EXPECT_EQ(rig.midi.events(), row.opened);
        EXPECT_EQ(rig.active(), row.active);
        EXPECT_TRUE(rig.relay.midiInOpen());
        EXPECT_EQ(rig.relay.openMidiInNumber(), 0);

        // Drops the opens, so that the comparison below sees just what CloseDevs does.
        rig.midi.clearEvents();
        rig.relay.CloseDevs();
        EXPECT_EQ(rig.midi.events(), row.closed);
        EXPECT_EQ(rig.active(), (std::array<bool, 4>{}));
        EXPECT_FALSE(rig.relay.midiInOpen());

        rig.midi.clearEvents();
        rig.relay.CloseDevs();
        EXPECT_EQ(rig.midi.events(), Events{}) << "closing what is closed does nothing";
    }
}

TEST(OpenDevs, TheClockRunsWithWhatOpenedAndTheOtherSlotsPlay) {
    // One synth of four is off: the other three still get their notes.
    Rig rig;
    // The numbers are set while Memory Out 1 is still listed. Its removal then moves the later
    // devices down by one: number 1 now means Memory Out 2, so slot 1 would play on slot 2's synth
    // if the number were trusted over the name.
    rig.setOutputs({1, 2, 3, 4});
    rig.memory.removeOutput("Memory Out 1");  // device numbers 1.. now name Out 2..
    rig.relay.MidiOutDeviceName1 = "Memory Out 1";
    rig.relay.MidiOutDeviceName2 = "Memory Out 2";
    rig.relay.MidiOutDeviceName3 = "Memory Out 3";
    rig.relay.MidiOutDeviceName4 = "Memory Out 4";
    maps::MapTable map;
    for (int port = 1; port <= 4; ++port) {
        // One note per slot: note 61 goes to slot 1, 62 to slot 2 and so on, each on channel 1
        // with no delay, so a note in the log tells which slot sent it.
        enginetest::setEntry(map, 0, 60 + port, {60 + port, 1, port, 100, 0, -1, -1, -1});
    }
    rig.relay.publishMap(map);
    EXPECT_EQ(engine::deviceEventsText(rig.relay.procStartTimer()),
              "Output 1: \"Memory Out 1\" is not available");
    EXPECT_TRUE(rig.relay.ClockRunning());
    EXPECT_EQ(rig.active(), (std::array<bool, 4>{false, true, true, true}));
    EXPECT_TRUE(rig.relay.deviceMissing(1));
    EXPECT_FALSE(rig.relay.deviceMissing(2));
    // The numbers follow the names to where they stand now.
    EXPECT_EQ(rig.relay.MidiOutDeviceId2, 1);
    EXPECT_EQ(rig.relay.MidiOutDeviceId4, 3);
    EXPECT_EQ(rig.relay.MidiOutDeviceId1, 1) << "a missing device keeps its number";
    // All four injections succeed because the input is open; a closed slot loses its note further
    // on, at the output.
    for (int port = 1; port <= 4; ++port) {
        EXPECT_TRUE(rig.memory.inject(0, pack(0x90, 60 + port, 100)));
    }
    // Note 61 is absent because slot 1 stayed closed. The first field is the id a device was
    // created with, not its present number: slot 2 now has number 1, yet its note is logged on
    // device 2.
    EXPECT_EQ(rig.memory.sent(), (std::vector<enginetest::Sent>{
                                     {2, 0x90, 62, 100}, {3, 0x90, 63, 100}, {4, 0x90, 64, 100}}));
    rig.relay.procStopTimer();
}

TEST(OpenDevs, ANameWinsOverTheNumberAndIsNeverReroutedToTheOldNumber) {
    struct Row {
        const char* why;
        int32_t number;
        std::string name;
        std::vector<std::string> order;  // the output list at the start
        int32_t numberAfter;
        std::string nameAfter;
        // An id stays with its device, while a number is a position in `order`. In the first row
        // Memory Out 2 stands first, so its number becomes 0 while its id remains 2.
        int openedId;  // the id of the device slot 1 opened; -9: none
        std::string report;
    };
    // In the missing-name row number 0 does name a present device, which is what makes it a test
    // of rerouting: opening by number would succeed there and send the notes to the wrong synth.
    const Row rows[] = {
        {"a remembered name found at another number",
         2,
         "Memory Out 2",
         {"Memory Out 2", "Memory Out 0", "Memory Out 1"},
         0,
         "Memory Out 2",
         2,
         ""},
        {"the name moved: the number is updated",
         0,
         "Memory Out 2",
         {"Memory Out 0", "Memory Out 1", "Memory Out 2"},
         2,
         "Memory Out 2",
         2,
         ""},
        {"a remembered name missing: closed and reported, never device 0",
         0,
         "Synth A",
         {"Memory Out 0", "Memory Out 1"},
         0,
         "Synth A",
         -9,
         "Output 1: \"Synth A\" is not available"},
        {"a file from before names no device: the number, whose name is learnt",
         1,
         "",
         {"Memory Out 0", "Memory Out 1"},
         1,
         "Memory Out 1",
         1,
         ""},
        {"the virtual output needs no name", -1, "", {"Memory Out 0"}, -1, "", -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        engine::MemoryMidiSystem memory(3, 1);
        memory.setOutputOrder(row.order);
        engine::NoteRelayEngine relay(memory);
        relay.MidiOutDeviceId1 = row.number;
        relay.MidiOutDeviceName1 = row.name;
        // With the other slots unused, the report and the open devices can come from slot 1 alone.
        for (int slot = 2; slot <= engine::kSlotCount; ++slot)
            relay.MidiOutDeviceId(slot) = engine::kOutputNotUsed;
        EXPECT_EQ(engine::deviceEventsText(relay.OpenDevs()), row.report);
        EXPECT_EQ(relay.MidiOutDeviceId1, row.numberAfter);
        EXPECT_EQ(relay.MidiOutDeviceName1, row.nameAfter);
        EXPECT_EQ(relay.MidiOutputPort(1).Active(), row.openedId != -9);
        // Checks the other devices too, the virtual output -1 included, so opening a wrong device
        // next to the right one would fail as well. With -9 no id matches and all four must be
        // closed.
        for (int id : {-1, 0, 1, 2}) EXPECT_EQ(memory.isOpen(id), id == row.openedId) << id;
        // Skips the virtual output as well as the row that opens nothing; the client name is
        // checked for listed devices.
        if (row.openedId >= 0) {
            EXPECT_EQ(memory.clientOf(row.openedId), "NoteRelay Out 1");
        }
        relay.CloseDevs();
    }
}

// Number and name disagree at first: number 0 with the name of input 1. The name decides, so the
// number is corrected to 1 and messages on input 0 reach nobody.
TEST(OpenDevs, TheInputIsOpenedByNameAndReportedWhenMissing) {
    engine::MemoryMidiSystem memory(1, 2);
    engine::NoteRelayEngine relay(memory);
    relay.MidiInDeviceId = 0;
    relay.MidiInDeviceName = "Memory In 1";
    relay.MidiOutDeviceId1 = 0;
    for (int slot = 2; slot <= engine::kSlotCount; ++slot)
        relay.MidiOutDeviceId(slot) = engine::kOutputNotUsed;
    EXPECT_EQ(engine::deviceEventsText(relay.OpenDevs()), "");
    EXPECT_EQ(relay.MidiInDeviceId, 1);
    EXPECT_EQ(memory.inputClientOf(1), "NoteRelay In");
    EXPECT_FALSE(memory.inject(0, pack(0xE0, 0, 64)));
    EXPECT_TRUE(memory.inject(1, pack(0xE0, 0, 64)));
    relay.CloseDevs();

    // Removed while everything is closed, so the loss is found by the next OpenDevs and not by a
    // poll of open devices.
    memory.removeInput("Memory In 1");
    EXPECT_EQ(engine::deviceEventsText(relay.OpenDevs()),
              "Input: \"Memory In 1\" is not available");
    EXPECT_FALSE(relay.midiInOpen());
    // Index 0 stands for the input here; 1 to 4 are the output slots.
    EXPECT_TRUE(relay.deviceMissing(0));
    EXPECT_TRUE(relay.MidiOutputPort(1).Active()) << "a missing input keeps no output closed";
    relay.CloseDevs();
}

// A keyboard that goes away, or is changed for another, leaves nothing sounding: each
// held note gets its note-off the way its note went (with its delay), each pedal down
// its release where it went down; a close of every device forgets them instead (the
// slots switch off what they hold).
TEST(InputGoesAway, WhatItHeldIsReleasedTheWayItWent) {
    // The first two cases lose the input while the slots stay open, so the engine sends the
    // releases along the notes' own paths. In the third the slots close too and switch off what
    // they hold themselves, without any delay.
    enum class How { lost, changed, closedWithTheSlots };
    for (How how : {How::lost, How::changed, How::closedWithTheSlots}) {
        SCOPED_TRACE(static_cast<int>(how));
        engine::MemoryMidiSystem memory(2, 2);
        engine::NoteRelayEngine relay(memory);
        maps::MapTable map;
        enginetest::setEntry(map, 0, 60, {72, 3, 1, 100, 0, -1, -1, 0});   // slot 1, at once
        enginetest::setEntry(map, 0, 62, {62, 1, 2, 100, 20, -1, -1, 0});  // slot 2, 20 ms
        relay.publishMap(map);
        relay.MidiInDeviceId = 0;
        relay.MidiInDeviceName = "Memory In 0";
        relay.MidiOutDeviceId1 = 0;
        relay.MidiOutDeviceId2 = 1;
        relay.MidiOutDeviceId3 = engine::kOutputNotUsed;
        relay.MidiOutDeviceId4 = engine::kOutputNotUsed;
        // Has to be on before the input goes away, as the releases are checked through the monitor
        // ring as well as through the sent messages.
        relay.traffic().setMonitoring(true);
        ASSERT_EQ(engine::deviceEventsText(relay.OpenDevs()), "");
        // The clock is not started, so the counter can be set and moved by hand, which makes the
        // tick numbers below exact.
        relay.setTickCount(100);
        ASSERT_TRUE(memory.inject(0, pack(0x90, 60, 100)));
        ASSERT_TRUE(memory.inject(0, pack(0x90, 62, 100)));
        ASSERT_TRUE(memory.inject(0, pack(0xB0, 64, 127)));
        ASSERT_TRUE(memory.inject(0, pack(0x90, 64, 100)));  // no entry: nothing to release
        // Takes the counter from 100 to 130, past 120 where the delayed note 62 falls due. Both
        // notes are then sounding when the input goes away, and none is still waiting in the
        // queue.
        for (int i = 0; i < 30; ++i) relay.ClockTick();
        memory.clearSent();
        engine::MonitorRecord r;
        // Empties the ring of the records made so far, so that the first line read later is the
        // first release.
        while (relay.traffic().ring().pop(r)) {
        }

        if (how == How::lost) {
            memory.removeInput("Memory In 0");
            // No message tells the engine of the loss; the poll finds it and sends the releases.
            // The report counts what was held on the keyboard: one pedal, although its release
            // goes out on two slots, and not note 64, which has no entry.
            const std::vector<engine::DeviceEvent> events = relay.pollDevices();
            EXPECT_EQ(engine::deviceEventsText(events),
                      "Input: \"Memory In 0\" is not available: 2 held notes and 1 pedal released");
        } else if (how == How::changed) {
            relay.MidiInDeviceName = "Memory In 1";
            openInput(relay);
            // The new input shares the same map, so this note-off is mapped like any other and
            // sends a second, harmless note-off for note 72.
            EXPECT_TRUE(memory.inject(1, pack(0x80, 60, 0)))
                << "the new keyboard plays; the old one's notes are released already";
        } else {
            relay.CloseDevs();
            EXPECT_FALSE(relay.midiInOpen());
        }
        // Takes the counter from 130 to 160. The note-off of 62 keeps its 20 ms delay and falls
        // due at 150, so without these ticks it would still be queued.
        for (int i = 0; i < 30; ++i) relay.ClockTick();
        const std::vector<Sent> sent = memory.sent();
        if (how == How::closedWithTheSlots) {
            // The slots' own switch-off: each note once, and the pedal back to 0.
            EXPECT_EQ(sent,
                      (std::vector<Sent>{
                          {0, 0x82, 72, 0}, {0, 0xB2, 64, 0}, {1, 0x80, 62, 0}, {1, 0xB0, 64, 0}}));
            continue;
        }
        // The pedal went down where channel 1's notes go: slot 1 channel 3, slot 2 channel 1.
        std::vector<Sent> expected{
            {0, 0x82, 72, 0}, {0, 0xB2, 64, 0}, {1, 0xB0, 64, 0}, {1, 0x80, 62, 0}};
        // The new keyboard's note-off has no delay and goes out at 130, after the three immediate
        // releases but before the delayed note-off of 62, hence position 3.
        if (how == How::changed) expected.insert(expected.begin() + 3, {0, 0x82, 72, 0});
        EXPECT_EQ(sent, expected);
        std::vector<std::string> lines;
        while (relay.traffic().ring().pop(r)) lines.push_back(engine::monitorLine(r));
        // Stops here when there are too few lines, before they are indexed. It is a lower bound
        // because the changed keyboard adds a record of its own.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "      130  Out 1 released Ch 3  Note Off C5 (72) vel 0");
        EXPECT_EQ(lines[1], "      130  Out 1 released Ch 3  Control 64 = 0");
        relay.CloseDevs();
    }
}

TEST(MalformedInput, IsDroppedNeverPaddedAndCountedAsTrouble) {
    engine::MemoryMidiSystem memory(1, 1);
    engine::NoteRelayEngine relay(memory);
    relay.MidiInDeviceId = 0;
    relay.MidiOutDeviceId1 = 0;
    for (int slot = 2; slot <= engine::kSlotCount; ++slot)
        relay.MidiOutDeviceId(slot) = engine::kOutputNotUsed;
    ASSERT_EQ(engine::deviceEventsText(relay.OpenDevs()), "");
    ASSERT_TRUE(memory.injectBytes(0, {0xB0, 0x07}));  // would be volume 0 if padded
    ASSERT_TRUE(memory.injectBytes(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01}));  // no F7
    ASSERT_TRUE(memory.injectBytes(0, {0xB0, 0x07, 0x64}));
    EXPECT_EQ(memory.sent(), (std::vector<Sent>{{0, 0xB0, 0x07, 0x64}}))
        << "the controller after the unended sysex still arrives";
    // The count is 1 after two incomplete injections, so the short controller and the unended
    // sysex do not add one each.
    EXPECT_EQ(relay.troubleCounts().malformedDropped, 1u);
    relay.CloseDevs();
    EXPECT_EQ(relay.troubleCounts().malformedDropped, 1u) << "kept once the input is closed";
    EXPECT_EQ(engine::troubleText(relay.troubleCounts()),
              "1 malformed message dropped at the input");
}

// Rig has one input, number 0, so 1, 21 and 1000 name nothing and are reported, while -1 means no
// input is wanted. In all four cases the clock and the outputs must start regardless.
TEST(OpenDevs, AnInputNumberThatNamesNoDeviceIsReportedAndNotUsedIsNot) {
    for (int32_t input : {-1, 1, 21, 1000}) {
        SCOPED_TRACE("input " + std::to_string(input));
        Rig rig;
        rig.relay.MidiInDeviceId = input;
        rig.setOutputs({0, 1, 2, 3});
        EXPECT_EQ(engine::deviceEventsText(rig.relay.procStartTimer()),
                  input < 0 ? "" : "Input: device " + std::to_string(input) + " is not available");
        EXPECT_TRUE(rig.relay.ClockRunning());
        EXPECT_FALSE(rig.relay.midiInOpen());
        EXPECT_EQ(rig.active(), (std::array<bool, 4>{true, true, true, true}));
        // No "open in" entry of any kind: an unknown number is turned down before an open is
        // tried.
        EXPECT_EQ(rig.midi.events(),
                  (Events{"open out 0", "open out 1", "open out 2", "open out 3"}));
        EXPECT_FALSE(rig.memory.inject(0, pack(0xE0, 0, 64))) << "nothing listens";
        rig.relay.procStopTimer();
        EXPECT_TRUE(rig.memory.sent().empty());
    }
}

TEST(CloseMidiIn, ClosesTheInputByTheNumberItWasOpenedWith) {
    Rig rig(8, 2);
    rig.relay.MidiInDeviceId = 1;
    openInput(rig.relay);
    rig.relay.MidiInDeviceId = 0;  // the device dialog changed it meanwhile
    // Changed together with the number because a name wins over a number when the input is opened.
    rig.relay.MidiInDeviceName = "Memory In 0";
    rig.relay.CloseMidiIn();
    EXPECT_EQ(rig.midi.events(), (Events{"open in 1", "close in 1"}));
    EXPECT_FALSE(rig.memory.inject(1, pack(0xE0, 0, 64)));
    openInput(rig.relay);
    EXPECT_EQ(rig.relay.openMidiInNumber(), 0) << "the next open takes the new number";
}

TEST(CloseMidiIn, NoCallbackRunsAfterItReturns) {
    // On the heap: ThreadSanitizer forgets a mutex when its memory is freed, not when
    // a stack frame ends, and would take the next test's mutexes at the same stack
    // addresses for these (and report lock orders that no run has).
    const auto owned = std::make_unique<Rig>();
    Rig& rig = *owned;
    // Opens slot 1 directly, without OpenDevs, so the output stays open when the input closes and
    // a late message would show in the log.
    rig.relay.MidiOutputPort(1).setActive(true);  // device 0
    rig.memory.reserveRecords(1 << 20);
    openInput(rig.relay);

    // Every delivered pitch bend is one send through slot 1.
    std::atomic<bool> closed{false};
    std::atomic<int> delivered{0};
    std::atomic<int> afterClose{0};
    std::thread input([&] {
        // Keeps sending until the close has been seen and 2000 further attempts have been made, so
        // a late callback has many chances to show up.
        for (int i = 0; !closed.load() || afterClose.load() < 2000; ++i) {
            // Read before the injection on purpose. A message already under way when the flag is
            // set may rightly be delivered; one that starts after the flag was seen may not.
            const bool seenClosed = closed.load();
            // Spreads the counter over the two 7-bit data bytes: i = 300 gives 44 and 2, as 2 *
            // 128 + 44 = 300.
            if (rig.memory.inject(0, pack(0xE0, i & 0x7F, (i >> 7) & 0x7F))) {
                delivered.fetch_add(1);
                if (seenClosed) ADD_FAILURE() << "a callback ran after CloseMidiIn returned";
            }
            if (seenClosed) afterClose.fetch_add(1);
        }
    });
    // Makes sure the input thread is in full flow, so that the close below competes with running
    // callbacks.
    ASSERT_TRUE(relaytest::waitFor([&] { return delivered.load() >= 500; }));
    rig.relay.CloseMidiIn();
    // Taken before the flag is set, while the other thread is still injecting. A message that
    // slips through between the close and the flag would therefore make the later count differ.
    const size_t sentAtClose = rig.memory.sent().size();
    closed.store(true);
    input.join();

    EXPECT_EQ(rig.memory.sent().size(), sentAtClose) << "nothing reached a slot after the close";
    // Compared after the join, because the thread raises `delivered` after inject returns: at the
    // moment of the close the last delivery may be logged but not yet counted.
    EXPECT_EQ(sentAtClose, static_cast<size_t>(delivered.load()))
        << "every message delivered before the close was mapped once";
}

}  // namespace
