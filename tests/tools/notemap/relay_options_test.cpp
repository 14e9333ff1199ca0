// `notemap relay`'s command line read into options, and devices looked up by name.

#include "tools/notemap/relay_options.h"

#include <gtest/gtest.h>

namespace {

using notemap::Args;
using notemap::parseRelayArgs;
using notemap::RelayOptions;

// Compared in full below, so a change to the program's usage text needs the same change here.
const std::string kUsage =
    "usage: notemap relay MAPFILE [--in DEVICE] [--out A,B,C,D] [--set FILE[,FILE...] "
    "--switch-channel N [--program K]] [--controllers follow|slot1] [--verbose] (a device is a "
    "number or a name)";

TEST(RelayOptions, DefaultsAreInputZeroAndTheVirtualOutputOnEverySlot) {
    RelayOptions o;
    // parseRelayArgs() returns the error text, and an empty one means success.
    ASSERT_EQ(parseRelayArgs({"song"}, o), "");
    EXPECT_EQ(o.mapName, "song");
    // Devices stay text at this stage, even numbers, because a name is allowed in the same place;
    // resolveDevice() turns them into numbers.
    EXPECT_EQ(o.input, "0");
    EXPECT_EQ(o.outputs, (std::vector<std::string>{"-1", "-1", "-1", "-1"}));
    EXPECT_FALSE(o.verbose);
    EXPECT_FALSE(o.mapSet.set);
    EXPECT_EQ(o.mapSet.list.program, 0) << "the set starts with its first entry with a map";
    EXPECT_EQ(o.controllers, engine::ChannelMessages::followNotes);
}

TEST(RelayOptions, EveryOptionIsTakenInAnyOrder) {
    RelayOptions o;
    ASSERT_EQ(parseRelayArgs(
                  {"--verbose", "--out", "synth,2", "--program", "2", "song.map", "--in", "keys",
                   "--set", "a,,c", "--switch-channel", "16", "--controllers", "slot1"},
                  o),
              "");
    EXPECT_EQ(o.mapName, "song.map");
    EXPECT_EQ(o.input, "keys");
    // Two values fill the first two of four slots, and a name and a number can be mixed.
    EXPECT_EQ(o.outputs, (std::vector<std::string>{"synth", "2", "-1", "-1"}))
        << "slots not named keep the virtual output";
    EXPECT_TRUE(o.verbose);
    EXPECT_TRUE(o.mapSet.set);
    // The empty entry is kept, so c stays at index 2 instead of moving up to 1.
    EXPECT_EQ(o.mapSet.list.files, (std::vector<std::string>{"a", "", "c"}));
    // The channel is kept as typed, 1 to 16, not counted from 0.
    EXPECT_EQ(o.mapSet.list.switchChannel, 16);
    EXPECT_EQ(o.mapSet.list.program, 2);
    EXPECT_EQ(o.controllers, engine::ChannelMessages::toSlot1);
}

// The dash would otherwise look like the start of an option.
TEST(RelayOptions, ADashAloneIsAMapName) {
    RelayOptions o;
    EXPECT_EQ(parseRelayArgs({"-"}, o), "");
    EXPECT_EQ(o.mapName, "-");
}

struct ErrorRow {
    Args args;
    // The complete text expected, not a part of it.
    std::string error;
};

TEST(RelayOptions, BadCommandLinesSayWhatIsWrong) {
    // Errors in the command line's form mostly give the usage text, with a reason in brackets
    // where there is one; a bad value gives a line of its own starting with "relay:". The value -1
    // after --program is read as its value and not as an option, and 1x shows that digits followed
    // by other characters are refused.
    const ErrorRow rows[] = {
        {{}, kUsage},
        {{"song", "extra"}, kUsage},
        {{"song", "--out"}, kUsage + " (--out needs a value)"},
        {{"song", "--in"}, kUsage + " (--in needs a value)"},
        {{"song", "--loud"}, kUsage + " (unknown option --loud)"},
        {{"song", "--out", "1,2,3,4,5"},
         "relay: --out 1,2,3,4,5: expected one to four devices A,B,C,D"},
        {{"song", "--set", "a,b"}, "relay: --set needs --switch-channel N (1-16)"},
        {{"song", "--switch-channel", "17", "--set", "a"},
         "relay: --switch-channel 17: expected a channel 1-16"},
        {{"song", "--set", "a", "--switch-channel", "1", "--program", "128"},
         "relay: --program 128: expected a program 0-127"},
        {{"song", "--set", "a", "--switch-channel", "1", "--program", "-1"},
         "relay: --program -1: expected a program 0-127"},
        {{"song", "--set", "a", "--switch-channel", "1", "--program", "1x"},
         "relay: --program 1x: expected a program 0-127"},
        {{"song", "--set", "a", "--switch-channel", "1", "--program"},
         "relay: --program needs a value"},
        {{"song", "--program", "1"}, "relay: --program needs --set FILE[,FILE...]"},
        {{"--verbose"}, kUsage},
        {{"song", "--controllers"}, "relay: --controllers needs a value"},
        {{"song", "--controllers", "slot2"},
         "relay: --controllers slot2: expected follow or slot1"},
    };
    for (const ErrorRow& row : rows) {
        // Fresh options for each row, so that nothing set by one command line can affect the next.
        RelayOptions o;
        std::string words;
        // Rebuilds the command line to name the failing row.
        for (const std::string& a : row.args) words += " " + a;
        EXPECT_EQ(parseRelayArgs(row.args, o), row.error) << "relay" << words;
    }
}

struct DeviceRow {
    std::string given;
    // The expected index into the list of names, or the number given.
    int32_t number;    // -99: an error
    std::string name;  // or the error's text
    const char* why;
};

TEST(ResolveDevice, NumbersNamesAndPartsOfNames) {
    // Two names start with "synth" when case is ignored, but only one has a colon right after it,
    // so "synth:" fits index 2 alone. "rx" fits both 0 and 1 and is therefore an error.
    const std::vector<std::string> names = {"rxA:in", "rxB:in", "Synth:midi_in", "synth2:in"};
    const DeviceRow rows[] = {
        {"2", 2, "", "a number is taken as it is, without a name"},
        {"7", 7, "", "a number past the list is left for opening to report"},
        {"-1", -1, "", "the virtual output"},
        {"rxB:in", 1, "rxB:in", "the exact name"},
        {"RXA", 0, "rxA:in", "a part of one name, in any letter case"},
        {"synth:", 2, "Synth:midi_in", "a part that only one name holds"},
        {"rx", -99, "relay: \"rx\" names 2 output devices:\n  0  rxA:in\n  1  rxB:in",
         "a part of several names lists those"},
        {"piano", -99,
         "relay: \"piano\" names no output device; the output devices are:\n  0  rxA:in\n"
         "  1  rxB:in\n  2  Synth:midi_in\n  3  synth2:in",
         "no fit lists them all"},
    };
    for (const DeviceRow& row : rows) {
        // Start values that no row expects, so a success that leaves either one unset fails. For a
        // plain number the old name has to be cleared to an empty one.
        int32_t number = -50;
        std::string name = "old";
        const std::string error = notemap::resolveDevice(row.given, names, "output", number, name);
        if (row.number == -99) {
            // After an error only the text is checked; what number and name then hold is left
            // open.
            EXPECT_EQ(error, row.name) << row.why;
        } else {
            EXPECT_EQ(error, "") << row.why;
            EXPECT_EQ(number, row.number) << row.why;
            EXPECT_EQ(name, row.name) << row.why;
        }
    }
}

TEST(ResolveDevice, AnEmptyListSaysSo) {
    int32_t number = 0;
    std::string name;
    // The word passed as the kind of device appears twice in the message, and an empty list ends
    // it with "(none)" on the same line.
    EXPECT_EQ(notemap::resolveDevice("keys", {}, "input", number, name),
              "relay: \"keys\" names no input device; the input devices are: (none)");
}

}  // namespace
