/*
 * Checks how INI text becomes an IniImage, how values are looked up and changed in it, and how it
 * goes back to a file. The first tests work on text in memory through fromText, value, the setters
 * and toText. Two parameterised suites then use real files: HostileFiles measures memory while
 * fromFile reads awkward input, and WriteLimit sets the size limit just at and just below the
 * length of an image's text. Tests with files work in a folder of their own, made in SetUp and
 * removed in TearDown, so they can also count what a write leaves behind.
 */
#include "maps/ini_image.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/allocation_counter.h"

namespace {

using maps::IniImage;

// The four keys end in CR LF, LF, CR and the end of the text. After c=3 come CR LF, LF and CR in a
// row, which make empty lines between the two keys. The count of 4 covers the lines below the
// header, not the header itself.
TEST(IniImage, SplitsLinesAtCrLfLoneLfAndLoneCr) {
    IniImage img = IniImage::fromText("[S]\r\na=1\nb=2\rc=3\r\n\n\rd=4");
    EXPECT_EQ(img.value("S", "a"), "1");
    EXPECT_EQ(img.value("S", "b"), "2");
    EXPECT_EQ(img.value("S", "c"), "3");
    EXPECT_EQ(img.value("S", "d"), "4");
    EXPECT_EQ(img.lineCount(0), 4u) << "empty lines are dropped";
}

TEST(IniImage, NulByteEndsTheText) {
    std::string text = "[S]\r\na=1\r\n";
    // Appended as a char, because a string literal with the NUL inside would already end there
    // when it becomes a std::string, and b=2 would never reach the reader.
    text += '\0';
    text += "b=2\r\n";
    IniImage img = IniImage::fromText(text);
    EXPECT_EQ(img.value("S", "a"), "1");
    EXPECT_FALSE(img.value("S", "b"));
}

// Trimming happens at several levels: around the line, so that the header is recognised behind a
// tab, inside the brackets, and on both sides of the "=". The bytes \x01, \x02, \x03 and \x1f go
// the same way as blanks.
TEST(IniImage, TrimsControlCharactersAndBlanksAroundLinesKeysAndValues) {
    IniImage img = IniImage::fromText("\t [ S ] \x01\r\n  60 = 64 \t\r\n\x1f k\x02=\x03v\r\n");
    EXPECT_EQ(img.value("S", "60"), "64");
    EXPECT_EQ(img.value("S", "k"), "v");
    EXPECT_EQ(img.sectionName(0), "S");
}

// A commented header opens no section, so a=0 and ;[X] both vanish and the count is 1. The later
// ;a=1 does not hide a=3 either.
TEST(IniImage, DropsCommentsAndLinesBeforeTheFirstSection) {
    IniImage img = IniImage::fromText("a=0\r\n;[X]\r\n[S]\r\n;a=1\r\n  ;b=2\r\na=3\r\n");
    ASSERT_EQ(img.sectionCount(), 1u);
    EXPECT_EQ(img.value("S", "a"), "3");
    EXPECT_FALSE(img.value("S", "b")) << "a trimmed line starting with ';' is a comment";
}

TEST(IniImage, NamesMatchWithoutRegardToLetterCase) {
    IniImage img = IniImage::fromText("[col 1, chan0]\r\nMidiPortIn1=5\r\n");
    EXPECT_EQ(img.value("Col 1, Chan0", "midiportin1"), "5");
    EXPECT_EQ(img.value("COL 1, CHAN0", "MIDIPORTIN1"), "5");
}

// Sections of one name are not merged. [s] replaces [S] as a whole for lookups, so b is not found
// although the first section has it; inside [s] the last a, 3, wins over 2.
TEST(IniImage, LastOfDuplicateSectionsAndKeysWins) {
    IniImage img = IniImage::fromText("[S]\r\na=1\r\nb=1\r\n[s]\r\na=2\r\na=3\r\n");
    EXPECT_EQ(img.value("S", "a"), "3");
    EXPECT_FALSE(img.value("S", "b")) << "the first section of a name is not consulted";
}

// Splitting at the first "=" keeps C:\a=b\song.map in one piece; a split at the last one would
// move part of the path into the key.
TEST(IniImage, ValueIsEverythingAfterTheFirstEquals) {
    IniImage img =
        IniImage::fromText("[Mapper]\r\nLastUsedMapper= C:\\a=b\\song.map \r\nnoequals\r\n");
    EXPECT_EQ(img.value("Mapper", "LastUsedMapper"), "C:\\a=b\\song.map");
    EXPECT_FALSE(img.value("Mapper", "noequals")) << "a line without '=' matches no key";
}

TEST(IniImage, ReadIntegerFallsBackToTheDefault) {
    IniImage img = IniImage::fromText("[S]\r\na=0x10\r\nb=12abc\r\nc=\r\nd= 5 \r\n");
    EXPECT_EQ(img.readInteger("S", "a", 0), 16);
    // The whole value must convert: 12abc gives the default 9, not 12.
    EXPECT_EQ(img.readInteger("S", "b", 9), 9);
    EXPECT_EQ(img.readInteger("S", "c", 9), 9);
    EXPECT_EQ(img.readInteger("S", "d", 9), 5) << "blanks around a value are trimmed";
    EXPECT_EQ(img.readInteger("S", "missing", 9), 9);
    EXPECT_EQ(img.readInteger("Missing", "a", 9), 9);
}

// Reading already normalises: junk before the first header and the comment are gone, and "x = y"
// becomes "x=y", while a line without "=" is kept as text. A section that exists keeps its
// spelling and place, but a replaced key takes the caller's spelling. New sections follow in the
// order they were set, and an empty line closes each section.
TEST(IniImage, WriterKeepsOldSectionsAndCaseAndAppendsNewOnesInWriterForm) {
    IniImage img = IniImage::fromText(
        "junk\r\n[other]\r\n x = y \r\ntext line\r\n; "
        "gone\r\n\r\n[midiindevices]\r\nmidiportin1=3\r\n");
    img.setInteger("MidiInDevices", "MidiPortIn1", -1);
    img.setInteger("MidiOutDevices", "MidiPortOut1", 2);
    img.setValue("Mapper", "LastUsedMapper", "/m/song.map");
    EXPECT_EQ(img.toText(),
              "[other]\r\nx=y\r\ntext line\r\n\r\n"
              "[midiindevices]\r\nMidiPortIn1=-1\r\n\r\n"
              "[MidiOutDevices]\r\nMidiPortOut1=2\r\n\r\n"
              "[Mapper]\r\nLastUsedMapper=/m/song.map\r\n\r\n");
}

// The setter has to hit the entry that lookups return, or a value just set would not be read back.
// Here that is A=3 in the second [S]; a=1 in the first section and a=2 above it stay as they are.
TEST(IniImage, WriterReplacesTheLastOfDuplicatesOnly) {
    IniImage img = IniImage::fromText("[S]\r\na=1\r\n[S]\r\na=2\r\nA=3\r\n");
    img.setInteger("s", "a", 9);
    EXPECT_EQ(img.toText(), "[S]\r\na=1\r\n\r\n[S]\r\na=2\r\na=9\r\n\r\n");
    EXPECT_EQ(img.value("S", "A"), "9");
}

TEST(IniImage, MissingFileIsEmptyAndAnUnreadableOneIsAnError) {
    // A missing file is no error, since settings need not exist before the first save; the caller
    // gets an image without sections.
    EXPECT_EQ(IniImage::fromFile("/nonexistent-dir/none.ini").sectionCount(), 0u);
    try {
        IniImage::fromFile("/");  // a folder exists but cannot be read as a file
        FAIL() << "no error";
    } catch (const maps::FileError& e) {
        EXPECT_STREQ(e.what(), "Cannot open file /");
    }
}

// Files that once took gigabytes, blocked forever or read without end. Each is read
// through the reader as NoteRelay and notemap read a map or the settings.
struct HostileFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    // The start of the expected message, to which the test adds the path; nullptr: reads
    const char* error;                           // nullptr: reads
    // Left empty in the rows that expect an error, since no image reaches it.
    std::function<void(const IniImage&)> check;  // when it reads
};

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

