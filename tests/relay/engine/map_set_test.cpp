// Map sets: every map read when the set is chosen, one of them in use from then on, a
// switch by program change on the switch channel, and loads that leave the set inactive.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "maps/ini_image.h"
#include "maps/map_file.h"
#include "relay/engine/engine.h"
#include "tests/support/engine_test_util.h"

namespace fs = std::filesystem;

namespace {

using enginetest::Entry;
using enginetest::pack;
using enginetest::Sent;

// Channel 1's notes 60, 64 and 67 each to `to + note - 60`, channel 1, slot `port`.
maps::MapTable chordMap(int to, int port, int plusMs = 0) {
    maps::MapTable map;
    for (int note : {60, 64, 67}) {
        enginetest::setEntry(map, 0, note, {to + note - 60, 1, port, 100, plusMs, -1, -1, 0});
    }
    return map;
}

// chordMap as a small map file: only the eight sections of channel 1, so that a set
// reads fast.
void writeChordFile(const std::string& path, int to, int port) {
    const maps::MapTable map = chordMap(to, port);
    std::ofstream file(path, std::ios::binary);
    for (int column = 1; column <= 8; ++column) {
        file << "[" << maps::mapSectionName(column, 0) << "]\r\n";
        for (int note : {60, 64, 67}) file << note << "=" << map.get(column, 0, note) << "\r\n";
    }
}

class MapSets : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("engine_map_set_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        enginetest::openSlotsOnOwnDevices(relay);
        // The set: entry 0 "low" (notes as they are, slot 1), entry 1 "high" (an
        // octave up, slot 2), entry 2 none, entry 3 "low" again.
        low_ = (dir_ / "low.map").string();
        high_ = (dir_ / "high.map").string();
        writeChordFile(low_, 60, 1);
        writeChordFile(high_, 72, 2);
        relay.publishMap(chordMap(60, 1));
    }
    void TearDown() override { fs::remove_all(dir_); }

    engine::MapSetList list(int switchChannel, int program = 0) const {
        return {{low_, high_, "", low_}, switchChannel, program};
    }

    fs::path dir_;
    std::string low_, high_;
    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay{midi};
};

TEST_F(MapSets, AProgramChangeOnTheSwitchChannelSwitchesWhileAChordIsHeld) {
    relay.chooseMapSet(list(16));
    EXPECT_EQ(relay.mapSetEntryInUse(), 0) << "choosing the set puts entry 0 in use";
    relay.procMapMidiMessage(pack(0x90, 60, 100));
    relay.procMapMidiMessage(pack(0x90, 64, 100));
    relay.procMapMidiMessage(pack(0xCF, 1, 0));  // program 1 on channel 16: "high"
    EXPECT_EQ(relay.mapSetEntryInUse(), 1);
    relay.procMapMidiMessage(pack(0x90, 67, 100));
    relay.procMapMidiMessage(pack(0x80, 60, 0));
    relay.procMapMidiMessage(pack(0x90, 64, 0));
    relay.procMapMidiMessage(pack(0x80, 67, 0));
    relay.procMapMidiMessage(pack(0xCF, 3, 0));  // back to "low", as entry 3
    EXPECT_EQ(relay.mapSetEntryInUse(), 0) << "entry 3 shares entry 0's table";
    relay.procMapMidiMessage(pack(0x90, 60, 100));
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{1, 0x90, 60, 100},
                                              {1, 0x90, 64, 100},
                                              {2, 0x90, 79, 100},
                                              {1, 0x80, 60, 0},
                                              {1, 0x80, 64, 64},
                                              {2, 0x80, 79, 0},
                                              {1, 0x90, 60, 100}}))
        << "the held chord ends as it started, the program changes are not forwarded";
}

struct StartRow {
    std::vector<std::string> files;  // "low", "high" or "" (no entry)
    int program;                     // the program to start with
    int entry;                       // the entry in use then
    Sent note60;                     // what note 60 on channel 1 sends at once
    const char* why;
};

