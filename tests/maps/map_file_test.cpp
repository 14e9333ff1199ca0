/*
 * Checks that a MapTable survives the way to a map file and back, and that a failed or killed
 * write does not cost the old file. A table is addressed by column, channel and note; a file holds
 * one section for each pair of column and channel, with the notes as keys. Reading lays the file's
 * values over the table passed in, so the tests choose that table's starting values to tell what
 * was read from what was kept. The later tests break writes on purpose and then look at the
 * target's bytes and the number of entries in a TempDir.
 */
#include "maps/map_file.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A folder that lives as long as the object. The destructor removes it with its contents, also
// when a failed assertion leaves the test early.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("maps_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Builds a path and creates nothing, so a test can also name files or folders that do not
    // exist.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    size_t entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(path_), {}));
    }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives an empty string, which then fails the comparison in the
    // caller.
    ss << in.rdbuf();
    return ss.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The layout a writer produces into a new file, spelled out independently.
std::string expectedNewMapText() {
    std::string out;
    // The value a new map has in each column: column 1 holds the note itself, column 2 the channel
    // counted from 1, and the others a constant.
    auto newValue = [](int c, int ch, int n) {
        switch (c) {
            case 1:
                return n;
            case 2:
                return ch + 1;
            case 3:
                return 1;
            case 4:
                return 100;
            case 5:
                return 0;
            case 6:
                return -1;
            case 7:
                return -1;
            default:
                return 0;
        }
    };
    for (int c = 1; c <= 8; ++c) {
        for (int ch = 0; ch < 16; ++ch) {
            // Columns are counted from 1 and channels from 0 in the section names, so the last
            // section is [Col 8, Chan15].
            out += "[Col " + std::to_string(c) + ", Chan" + std::to_string(ch) + "]\r\n";
            for (int n = 0; n < 128; ++n) {
                out += std::to_string(n) + "=" + std::to_string(newValue(c, ch, n)) + "\r\n";
            }
            out += "\r\n";
        }
    }
    return out;
}

TEST(MapTable, NewMapSendsEachNoteToItselfOnPortOne) {
    maps::MapTable t = maps::MapTable::newMap();
    EXPECT_EQ(t.get(maps::kChan, 0, 0), 1);
    // The channel is addressed from 0 but stored from 1, so index 15 holds 16.
    EXPECT_EQ(t.get(maps::kChan, 15, 0), 16);
    EXPECT_EQ(t.get(maps::kTo, 5, 60), 60);
    EXPECT_EQ(t.get(maps::kVelPercent, 3, 3), 100);
    EXPECT_EQ(t.get(maps::kPatch, 3, 3), -1);
    EXPECT_EQ(maps::columnInfo(5).header, "+MS");
    EXPECT_EQ(maps::columnInfo(5).highest, 999);
    EXPECT_EQ(maps::kNoteColumnHeader, "From");
}

struct NameCase {
    const char* given;
    const char* expected;
};

class MapFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(MapFileName, ReplacesTheExtensionAfterTheLastSeparator) {
    EXPECT_EQ(maps::mapFileName(GetParam().given), GetParam().expected);
}

// Dots count as the start of an extension only after the last separator: /home/x.y/song has its
// dot in a folder, so .map is added rather than replacing ".y/song". The backslash separates on
// every platform, and "song." has an empty extension to replace.
INSTANTIATE_TEST_SUITE_P(
    Table, MapFileName,
    ::testing::Values(NameCase{"song.txt", "song.map"}, NameCase{"song", "song.map"},
                      NameCase{"song.map", "song.map"}, NameCase{"a.b.c", "a.b.map"},
                      NameCase{"/home/x.y/song", "/home/x.y/song.map"},
                      NameCase{"C:\\maps.old\\song", "C:\\maps.old\\song.map"},
                      NameCase{"C:song", "C:song.map"}, NameCase{"dir.d/", "dir.d/.map"},
                      NameCase{"song.", "song.map"}));

TEST(MapFile, NewMapIntoNewFileHasTheExactLayout) {
    TempDir dir;
    maps::writeMapFile(dir.file("song.txt"), maps::MapTable::newMap());
    std::string bytes = readBytes(dir.file("song.map"));
    EXPECT_EQ(bytes, expectedNewMapText());
    // 8 columns times 16 channels give 128 sections, each of a header, 128 notes and an empty
    // line: 128 * 130 = 16640.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 16640);
    // The header line takes 16 bytes and the two entries 5 each, 26 in all.
    EXPECT_EQ(bytes.substr(0, 26), "[Col 1, Chan0]\r\n0=0\r\n1=1\r\n");
    EXPECT_EQ(dir.entries(), 1u) << "no temporary file is left behind";
}