void writeText(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends as given on every platform. The stream is a temporary, so
    // the file is closed before the function returns and the reader sees all bytes.
    std::ofstream(path, std::ios::binary) << text;
}

class HostileFiles : public ::testing::TestWithParam<HostileFile> {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart, the counter the tests
        // within one of them.
        dir_ = std::filesystem::temp_directory_path() /
               ("ini_hostile_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    // Static, because a new fixture object is made for each test and a plain member would start at
    // 0 again.
    static inline int counter_ = 0;
};

// One body serves both outcomes. A row with an error text must end in the catch block, a row
// without one must read within the memory bound; ending on the wrong side fails the assertion on
// row.error there.
TEST_P(HostileFiles, ReadWithinBoundsOrFailWithCannotOpen) {
    const HostileFile& row = GetParam();
    const std::string path = (dir_ / "x.map").string();
    row.make(path);
    std::error_code ec;
    // symlink_status does not follow links, so a link, a FIFO or a folder counts as 0 bytes and
    // file_size is asked for regular files alone. For those others the bound is just the fixed 1
    // MiB.
    const uint64_t size =
        std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))
            ? std::filesystem::file_size(path, ec)
            : 0;
    // Reset after the file is made, so that the strings built for it do not count towards the
    // peak. With 200,000 lines "[a]\n" the file has 800,000 bytes, and reading may take 16 *
    // 800,000 + 1,048,576 = 13,848,576 bytes above the level before it.
    testsupport::resetPeakBytes();
    const uint64_t before = testsupport::bytesInUse();
    try {
        IniImage image = IniImage::fromFile(path);
        ASSERT_EQ(row.error, nullptr) << row.name << ": read without error";
        // A small multiple of the file's size, whatever its shape.
        EXPECT_LE(testsupport::peakBytes() - before, 16 * size + (1u << 20)) << row.name;
        // Calling an empty std::function would throw std::bad_function_call, so rows without a
        // check are skipped here.
        if (row.check) row.check(image);
    } catch (const maps::FileError& e) {
        ASSERT_NE(row.error, nullptr) << row.name << ": " << e.what();
        EXPECT_EQ(e.what(), std::string(row.error) + path) << row.name;
    }
}