TEST_F(MapSets, ChoosingASetPutsTheProgramToStartWithInUseOrElseTheFirstEntryWithAMap) {
    const StartRow rows[] = {
        {{"low", "high"}, 0, 0, {1, 0x90, 60, 100}, "program 0"},
        {{"low", "high"}, 1, 1, {2, 0x90, 72, 100}, "the program last used"},
        {{"low", "high", "", "low"}, 3, 0, {1, 0x90, 60, 100}, "entry 3 shares entry 0's map"},
        {{"low", "high", "", "low"}, 2, 0, {1, 0x90, 60, 100}, "a program with no entry"},
        {{"low", "high"}, 127, 0, {1, 0x90, 60, 100}, "a program past the list"},
        {{"low", "high"}, -1, 0, {1, 0x90, 60, 100}, "no program at all"},
        {{"", "", "high"}, 0, 2, {2, 0x90, 72, 100}, "the first entry that holds a map"},
        {{"", "high", "low"}, 5, 1, {2, 0x90, 72, 100}, "no entry 5: the first with a map"},
    };
    for (const StartRow& row : rows) {
        SCOPED_TRACE(row.why);
        relay.publishMap(chordMap(40, 4));  // a map none of the entries is
        engine::MapSetList chosen{{}, 16, row.program};
        for (const std::string& name : row.files) {
            chosen.files.push_back(name.empty() ? "" : (dir_ / name).string());
        }
        relay.chooseMapSet(chosen);
        ASSERT_NE(relay.activeMapSet(), nullptr);
        EXPECT_EQ(relay.mapSetEntryInUse(), row.entry);
        EXPECT_EQ(&relay.runtimeMap(), relay.activeMapSet()->entry(row.entry));
        relay.procMapMidiMessage(pack(0x90, 60, 100));
        relay.procMapMidiMessage(pack(0x80, 60, 0));
        EXPECT_EQ(midi.takeSent(),
                  (std::vector<Sent>{row.note60, {row.note60.device, 0x80, row.note60.data1, 0}}));
    }
}

TEST_F(MapSets, AProgramWithNoEntryChangesNothingAndIsConsumed) {
    relay.chooseMapSet(list(1));
    relay.procMapMidiMessage(pack(0xC0, 1, 0));
    for (int program : {2, 4, 127}) {
        relay.procMapMidiMessage(pack(0xC0, program, 0));
        EXPECT_EQ(relay.mapSetEntryInUse(), 1) << "program " << program;
    }
    EXPECT_TRUE(midi.sent().empty());
}

TEST_F(MapSets, OtherMessagesPassAsBefore) {
    relay.chooseMapSet(list(16));
    relay.procMapMidiMessage(pack(0xC0, 1, 0));   // program change on channel 1
    relay.procMapMidiMessage(pack(0xBF, 7, 90));  // controller on the switch channel
    relay.procMapMidiMessage(pack(0xCF, 1, 0));
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{1, 0xC0, 1, 0}, {1, 0xBF, 7, 90}}));
    EXPECT_EQ(relay.mapSetEntryInUse(), 1);
}

TEST_F(MapSets, ALoadLeavesTheSetInactiveUntilItIsChosenAgain) {
    relay.chooseMapSet(list(16));
    relay.procMapMidiMessage(pack(0xCF, 1, 0));
    relay.MapperFileName = low_;
    relay.FillMapperArrays();
    EXPECT_EQ(relay.activeMapSet(), nullptr);
    EXPECT_EQ(relay.mapSetEntryInUse(), -1);
    relay.procMapMidiMessage(pack(0xCF, 1, 0));  // forwarded now, and switches nothing
    relay.procMapMidiMessage(pack(0x90, 60, 100));
    EXPECT_EQ(midi.takeSent(), (std::vector<Sent>{{1, 0xCF, 1, 0}, {1, 0x90, 60, 100}}));

    relay.chooseMapSet(list(16));
    relay.procMapMidiMessage(pack(0xCF, 1, 0));
    relay.publishMap(chordMap(60, 3));  // publishing a map is a load too
    EXPECT_EQ(relay.activeMapSet(), nullptr);
    EXPECT_EQ(relay.mapSetEntryInUse(), -1);
    relay.procMapMidiMessage(pack(0xCF, 1, 0));
    relay.procMapMidiMessage(pack(0x90, 64, 100));
    EXPECT_EQ(midi.takeSent(), (std::vector<Sent>{{1, 0xCF, 1, 0}, {3, 0x90, 64, 100}}));
}

TEST_F(MapSets, ASetThatCannotBeReadChangesNothing) {
    relay.chooseMapSet(list(16));
    const engine::MapSet* before = relay.activeMapSet();
    const std::string missing = (dir_ / "missing.map").string();
    try {
        relay.chooseMapSet({{high_, missing}, 2});
        FAIL() << "a missing file must not be taken as an entry";
    } catch (const maps::FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
    }
    EXPECT_EQ(relay.activeMapSet(), before);
    EXPECT_EQ(relay.mapSetEntryInUse(), 0) << "the entry in use stays";
    relay.procMapMidiMessage(pack(0xC1, 0, 0));  // channel 2 is not the switch channel
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{1, 0xC1, 0, 0}}));
}

