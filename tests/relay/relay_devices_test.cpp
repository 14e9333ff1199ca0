// The engine's devices: the order in which OpenDevs and CloseDevs open and close
// them, what happens when an output cannot be opened or an input number names no
// device, and the input falling silent when it is closed.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "relay/engine/engine.h"
#include "relay/engine/memory_midi_system.h"
#include "tests/relay/relay_test_util.h"

namespace {

using enginetest::pack;
using relaytest::LoggingMidiSystem;
using Events = std::vector<std::string>;

// Slots take numbers from 1 to 4, output devices from 0 to outputs - 1, with -1 for the default
// output. With the values given here, output 9 and input 1 do not exist.
struct Rig {
    explicit Rig(int outputs = 8, int inputs = 1) : memory(outputs, inputs) {}
    void setOutputs(const std::array<int32_t, 4>& ids) {
        relay.MidiOutDeviceId1 = ids[0];
        relay.MidiOutDeviceId2 = ids[1];
        relay.MidiOutDeviceId3 = ids[2];
        relay.MidiOutDeviceId4 = ids[3];
    }
    std::array<bool, 4> active() {
        return {relay.MidiOutputPort(1).Active(), relay.MidiOutputPort(2).Active(),
                relay.MidiOutputPort(3).Active(), relay.MidiOutputPort(4).Active()};
    }
    // The order of these members matters: midi records the calls it passes to memory, and relay
    // works through midi. They are built in this order and destroyed in reverse, so the engine
    // goes before the devices it uses.
    engine::MemoryMidiSystem memory;
    LoggingMidiSystem midi{memory};
    engine::NoteRelayEngine relay{midi};
};

TEST(OpenDevs, OpensTheInputThenSlotsOneToFourAndStopsAtAnOutputThatCannotBeOpened) {
    struct Row {
        const char* why;
        std::array<int32_t, 4> outputs;
        std::set<int> unopenable;
        Events opened;  // what OpenDevs opens, in order
        bool raises;
        std::array<bool, 4> active;
        Events closed;  // what CloseDevs then closes, in order
    };
    // In the second row slots 1 and 3 share device 2, and slots 2 and 4 share -1. Opening slots 3
    // and 4 adds no event. When the slots close in turn, slot 1 leaves device 2 open for slot 3,
    // and slot 2 leaves -1 open for slot 4, so both closes come only at slots 3 and 4.
    const Row rows[] = {
        {"all four open, input first",
         {1, 2, 3, 4},
         {},
         {"open in 0", "open out 1", "open out 2", "open out 3", "open out 4"},
         false,
         {true, true, true, true},
         {"close in 0", "close out 1", "close out 2", "close out 3", "close out 4"}},
        {"slots naming one device open it once and close it with the last of them",
         {2, -1, 2, -1},
         {},
         {"open in 0", "open out 2", "open out -1"},
         false,
         {true, true, true, true},
         {"close in 0", "close out 2", "close out -1"}},
        {"slot 3 names no device: slots 3 and 4 stay closed, the input and slots 1-2 open",
         {1, 2, 9, 4},
         {},
         {"open in 0", "open out 1", "open out 2", "open out 9 failed"},
         true,
         {true, true, false, false},
         {"close in 0", "close out 1", "close out 2"}},
        {"slot 1 cannot be opened: only the input is open",
         {1, 2, 3, 4},
         {1},
         {"open in 0", "open out 1 failed"},
         true,
         {false, false, false, false},
         {"close in 0"}},
        {"the default output cannot be opened on slot 2",
         {0, -1, 0, 0},
         {-1},
         {"open in 0", "open out 0", "open out -1 failed"},
         true,
         {true, false, false, false},
         {"close in 0", "close out 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Rig rig;
        for (int d : row.unopenable) rig.memory.setUnopenable(d);
        rig.setOutputs(row.outputs);
        bool raised = false;
        try {
            rig.relay.OpenDevs();
        } catch (const engine::EMidiOutputPort& e) {
            raised = true;
            EXPECT_STREQ(e.what(), "Unable to open port");
        }
        EXPECT_EQ(raised, row.raises);
        EXPECT_EQ(rig.midi.events(), row.opened);
        EXPECT_EQ(rig.active(), row.active);
        // Holds for rows that raise as well: OpenDevs opens the input first and does not undo it
        // when an output fails, so CloseDevs still has to be called.
        EXPECT_TRUE(rig.relay.midiInOpen());
        EXPECT_EQ(rig.relay.openMidiInNumber(), 0);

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

TEST(OpenDevs, AStartAfterOneThatFailedClosesTheInputLeftOpenFirst) {
    Rig rig;
    rig.setOutputs({1, 2, 3, 4});
    rig.memory.setUnopenable(2);
    // Device 2 belongs to slot 2, so the attempt ends with the input and slot 1 open. The second
    // start has to cope with both.
    EXPECT_THROW(rig.relay.procStartTimer(), engine::EMidiOutputPort);
    EXPECT_FALSE(rig.relay.ClockRunning()) << "a start that failed starts no clock";
    EXPECT_TRUE(rig.relay.midiInOpen());

    rig.memory.setUnopenable(2, false);
    rig.midi.clearEvents();
    rig.relay.procStartTimer();
    EXPECT_TRUE(rig.relay.ClockRunning());
    // Slot 1 stayed open from the first attempt and is not opened again.
    EXPECT_EQ(rig.midi.events(),
              (Events{"close in 0", "open in 0", "open out 2", "open out 3", "open out 4"}));

    // The input works: a pitch bend passes to slot 1.
    EXPECT_TRUE(rig.memory.inject(0, pack(0xE3, 0, 64)));
    EXPECT_EQ(rig.memory.sent(), (std::vector<enginetest::Sent>{{1, 0xE3, 0, 64}}));
    rig.relay.procStopTimer();
    EXPECT_FALSE(rig.relay.ClockRunning());
}

TEST(OpenDevs, AnInputNumberThatNamesNoDeviceIsPassedOverInSilence) {
    // The rig has one input, number 0, so 1 is the first number past it. An output number without
    // a device raises an error; for the input the start goes on and the clock runs.
    for (int32_t input : {1, -1, 21, 1000}) {
        SCOPED_TRACE("input " + std::to_string(input));
        Rig rig;
        rig.relay.MidiInDeviceId = input;
        rig.setOutputs({0, 1, 2, 3});
        EXPECT_NO_THROW(rig.relay.procStartTimer());
        EXPECT_TRUE(rig.relay.ClockRunning());
        EXPECT_FALSE(rig.relay.midiInOpen());
        EXPECT_EQ(rig.active(), (std::array<bool, 4>{true, true, true, true}));
        EXPECT_EQ(rig.midi.events(),
                  (Events{"open in " + std::to_string(input) + " failed", "open out 0",
                          "open out 1", "open out 2", "open out 3"}));
        EXPECT_FALSE(rig.memory.inject(0, pack(0xE0, 0, 64))) << "nothing listens";
        rig.relay.procStopTimer();
        EXPECT_TRUE(rig.memory.sent().empty());
    }
}

TEST(CloseMidiIn, ClosesTheInputByTheNumberItWasOpenedWith) {
    // Two inputs, so that the number can change from one device that exists to another and a close
    // by the new number would show.
    Rig rig(8, 2);
    rig.relay.MidiInDeviceId = 1;
    rig.relay.OpenMidiIn();
    rig.relay.MidiInDeviceId = 0;  // the device dialog changed it meanwhile
    rig.relay.CloseMidiIn();
    EXPECT_EQ(rig.midi.events(), (Events{"open in 1", "close in 1"}));
    EXPECT_FALSE(rig.memory.inject(1, pack(0xE0, 0, 64)));
    rig.relay.OpenMidiIn();
    EXPECT_EQ(rig.relay.openMidiInNumber(), 0) << "the next open takes the new number";
}

TEST(CloseMidiIn, NoCallbackRunsAfterItReturns) {
    Rig rig;
    rig.relay.MidiOutputPort(1).setActive(true);  // device 0
    rig.memory.reserveRecords(1 << 20);
    rig.relay.OpenMidiIn();

    // Every delivered pitch bend is one send through slot 1.
    std::atomic<bool> closed{false};
    std::atomic<int> delivered{0};
    std::atomic<int> afterClose{0};
    std::thread input([&] {
        // Runs on after the close for 2000 more tries, so that a callback let through late has a
        // chance to show.
        for (int i = 0; !closed.load() || afterClose.load() < 2000; ++i) {
            // Read before inject, not after: a message delivered just before the close could
            // otherwise find the flag set afterwards and count as late.
            const bool seenClosed = closed.load();
            // The low seven bits of i go into data 1 and the next seven into data 2: i = 300 gives
            // 44 and 2, as 2 * 128 + 44 = 300. Both stay valid data bytes.
            if (rig.memory.inject(0, pack(0xE0, i & 0x7F, (i >> 7) & 0x7F))) {
                delivered.fetch_add(1);
                if (seenClosed) ADD_FAILURE() << "a callback ran after CloseMidiIn returned";
            }
            if (seenClosed) afterClose.fetch_add(1);
        }
    });
    ASSERT_TRUE(relaytest::waitFor([&] { return delivered.load() >= 500; }));
    rig.relay.CloseMidiIn();
    // Taken before closed is set, while the thread still tries to send. Anything that reaches a
    // slot after this makes the later count larger.
    const size_t sentAtClose = rig.memory.sent().size();
    closed.store(true);
    input.join();

    EXPECT_EQ(rig.memory.sent().size(), sentAtClose) << "nothing reached a slot after the close";
    // Compared only after the join, since the thread adds to delivered after inject has returned
    // and may lag behind the close.
    EXPECT_EQ(sentAtClose, static_cast<size_t>(delivered.load()))
        << "every message delivered before the close was mapped once";
}

}  // namespace