const std::vector<HostileFile> hostileFiles = {
    HostileFile{"200,000 sections of one name (a million took 4 GB once)",
                [](const std::string& p) { writeText(p, repeated("[a]\n", 200000)); }, nullptr,
                [](const IniImage& img) {
                    EXPECT_EQ(img.sectionCount(), 200000u);
                    // Of equal names the last is found, at index 199999 when counting from 0, and
                    // "A" finds "a".
                    EXPECT_EQ(img.findSection("A"), 199999);
                }},
    HostileFile{"300,000 empty section names",
                [](const std::string& p) { writeText(p, repeated("[]\n", 300000)); }, nullptr,
                [](const IniImage& img) {
                    EXPECT_EQ(img.sectionCount(), 300000u);
                    // An empty name is a name like others: it can be looked up, and the last one
                    // wins.
                    EXPECT_EQ(img.findSection(""), 299999);
                }},
    HostileFile{"100,000 sections of different names, one key each",
                [](const std::string& p) {
                    std::string text;
                    for (int i = 0; i < 100000; ++i) {
                        // Every name differs, so looking up one of the last shows that names are
                        // told apart among 100,000 of them, again in another letter case.
                        text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
                    }
                    writeText(p, text);
                },
                nullptr,
                [](const IniImage& img) { EXPECT_EQ(img.readInteger("S99999", "K", -1), 99999); }},
    HostileFile{"200,000 short lines in one section",
                [](const std::string& p) { writeText(p, "[S]\n" + repeated("a\n", 200000)); },
                nullptr, [](const IniImage& img) { EXPECT_EQ(img.lineCount(0), 200000u); }},
#if !defined(_WIN32)  // no FIFOs, device files or symbolic links for everyone there
    HostileFile{"a FIFO: refused at once, never waited on",
                [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                "Cannot open file ", nullptr},
    HostileFile{"/dev/zero through a symbolic link: no endless read",
                [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
                "Cannot open file ", nullptr},
#endif
    HostileFile{"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
                "Cannot open file ", nullptr},
    HostileFile{"a file one byte over the limit (sparse)",
                [](const std::string& p) {
                    // The file has to exist before resize_file can extend it. Extending writes no
                    // data, so the test reaches the limit without filling the disk.
                    writeText(p, "");
                    std::filesystem::resize_file(p, IniImage::kMaxFileSize + 1);
                },
                "Cannot open file ", nullptr},
#if !defined(_WIN32)
    HostileFile{"a symbolic link loop",
                [](const std::string& p) {
                    // The two links point at each other, so resolving the path never arrives at a
                    // file.
                    std::filesystem::create_symlink(p + ".2", p);
                    std::filesystem::create_symlink(p, p + ".2");
                },
                "Cannot open file ", nullptr},
    HostileFile{"a dangling symbolic link reads as a missing file",
                [](const std::string& p) { std::filesystem::create_symlink(p + ".gone", p); },
                nullptr, [](const IniImage& img) { EXPECT_EQ(img.sectionCount(), 0u); }},
#endif
};

INSTANTIATE_TEST_SUITE_P(IniImage, HostileFiles, ::testing::ValuesIn(hostileFiles),
                         [](const ::testing::TestParamInfo<HostileFile>& info) {
                             // Test names may hold only letters, digits and underscores, which the
                             // row descriptions do not keep to, so the index names the row.
                             return "Row" + std::to_string(info.index);
                         });

// What the writer makes, the reader must take: a text larger than the limit is refused
// before anything is written. Each row is an image whose written length the limit is
// set against; the rows hold every kind of line the writer counts.
struct WriteLimitCase {
    const char* why;
    // A function rather than an image, so that the image is built inside the test that uses it.
    std::function<IniImage()> image;
};
// A failing row is named by why it is there, not by its bytes.
void PrintTo(const WriteLimitCase& row, std::ostream* os) {
    *os << row.why;
}

const std::vector<WriteLimitCase> writeLimitCases = {
    {"a section with key=value lines",
     [] { return IniImage::fromText("[S]\na=1\nlonger key = a longer value\n"); }},
    {"sections without lines, one of them without a name",
     [] { return IniImage::fromText("[]\n[Empty]\n[S]\n"); }},
    {"lines without \"=\" and with empty values",
     [] { return IniImage::fromText("[S]\njust text\nk=\n=\n"); }},
    {"values the writer added and replaced",
     [] {
         // The written length must follow the image as it is now, not the text it was read from: a
         // value grows, and a section with two keys is added.
         IniImage img = IniImage::fromText("[S]\na=1\n");
         img.setValue("S", "a", "a value longer than the one read");
         img.setValue("New", "MidiPortIn1Name", "synth");
         img.setInteger("New", "MidiPortIn1", -1);
         return img;
     }},
};

// A folder of its own for each test's files.
class IniFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ini_files_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Counts what lies in the folder itself. A result of 1 after a write, failed or not, means
    // that just the target file is there.
    size_t entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }
    std::filesystem::path dir_;
    static inline int counter_ = 0;
};

