// The relay session: settings into the engine and back, and what each device slot shows.

#include "relay/session/relay_session.h"

#include <gtest/gtest.h>

#include "relay/midi/memory_midi_system.h"

namespace {

using noterelay::RelaySession;
using noterelay::RelaySettings;
using State = noterelay::SlotStatus::State;

// Applies one filled-in settings object, checks what reached the engine, then reads the settings
// back and compares them as a whole.
TEST(RelaySession, SettingsComeBackAsTheyWentInButNamesOfNoDevice) {
    engine::MemoryMidiSystem midi;
    RelaySession session(midi);
    RelaySettings in;
    in.midiIn = 0;
    in.midiInName = "Memory In 0";
    // Output slots 1 to 4 in order: a plain device, the virtual output, a slot not used, and
    // device 5, which has no remembered name.
    in.midiOut = {3, engine::kVirtualOutput, engine::kOutputNotUsed, 5};
    in.midiOutName = {"Memory Out 3", "stale", "stale", ""};
    in.lastUsedMapper = "/maps/song.map";
    in.mapSet.switchChannel = 16;
    // The empty entry in the middle must survive too: the list is later compared whole, gap
    // included.
    in.mapSet.files = {"/maps/a.map", "", "/maps/b.map"};
    in.mapSet.program = 2;
    in.controllersToSlot1 = true;
    session.apply(in);

    // The engine counts outputs from 1, so its output 1 is midiOut[0].
    EXPECT_EQ(session.engine().MidiOutDeviceId(1), 3);
    EXPECT_EQ(session.engine().MidiOutDeviceName(1), "Memory Out 3");
    EXPECT_EQ(session.engine().MapperFileName, "/maps/song.map");
    EXPECT_EQ(session.engine().channelMessages(), engine::ChannelMessages::toSlot1);
    EXPECT_EQ(session.mapSetList(), in.mapSet) << "listed, not chosen";
    // Applying a set with program 2 must not activate any set by itself.
    EXPECT_EQ(session.engine().activeMapSet(), nullptr);

    RelaySettings expected = in;
    // The virtual output and a slot not used keep no name.
    expected.midiOutName = {"Memory Out 3", "", "", ""};
    // Slot 4 went in without a name and must come back without one: settings() does not fill in
    // the listed name, although status() shows it.
    EXPECT_EQ(session.settings(), expected);
}

// Runs each row with a fresh MIDI system and session, so no device or clock state carries over
// between rows.
TEST(RelaySession, EachSlotShowsItsDeviceAndState) {
    struct Row {
        const char* why;
        // 0 is the input, 1 to 4 are the outputs; status() uses the same index.
        int slot;
        int32_t number;
        const char* name;
        // Whether the clock is started before the status is read.
        bool running;
        State state;
        const char* shown;
    };
    // A remembered name outweighs the number: device 3 is listed as "Memory Out 3", yet 3 with
    // "synthB:in" counts as missing.
    const Row rows[] = {
        {"an input not used shows nothing", 0, engine::kInputNotUsed, "", true, State::notUsed, ""},
        {"a slot not used shows nothing", 2, engine::kOutputNotUsed, "", true, State::notUsed, ""},
        {"an open slot by its remembered name", 1, 3, "Memory Out 3", true, State::open,
         "Memory Out 3"},
        {"an open input by name", 0, 0, "Memory In 0", true, State::open, "Memory In 0"},
        {"a number without a name takes the listed name", 1, 4, "", true, State::open,
         "Memory Out 4"},
        {"the virtual output by the system's name", 3, engine::kVirtualOutput, "", true,
         State::open, "Memory default output"},
        {"a stopped clock closes what is there", 1, 3, "Memory Out 3", false, State::closed,
         "Memory Out 3"},
        {"a name nobody lists is missing, clock or not", 1, 3, "synthB:in", false, State::missing,
         "synthB:in"},
        {"a number past the list is missing and named by number", 4, 12, "", false, State::missing,
         "device 12"},
        {"what should be open while the clock runs but is not is missing", 2, 12, "", true,
         State::missing, "device 12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        engine::MemoryMidiSystem midi;
        RelaySession session(midi);
        RelaySettings settings;
        settings.midiIn = engine::kInputNotUsed;
        // With all other slots unused, anyOpen() below depends on the row's slot alone.
        settings.midiOut.fill(engine::kOutputNotUsed);
        if (row.slot == 0) {
            settings.midiIn = row.number;
            settings.midiInName = row.name;
        } else {
            // Output slots start at 1 and the arrays at 0, so slot 4 is element 3.
            settings.midiOut[static_cast<size_t>(row.slot - 1)] = row.number;
            settings.midiOutName[static_cast<size_t>(row.slot - 1)] = row.name;
        }
        session.apply(settings);
        if (row.running) session.engine().procStartTimer();
        const noterelay::SlotStatus status = session.status()[static_cast<size_t>(row.slot)];
        EXPECT_EQ(status.state, row.state);
        EXPECT_EQ(status.name, row.shown);
        // The slot test keeps an input from being expected as virtual, whatever its number.
        EXPECT_EQ(status.isVirtual, row.number == engine::kVirtualOutput && row.slot != 0);
        EXPECT_EQ(session.anyOpen(), row.state == State::open);
        // EXPECT failures do not leave the loop body, so this stop is reached for failing rows
        // too.
        session.engine().procStopTimer();
    }
}

// Removes and re-adds an open output while the clock runs, with a poll after each change to pick
// it up.
TEST(RelaySession, ADeviceThatGoesAwayIsMissingAndNamedWhereItWas) {
    engine::MemoryMidiSystem midi;
    RelaySession session(midi);
    RelaySettings settings;
    settings.midiIn = engine::kInputNotUsed;
    settings.midiOut = {3, engine::kOutputNotUsed, engine::kOutputNotUsed, engine::kOutputNotUsed};
    settings.midiOutName[0] = "Memory Out 3";
    session.apply(settings);
    session.engine().procStartTimer();
    midi.removeOutput("Memory Out 3");
    const std::vector<engine::DeviceEvent> events = session.pollDevices();
    EXPECT_EQ(engine::deviceEventsText(events), "Output 1: \"Memory Out 3\" is not available");
    // Index 1 is output 1, since index 0 is the input.
    EXPECT_EQ(session.status()[1].state, State::missing);
    // The name is still shown although the system no longer lists the device.
    EXPECT_EQ(session.status()[1].name, "Memory Out 3");
    midi.addOutput("Memory Out 3", 0);
    EXPECT_EQ(engine::deviceEventsText(session.pollDevices()),
              "Output 1: \"Memory Out 3\" is connected again");
    // The slot is open again after the poll alone; the clock was not restarted in between.
    EXPECT_EQ(session.status()[1].state, State::open);
    session.engine().procStopTimer();
}

}  // namespace
