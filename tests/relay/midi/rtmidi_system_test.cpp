// RtMidiSystem without a MIDI system to talk to: this machine has no ALSA sequencer,
// and no JACK server answers under the name set here. Choosing and failing must be
// quiet and clean: no exception, empty lists, nullptr from every open.

#include "relay/midi/rtmidi_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using engine::MidiApiKind;
using engine::RtMidiSystem;

// Points JACK clients at a server name that no one runs, and never lets them start one.
class NoMidiSystem : public ::testing::Test {
protected:
    void SetUp() override {
        std::string server = "nr-absent-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
    }
    void TearDown() override { unsetenv("NOTERELAY_MIDI_API"); }

    static void setApi(const char* value) {
        if (value == nullptr) {
            unsetenv("NOTERELAY_MIDI_API");
        } else {
            setenv("NOTERELAY_MIDI_API", value, 1);
        }
    }
};

TEST_F(NoMidiSystem, TheVariableChoosesTheApiElseAlsaWithoutAJackServer) {
    struct Row {
        const char* variable;
        MidiApiKind expected;
        const char* why;
    };
    const Row rows[] = {
        {nullptr, MidiApiKind::alsa, "no JACK server answers"},
        {"alsa", MidiApiKind::alsa, "asked for"},
        {"jack", MidiApiKind::jack, "asked for, even without a server"},
        {"JACK", MidiApiKind::jack, "letter case does not matter"},
        {"oss", MidiApiKind::alsa, "an unknown name is ignored"},
        {"", MidiApiKind::alsa, "an empty value is ignored"},
    };
    for (const Row& row : rows) {
        setApi(row.variable);
        EXPECT_EQ(engine::chooseMidiApi(), row.expected) << row.why;
    }
}

TEST_F(NoMidiSystem, AnApiThatCannotStartGivesEmptyListsAndNoDevices) {
    struct Row {
        const char* variable;
        const char* why;
    };
    const Row rows[] = {
        {"alsa", "no ALSA sequencer on this machine"},
        {"jack", "no JACK server under this name"},
        {nullptr, "the automatic choice falls back to ALSA, which is absent"},
    };
    for (const Row& row : rows) {
        setApi(row.variable);
        RtMidiSystem system;
        EXPECT_EQ(system.api(), MidiApiKind::none) << row.why;
        EXPECT_TRUE(system.inputNames().empty()) << row.why;
        EXPECT_TRUE(system.outputNames().empty()) << row.why;
        EXPECT_EQ(system.defaultOutputName(), "NoteRelay (virtual output)") << row.why;
        EXPECT_EQ(system.openOutput(-1), nullptr) << row.why;
        EXPECT_EQ(system.openOutput(0), nullptr) << row.why;
        EXPECT_EQ(system.openInput(0, [](uint32_t) {}), nullptr) << row.why;
    }
}

TEST_F(NoMidiSystem, AnExplicitApiAlsoFailsCleanly) {
    for (MidiApiKind api : {MidiApiKind::alsa, MidiApiKind::jack, MidiApiKind::none}) {
        RtMidiSystem system(api);
        EXPECT_EQ(system.api(), MidiApiKind::none) << engine::midiApiName(api);
        EXPECT_EQ(system.openOutput(-1), nullptr) << engine::midiApiName(api);
    }
}

}  // namespace