TEST(MapFile, WritingOverAWrittenFileGivesTheSameBytes) {
    TempDir dir;
    maps::MapTable t = maps::MapTable::newMap();
    // 500 is no MIDI note and INT32_MIN the lowest number there is; the file must carry both
    // unchanged, since checking ranges is not the writer's task.
    t.set(maps::kTo, 2, 5, 500);
    t.set(maps::kCtrVal, 15, 127, INT32_MIN);
    maps::writeMapFile(dir.file("a"), t);
    std::string first = readBytes(dir.file("a.map"));
    maps::writeMapFile(dir.file("a"), t);
    EXPECT_EQ(readBytes(dir.file("a.map")), first);
    maps::MapTable back = maps::MapTable::newMap();
    maps::readMapFile(dir.file("a"), back);
    EXPECT_EQ(back, t) << "out-of-range values survive a round trip";
}

TEST(MapFile, ReadsValueFormsAndKeepsDefaultsForWhatDoesNotConvert) {
    TempDir dir;
    writeBytes(dir.file("v.map"),
               "[Col 1, Chan0]\n60 = 64\n61=0x3C\n62=$3C\n63=x3C\n64=+7\n65=\n66=3.5\n67=- 5\n"
               "68=12abc\n69=letters\n");
    maps::MapTable t = maps::MapTable::newMap();
    maps::readMapFile(dir.file("v.map"), t);
    EXPECT_EQ(t.get(1, 0, 60), 64);
    EXPECT_EQ(t.get(1, 0, 61), 60);
    EXPECT_EQ(t.get(1, 0, 62), 60);
    EXPECT_EQ(t.get(1, 0, 63), 60);
    EXPECT_EQ(t.get(1, 0, 64), 7);
    // A new map holds n for note n in column 1, so finding n here means that the text was refused
    // and the old value kept.
    for (int n = 65; n <= 69; ++n) EXPECT_EQ(t.get(1, 0, n), n) << "key " << n;
}

TEST(MapFile, ReadingOverATableKeepsWhatTheFileLacks) {
    TempDir dir;
    writeBytes(dir.file("one.map"), "[Col 1, Chan0]\r\n60=72\r\n");
    // Two starting tables, a default one and a new map, show that the single value of the file is
    // the sole change whatever was there before.
    maps::MapTable zero;
    maps::readMapFile(dir.file("one.map"), zero);
    maps::MapTable expected;
    expected.set(1, 0, 60, 72);
    EXPECT_EQ(zero, expected);

    maps::MapTable full = maps::MapTable::newMap();
    maps::readMapFile(dir.file("one"), full);
    expected = maps::MapTable::newMap();
    expected.set(1, 0, 60, 72);
    EXPECT_EQ(full, expected);
}

TEST(MapFile, MissingFileChangesNothingAndAFolderCannotBeOpened) {
    TempDir dir;
    maps::MapTable t = maps::MapTable::newMap();
    maps::readMapFile(dir.file("none"), t);
    EXPECT_EQ(t, maps::MapTable::newMap());

    fs::create_directory(dir.file("folder.map"));
    // A value a new map does not have, so that a table reset or half read before the error would
    // show.
    t.set(1, 0, 0, 99);
    try {
        maps::readMapFile(dir.file("folder.txt"), t);
        FAIL() << "no error";
    } catch (const maps::FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + dir.file("folder.map"));
    }
    EXPECT_EQ(t.get(1, 0, 0), 99);
}

// The writer has to update the section the reader takes its values from. With two sections named
// Col 1, Chan0 that is the second, and the sections keep their order and spelling.
TEST(MapFile, LowerCaseAndDuplicateSectionsAreReadAndWrittenInPlace) {
    TempDir dir;
    writeBytes(dir.file("d.map"),
               "[other program]\r\nkeep=me\r\n"
               "[col 2, chan0]\r\n0=5\r\n"
               "[Col 1, Chan0]\r\n0=40\r\n"
               "[COL 1, CHAN0]\r\n0=41\r\n");
    maps::MapTable t = maps::MapTable::newMap();
    maps::readMapFile(dir.file("d"), t);
    EXPECT_EQ(t.get(2, 0, 0), 5);
    EXPECT_EQ(t.get(1, 0, 0), 41) << "the second of two sections of one name is read";

    t.set(1, 0, 0, 77);
    t.set(2, 0, 0, 6);
    maps::writeMapFile(dir.file("d"), t);
    std::string bytes = readBytes(dir.file("d.map"));
    // Note 0 is replaced where it stands; the notes the section lacked are added behind it,
    // starting with 1=1.
    EXPECT_EQ(bytes.rfind("[other program]\r\nkeep=me\r\n\r\n[col 2, chan0]\r\n0=6\r\n1=1\r\n", 0),
              0u)
        << bytes.substr(0, 120);
    EXPECT_NE(bytes.find("[Col 1, Chan0]\r\n0=40\r\n\r\n[COL 1, CHAN0]\r\n0=77\r\n1=1\r\n"),
              std::string::npos)
        << "the first duplicate is written back unchanged, the second gets the values";
    // Sections the file did not have are added too, up to the last one.
    EXPECT_NE(bytes.find("[Col 8, Chan15]\r\n"), std::string::npos);
}