TEST_F(MapSets, WithTheSwitchChannelOffOrNoFileNoSetIsActiveAndTheMapStays) {
    relay.publishMap(chordMap(40, 4));
    relay.chooseMapSet(list(0, 1));
    EXPECT_EQ(relay.activeMapSet(), nullptr);
    relay.chooseMapSet({{"", ""}, 5});
    EXPECT_EQ(relay.activeMapSet(), nullptr);
    EXPECT_EQ(relay.mapSetEntryInUse(), -1);
    relay.procMapMidiMessage(pack(0xC4, 1, 0));
    relay.procMapMidiMessage(pack(0x90, 60, 100));
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{1, 0xC4, 1, 0}, {4, 0x90, 40, 100}}));
}

TEST_F(MapSets, EntriesAreReadOverTheMapInUse) {
    std::ofstream(dir_ / "one_key.map", std::ios::binary) << "[Col 1, Chan0]\r\n60=50\r\n";
    relay.chooseMapSet({{(dir_ / "one_key").string()}, 1});
    relay.procMapMidiMessage(pack(0x90, 60, 100));
    relay.procMapMidiMessage(pack(0x90, 64, 100));
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{1, 0x90, 50, 100}, {1, 0x90, 64, 100}}))
        << "the file names only note 60's To; the rest is the map in use when chosen";
}

TEST_F(MapSets, RetiredSetsGoWhenNothingCanReadThemAndTheOneInUseStays) {
    relay.chooseMapSet(list(16));
    relay.procMapMidiMessage(pack(0xCF, 1, 0));
    relay.chooseMapSet(list(0));  // switching off: the set is no longer active, but in use
    EXPECT_EQ(relay.activeMapSet(), nullptr);
    relay.reclaimRetiredMaps();
    EXPECT_EQ(relay.retiredMapCount(), 0u);
    relay.procMapMidiMessage(pack(0x90, 60, 100));
    relay.chooseMapSet(list(15));  // its entry 0 in use: nothing holds the first set now
    EXPECT_EQ(relay.retiredMapCount(), 1u);
    relay.reclaimRetiredMaps();
    EXPECT_EQ(relay.retiredMapCount(), 0u);
    relay.procMapMidiMessage(pack(0x90, 64, 100));
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{2, 0x90, 72, 100}, {1, 0x90, 64, 100}}));
}

// The MIDI thread switches while the window loads: a switch never undoes a load
// published meanwhile, and every message is mapped with one whole table.
TEST_F(MapSets, ASwitchNeverUndoesALoadPublishedMeanwhile) {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> mapped{0};
    std::thread input([&] {
        for (uint32_t i = 0; !done.load(); ++i) {
            relay.procMapMidiMessage(pack(0xCF, i % 2, 0));
            relay.procMapMidiMessage(pack(0x90, 60, 100));
            relay.procMapMidiMessage(pack(0x80, 60, 0));
            mapped.fetch_add(1);
        }
    });
    for (int round = 0; round < 20; ++round) {
        relay.chooseMapSet(list(16));
        const uint64_t seen = mapped.load();
        while (mapped.load() < seen + 2) std::this_thread::yield();
        relay.publishMap(chordMap(40 + round % 2, 4));
        const uint64_t after = mapped.load();
        while (mapped.load() < after + 2) std::this_thread::yield();
        ASSERT_EQ(relay.runtimeMap(), chordMap(40 + round % 2, 4)) << "round " << round;
    }
    done.store(true);
    input.join();
    for (const Sent& s : midi.sent()) {
        if (s.status == 0xCF) continue;  // forwarded while no set was active
        const bool fromSet = (s.device == 1 && s.data1 == 60) || (s.device == 2 && s.data1 == 72);
        const bool fromLoad = s.device == 4 && (s.data1 == 40 || s.data1 == 41);
        ASSERT_TRUE(fromSet || fromLoad) << s;
    }
}

// The MIDI thread switches with the set chosen before and with the one being chosen:
// once the choice returns, an entry of the new set is in use, never a table of the
// set before.
TEST_F(MapSets, AChoiceWhileSwitchesArriveLeavesAnEntryOfTheNewSetInUse) {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> mapped{0};
    std::thread input([&] {
        for (uint32_t i = 0; !done.load(); ++i) {
            relay.procMapMidiMessage(pack(0xCF, i % 2, 0));  // the sets of even rounds
            relay.procMapMidiMessage(pack(0xCE, i % 2, 0));  // those of odd rounds
            mapped.fetch_add(1);
        }
    });
    for (int round = 0; round < 40; ++round) {
        const uint64_t seen = mapped.load();
        while (mapped.load() < seen + 2) std::this_thread::yield();
        relay.chooseMapSet(list(round % 2 == 0 ? 16 : 15, round % 2));
        const engine::MapSet* set = relay.activeMapSet();
        ASSERT_NE(set, nullptr);
        ASSERT_GE(set->entryOf(&relay.runtimeMap()), 0) << "round " << round;
    }
    done.store(true);
    input.join();
}

}  // namespace
