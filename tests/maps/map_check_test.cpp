// The map check behind `notemap check` and NoteRelay's warning after a load.

#include "maps/map_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "maps/map_file.h"

namespace {

using maps::MapCheck;
using maps::MapFinding;

TEST(MapCheck, FindsNoEntriesAndValuesOutsideTheirRanges) {
    struct Row {
        const char* text;
        // Counts the keys whose value converts, in range or not; 60=abc adds nothing.
        int entries;
        // The fields are channel, note, column and value, with the channel counted from 0 as in
        // the section name: 60=7 under [Col 3, Chan2] is {2, 60, 3, 7}.
        std::vector<MapFinding> outOfRange;
        const char* warning;
        const char* why;
    };
    // In the fourth row the file names column 3 first, yet channel 0 is listed before channel 2;
    // 1=127 counts as an entry but is no finding. In the fifth, 1000 would be out of range, but
    // the 999 after it replaces it and is the highest allowed.
    const Row rows[] = {
        {"\x7F"
         "ELF garbage\n\x01\x02",
         0,
         {},
         "song.map: no map entries",
         "a file that is no INI text at all"},
        {"[Other]\n60=1\n", 0, {}, "song.map: no map entries", "sections of other names only"},
        {"[Col 1, Chan0]\n60=abc\n",
         0,
         {},
         "song.map: no map entries",
         "a value that reads as no number is no entry: a load keeps the old value"},
        {"[Col 3, Chan2]\n60=7\n[Col 1, Chan0]\n0=-2\n1=127\n",
         3,
         {{0, 0, 1, -2}, {2, 60, 3, 7}},
         "song.map: 2 values out of range",
         "listed by channel, then note"},
        {"[col 5, chan0]\n1=1000\n1=999\n",
         1,
         {},
         "",
         "the last of duplicates counts, names in any letter case"},
        {"[Col 4, Chan15]\n127=0\n",
         1,
         {{15, 127, 4, 0}},
         "song.map: 1 value out of range",
         "Vel% 0 is below its range"},
    };
    for (const Row& row : rows) {
        const MapCheck check = maps::checkMapImage(maps::IniImage::fromText(row.text));
        EXPECT_EQ(check.entries, row.entries) << row.why;
        EXPECT_EQ(check.outOfRange, row.outOfRange) << row.why;
        // The warning shows the file name without its folder, and is empty when there is nothing
        // to report.
        EXPECT_EQ(maps::mapWarning("/some/folder/song.map", check), row.warning) << row.why;
    }
}

TEST(MapCheck, ReadsTheFileOnceForTheLoadAndTheCheck) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("map_check_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The file on disk is song.map; the reader must change the extension itself to find it.
    const std::string name = (dir / "song.txt").string();  // read as song.map
    std::ofstream(dir / "song.map") << "[Col 2, Chan0]\r\n60=17\r\n";
    maps::MapTable table;
    MapCheck check = maps::readMapFileChecked(name, table);
    EXPECT_EQ(table.get(maps::kChan, 0, 60), 17) << "loaded as it is, out of range or not";
    EXPECT_FALSE(check.missing);
    EXPECT_EQ(maps::mapWarning(maps::mapFileName(name), check), "song.map: 1 value out of range");
    // People count channels from 1, so channel index 0 is shown as Channel 1.
    EXPECT_EQ(maps::findingText(check.outOfRange.at(0)),
              "Channel 1, note 60: Chan = 17, allowed 1 to 16");

    // The same table goes in again, so that the 17 loaded before can show that a missing file
    // leaves it alone.
    check = maps::readMapFileChecked((dir / "gone").string(), table);
    EXPECT_TRUE(check.missing);
    EXPECT_EQ(maps::mapWarning("gone.map", check), "gone.map: no such file");
    EXPECT_EQ(table.get(maps::kChan, 0, 60), 17) << "a missing file changes nothing";
    std::filesystem::remove_all(dir);
}

}  // namespace