TEST(MapFile, OneSectionGoesIntoTheLastOfItsNameOrANewOneAndNowhereElse) {
    maps::IniImage image = maps::IniImage::fromText(
        "[Col 1, Chan0]\r\n0=40\r\n"
        "[col 1, chan0]\r\nnote\r\n5=2\r\n"
        "[Col 2, Chan0]\r\n0=9\r\n");
    maps::MapTable t = maps::MapTable::newMap();
    // 33 differs from the note number, so the entry replaced in place can be told from those
    // added: 5=33 stays where 5=2 was, and 0, 1, 2 and so on follow after it.
    t.set(1, 0, 5, 33);
    maps::writeMapSection(image, t, 1, 0);
    maps::writeMapSection(image, t, 3, 15);

    const std::string text = image.toText();
    EXPECT_EQ(text.rfind("[Col 1, Chan0]\r\n0=40\r\n\r\n"
                         "[col 1, chan0]\r\nnote\r\n5=33\r\n0=0\r\n1=1\r\n2=2\r\n",
                         0),
              0u)
        << text.substr(0, 120);
    EXPECT_NE(text.find("\r\n127=127\r\n\r\n[Col 2, Chan0]\r\n0=9\r\n\r\n"
                        "[Col 3, Chan15]\r\n0=1\r\n1=1\r\n"),
              std::string::npos)
        << "the other section is kept as it was, the missing one is added at the end";
    // Three sections were read and one was added; the write into the duplicate made none.
    EXPECT_EQ(image.sectionCount(), 4u);
}

TEST(MapFile, FileWithoutColumnEightKeepsTheReadersColumnEight) {
    TempDir dir;
    maps::MapTable source = maps::MapTable::newMap();
    maps::writeMapFile(dir.file("full"), source);
    std::string text = readBytes(dir.file("full.map"));
    // Cuts the text where the first section of column 8 starts; as columns are written in order,
    // exactly that column is lost.
    writeBytes(dir.file("cut.map"), text.substr(0, text.find("[Col 8, Chan0]")));
    maps::MapTable t;
    for (int ch = 0; ch < 16; ++ch) t.set(8, ch, 10, 55);
    maps::readMapFile(dir.file("cut"), t);
    EXPECT_EQ(t.get(8, 3, 10), 55);
    // The default table was not given this value, so the -1 must come from the file, which proves
    // that the rest of it was read.
    EXPECT_EQ(t.get(7, 3, 10), -1);
}

#if !defined(_WIN32)  // no file size limit to set there
TEST(MapFile, FailedWriteLeavesTheOldFileAsItWas) {
    TempDir dir;
    maps::MapTable t = maps::MapTable::newMap();
    maps::writeMapFile(dir.file("keep"), t);
    std::string before = readBytes(dir.file("keep.map"));

    // A full disk: the file size limit makes the write of the new text fail half way.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the size limit raises SIGXFSZ, which would end the test program. With the signal
    // ignored, the write call fails with an error instead and the writer can report it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The soft limit alone is lowered; the hard one stays, so the process may raise the limit
    // again afterwards. 4096 bytes are far fewer than a map needs.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    t.set(1, 0, 0, 12);
    std::string message;
    try {
        maps::writeMapFile(dir.file("keep"), t);
    } catch (const maps::FileError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler are back before the first expectation, so that a failure there can be
    // reported and later tests write normally.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "Cannot create file " + dir.file("keep.map"));
    EXPECT_EQ(readBytes(dir.file("keep.map")), before);
    EXPECT_EQ(dir.entries(), 1u) << "the temporary file is removed";
}
#endif

TEST(MapFile, WriteIntoAMissingFolderFailsWithTheCreateMessage) {
    TempDir dir;
    try {
        // The writer creates no folders, and the message names the file with its extension already
        // changed.
        maps::writeMapFile(dir.file("no/such/song.txt"), maps::MapTable::newMap());
        FAIL() << "no error";
    } catch (const maps::FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + dir.file("no/such/song.map"));
    }
}