// IniFiles already is a ::testing::Test, so the parameter comes in through WithParamInterface;
// TEST_F can still use IniFiles without one.
class WriteLimit : public IniFiles, public ::testing::WithParamInterface<WriteLimitCase> {};

TEST_P(WriteLimit, ATextOfTheLimitIsWrittenAndOneByteMoreIsRefused) {
    SCOPED_TRACE(GetParam().why);
    const IniImage image = GetParam().image();
    const std::string text = image.toText();
    const std::string path = (dir_ / "settings.ini").string();

    // The limit itself is allowed: a text of exactly text.size() bytes must pass.
    image.writeFile(path, text.size());
    EXPECT_EQ(IniImage::fromFile(path).toText(), text) << "written whole and read back";

    // Known content in place of the first write, so that a refused write which still touched the
    // file would show.
    writeText(path, "[Old]\r\nkept=1\r\n");
    try {
        image.writeFile(path, text.size() - 1);
        FAIL() << "written over a limit of one byte less";
    } catch (const maps::FileError& e) {
        EXPECT_EQ(e.what(), "Cannot create file " + path);
        EXPECT_EQ(e.reason(), "larger than the " + std::to_string(text.size() - 1) +
                                  " bytes a map or settings file may have");
    }
    // The closing empty line was not in the file; toText adds it after each section.
    EXPECT_EQ(IniImage::fromFile(path).toText(), "[Old]\r\nkept=1\r\n\r\n") << "old file kept";
    EXPECT_EQ(entries(), 1u) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(IniImage, WriteLimit, ::testing::ValuesIn(writeLimitCases),
                         [](const ::testing::TestParamInfo<WriteLimitCase>& info) {
                             return "Row" + std::to_string(info.index);
                         });

// The real limit, as a settings file reaches it: a remembered name so long that the
// file would come out one byte larger than the reader takes. It must not be written, or
// the next start could no longer read the settings and would never save them again.
TEST_F(IniFiles, AnImageOneByteLargerThanTheReaderTakesIsNotWritten) {
    const std::string path = (dir_ / "MidiPortSettings.ini").string();
    const std::string old = "[Mapper]\r\nLastUsedMapper=song\r\n\r\n";
    writeText(path, old);
    IniImage image = IniImage::fromFile(path);
    // Around the value: "[Mapper]" CR LF, "LastUsedMapper=" ... CR LF, the closing CR LF.
    const size_t frame = 10 + 15 + 2 + 2;
    image.setValue("Mapper", "LastUsedMapper",
                   std::string(IniImage::kMaxFileSize + 1 - frame, 'x'));
    try {
        // Without a second argument the writer applies its own limit, the case a settings file
        // meets.
        image.writeFile(path);
        FAIL() << "written larger than the reader takes";
    } catch (const maps::FileError& e) {
        EXPECT_EQ(e.what(), "Cannot create file " + path);
        EXPECT_EQ(e.reason(), "larger than the 64 MiB a map or settings file may have");
    }
    EXPECT_EQ(IniImage::fromFile(path).toText(), old) << "the old file stays";
    EXPECT_EQ(entries(), 1u) << "no temporary file left";
}

TEST(IniImage, AValueTakenFromTheImageCanBeWrittenBackIntoIt) {
    IniImage img =
        IniImage::fromText("[S]\r\nlong_key_name_here=a value long enough to allocate\r\n");
    for (int i = 0; i < 20; ++i) {
        // The section is made before the view is taken, because adding it changes the image and
        // would end the view's validity.
        const size_t section = img.ensureSection("T" + std::to_string(i));
        // A view into the image, valid until the image changes: setValue must copy it
        // before the text it points into grows.
        const std::string_view v = *img.value("S", "long_key_name_here");
        // Key and value are the same view, so both must be copied before either is stored. Twenty
        // rounds let the image's storage grow several times under such calls.
        img.setValue(section, v, v);
    }
    EXPECT_EQ(img.value("T19", "a value long enough to allocate"),
              "a value long enough to allocate");
}

}  // namespace
