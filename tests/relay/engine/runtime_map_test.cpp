// FillMapperArrays: what a load changes, and what it leaves alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "maps/ini_image.h"
#include "maps/map_file.h"
#include "relay/engine/engine.h"
#include "tests/support/engine_test_util.h"

namespace fs = std::filesystem;

namespace {

// Gives a test its own directory for map files and a fresh engine. The tests set MapperFileName,
// call FillMapperArrays and compare runtimeMap with the table published before, so they show what
// a load overwrites, what it keeps and when it fails.
class RuntimeMap : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("engine_runtime_map_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        std::string p = (dir_ / name).string();
        // Binary mode keeps the \r\n in the texts as written. The temporary stream closes at the
        // end of the statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Every value of `a` equals `b`'s except the ones listed as (column, channel, note).
    static int differences(const maps::MapTable& a, const maps::MapTable& b) {
        // Compares 8 columns of 16 channels and 128 notes, 16384 values, and returns how many
        // differ; columns count from 1, channels and notes from 0.
        int n = 0;
        for (int c = 1; c <= 8; ++c)
            for (int k = 0; k < 16; ++k)
                for (int note = 0; note < 128; ++note) n += a.get(c, k, note) != b.get(c, k, note);
        return n;
    }

    fs::path dir_;
    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay{midi};
};

// One entry: column 1 (kTo), channel 0, note 60 goes to 72.
const char kOneKey[] = "[Col 1, Chan0]\r\n60=72\r\n";

TEST_F(RuntimeMap, StartsAllZero) {
    EXPECT_EQ(relay.runtimeMap(), maps::MapTable());
}

TEST_F(RuntimeMap, ALoadChangesOnlyWhatTheFileHolds) {
    struct Row {
        maps::MapTable before;
        const char* why;
    };
    const Row rows[] = {{maps::MapTable(), "over the all-0 table"},
                        {maps::MapTable::newMap(), "over a complete map"}};
    for (const Row& row : rows) {
        // A new engine for each row, so the second starts from its own table and not from what the
        // first one loaded.
        engine::NoteRelayEngine e(midi);
        e.publishMap(row.before);
        e.MapperFileName = write("one.map", kOneKey);
        e.FillMapperArrays();
        EXPECT_EQ(e.runtimeMap().get(maps::kTo, 0, 60), 72) << row.why;
        // Exactly one difference means that the sections and keys the file lacks were neither
        // cleared nor set to defaults.
        EXPECT_EQ(differences(e.runtimeMap(), row.before), 1) << row.why;
    }
}

TEST_F(RuntimeMap, AValueThatIsNoIntegerLeavesItsEntryAlone) {
    relay.publishMap(maps::MapTable::newMap());
    // Column 4 is the velocity percentage. The word is skipped and leaves the 100 of the new map,
    // 150 is stored although it is above 100, and $10 is read as hexadecimal 16.
    relay.MapperFileName = write("bad.map", "[Col 4, Chan2]\r\n10=loud\r\n11=150\r\n12=$10\r\n");
    relay.FillMapperArrays();
    EXPECT_EQ(relay.runtimeMap().get(maps::kVelPercent, 2, 10), 100);
    EXPECT_EQ(relay.runtimeMap().get(maps::kVelPercent, 2, 11), 150);
    EXPECT_EQ(relay.runtimeMap().get(maps::kVelPercent, 2, 12), 16);
}

// The extension of the chosen name is replaced by .map: song.txt does not exist here, yet the load
// finds song.map.
TEST_F(RuntimeMap, TheFileReadIsTheMapFileOfTheChosenName) {
    write("song.map", kOneKey);
    relay.MapperFileName = (dir_ / "song.txt").string();
    relay.FillMapperArrays();
    EXPECT_EQ(relay.runtimeMap().get(maps::kTo, 0, 60), 72);
}

TEST_F(RuntimeMap, AMissingFileChangesNothing) {
    relay.publishMap(maps::MapTable::newMap());
    relay.MapperFileName = write("only.txt", kOneKey);  // only.map does not exist
    EXPECT_NO_THROW(relay.FillMapperArrays());
    EXPECT_EQ(relay.runtimeMap(), maps::MapTable::newMap());
}

// Unlike a missing file, which is passed over silently, one that exists but cannot be read raises
// FileError with its path, and the published map stays whole.
TEST_F(RuntimeMap, AnUnreadableFileRaisesBeforeAnythingChanges) {
    relay.publishMap(maps::MapTable::newMap());
    fs::create_directories(dir_ / "dir.map");  // exists, cannot be read as a file
    relay.MapperFileName = (dir_ / "dir.map").string();
    try {
        relay.FillMapperArrays();
        // FAIL also returns from the test, so the last check runs only after the exception was
        // caught.
        FAIL() << "the load must fail";
    } catch (const maps::FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir_ / "dir.map").string());
    }
    EXPECT_EQ(relay.runtimeMap(), maps::MapTable::newMap());
}

// The load falls between a note-on and its note-off. The first pair stays on note 60, as it began,
// and the second pair goes to 72.
TEST_F(RuntimeMap, ALoadAppliesToTheNextMessageAndKeepsNoSecondCopyOfAnEqualMap) {
    relay.MidiOutputPort(1).setActive(true);  // device 0
    maps::MapTable before = maps::MapTable::newMap();
    relay.publishMap(before);
    relay.procMapMidiMessage(enginetest::pack(0x90, 60, 100));
    relay.MapperFileName = write("one.map", kOneKey);
    relay.FillMapperArrays();
    relay.procMapMidiMessage(enginetest::pack(0x80, 60, 0));
    relay.procMapMidiMessage(enginetest::pack(0x90, 60, 100));
    relay.procMapMidiMessage(enginetest::pack(0x80, 60, 0));
    EXPECT_EQ(midi.sent(),
              (std::vector<enginetest::Sent>{
                  {0, 0x90, 60, 100}, {0, 0x80, 60, 0}, {0, 0x90, 72, 100}, {0, 0x80, 72, 0}}))
        << "the held note is switched off as it started; the next note-on uses the new entry";
    // The count is taken after the first load, so it may include maps that load replaced; what
    // matters is that loading an equal map adds none.
    const size_t retired = relay.retiredMapCount();
    relay.FillMapperArrays();  // the same file again: the same map
    EXPECT_EQ(relay.retiredMapCount(), retired);
    // Reclaiming drops the replaced maps but not the one in use, which still sends 60 to 72.
    relay.reclaimRetiredMaps();
    EXPECT_EQ(relay.retiredMapCount(), 0u);
    EXPECT_EQ(relay.runtimeMap().get(maps::kTo, 0, 60), 72);
}

}  // namespace