TEST(MapFile, WritingThroughASymlinkKeepsTheLink) {
    TempDir dir;
    maps::writeMapFile(dir.file("real"), maps::MapTable::newMap());
#if defined(_WIN32)
    // Windows lets only administrators and developer mode make symbolic links.
    std::error_code noLinks;
    fs::create_symlink(dir.file("real.map"), dir.file("link.map"), noLinks);
    if (noLinks) GTEST_SKIP() << "cannot make a symbolic link here";
#else
    fs::create_symlink(dir.file("real.map"), dir.file("link.map"));
#endif
    maps::MapTable t = maps::MapTable::newMap();
    t.set(1, 0, 0, 3);
    // A rename onto link.map would replace the link by a plain file and leave real.map as it was.
    // The writer has to find the link's target first and put the new text there.
    maps::writeMapFile(dir.file("link"), t);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.map")));
    maps::MapTable back;
    maps::readMapFile(dir.file("real"), back);
    EXPECT_EQ(back.get(1, 0, 0), 3);
}

#if !defined(_WIN32)  // writers killed from a forked child
TEST(MapFile, WritesKilledHalfWayLeaveNoTemporaryFileAndNoHalfFile) {
    TempDir dir;
    const std::string name = dir.file("song.map");
    // Large, so that most kills land while the bytes are being written.
    const std::string first(16 << 20, 'a');
    // Two contents of one letter each, so a mixture or a cut file equals neither.
    const std::string second(16 << 20, 'b');
    maps::writeFileAtomically(name, first);
    // The delay before the kill runs from 2 ms to under 32 ms and differs from round to round:
    // 2000 us for 0, 5907 for 1, and 2000 + 31256 % 30000 = 3256 for 8. This spreads the kills
    // over the steps of a write.
    for (int kill = 0; kill < 20; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child loops without end and never gets back into the test framework; the kill is
            // what stops it.
            for (int i = 0;; ++i) maps::writeFileAtomically(name, i % 2 ? first : second);
        }
        ::usleep(static_cast<useconds_t>(2000 + (kill * 3907) % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Confirms that the child died by a signal, not by ending on its own after a failed write.
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    const std::string back = readBytes(name);
    // Compared with == because EXPECT_EQ would print 16 MiB of letters on a failure.
    EXPECT_TRUE(back == first || back == second) << "a whole file, one or the other";
    // Written unnamed and named only once complete, just before the rename: only a
    // kill between those two steps can leave one, which the next write removes.
    EXPECT_LE(dir.entries(), 2u) << "at most one temporary file";
    maps::writeMapFile(name, maps::MapTable::newMap());
    EXPECT_EQ(dir.entries(), 1u) << "only the map itself";
}

#endif

// The id of a process that has ended.
unsigned long goneProcessId() {
#if defined(_WIN32)
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // An array and not a pointer to the literal, because CreateProcessW may write to the command
    // line it is given.
    wchar_t command[] = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
        // 0 tells the caller that no process could be started; it must check for that before using
        // the id.
        return 0;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
#else
    const pid_t gone = ::fork();
    // _exit leaves the copied test program at once, without running its exit handlers or flushing
    // output buffers it shares with the parent's copy.
    if (gone == 0) ::_exit(0);
    if (gone < 0) return 0;
    ::waitpid(gone, nullptr, 0);
    // The child was waited for, so not even a zombie holds the id any more.
    return static_cast<unsigned long>(gone);
#endif
}

unsigned long ownProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

TEST(MapFile, AWriteRemovesTemporaryFilesOfWritersThatNoLongerRun) {
    TempDir dir;
    // The id could be given to a new process later, so it is fetched right before use.
    const unsigned long gone = goneProcessId();
    ASSERT_NE(gone, 0u);
    // The writer's process id follows "tmp-" in the name, and from it a later write can tell
    // whether the writer still runs.
    const std::string stale = dir.file(".song.map.tmp-" + std::to_string(gone) + "-0-1");
    const std::string live = dir.file(".song.map.tmp-" + std::to_string(ownProcessId()) + "-7-1");
    const std::string other = dir.file(".other.map.tmp-" + std::to_string(gone) + "-0-1");
    // The x before the number means there is no process id where one is expected, so the file must
    // be left alone although that process is gone.
    const std::string notOne = dir.file(".song.map.tmp-x" + std::to_string(gone) + "-0-1");
    for (const std::string& f : {stale, live, other, notOne}) writeBytes(f, "half a ma");
    // An ordinary write does the tidying; there is no separate call for it. Of the four files it
    // may remove just the one with both this map's name and an ended writer.
    maps::writeMapFile(dir.file("song"), maps::MapTable::newMap());
    EXPECT_FALSE(fs::exists(stale)) << "its writer is gone";
    EXPECT_TRUE(fs::exists(live)) << "its writer still runs";
    EXPECT_TRUE(fs::exists(other)) << "another map's";
    EXPECT_TRUE(fs::exists(notOne)) << "not a name our writes give";
}

}  // namespace
