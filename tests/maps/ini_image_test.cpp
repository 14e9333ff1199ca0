#include <gtest/gtest.h>

#include "maps/ini_image.h"

namespace {

using maps::IniImage;

TEST(IniImage, SplitsLinesAtCrLfLoneLfAndLoneCr) {
    IniImage img = IniImage::fromText("[S]\r\na=1\nb=2\rc=3\r\n\n\rd=4");
    EXPECT_EQ(img.value("S", "a"), "1");
    EXPECT_EQ(img.value("S", "b"), "2");
    EXPECT_EQ(img.value("S", "c"), "3");
    EXPECT_EQ(img.value("S", "d"), "4");
    EXPECT_EQ(img.sections()[0].lines.size(), 4u) << "empty lines are dropped";
}

TEST(IniImage, NulByteEndsTheText) {
    std::string text = "[S]\r\na=1\r\n";
    text += '\0';
    text += "b=2\r\n";
    IniImage img = IniImage::fromText(text);
    EXPECT_EQ(img.value("S", "a"), "1");
    EXPECT_FALSE(img.value("S", "b"));
}

TEST(IniImage, TrimsControlCharactersAndBlanksAroundLinesKeysAndValues) {
    IniImage img = IniImage::fromText("\t [ S ] \x01\r\n  60 = 64 \t\r\n\x1f k\x02=\x03v\r\n");
    EXPECT_EQ(img.value("S", "60"), "64");
    EXPECT_EQ(img.value("S", "k"), "v");
    EXPECT_EQ(img.sections()[0].name, "S");
}

TEST(IniImage, DropsCommentsAndLinesBeforeTheFirstSection) {
    IniImage img = IniImage::fromText("a=0\r\n;[X]\r\n[S]\r\n;a=1\r\n  ;b=2\r\na=3\r\n");
    ASSERT_EQ(img.sections().size(), 1u);
    EXPECT_EQ(img.value("S", "a"), "3");
    EXPECT_FALSE(img.value("S", "b")) << "a trimmed line starting with ';' is a comment";
}

TEST(IniImage, NamesMatchWithoutRegardToLetterCase) {
    IniImage img = IniImage::fromText("[col 1, chan0]\r\nMidiPortIn1=5\r\n");
    EXPECT_EQ(img.value("Col 1, Chan0", "midiportin1"), "5");
    EXPECT_EQ(img.value("COL 1, CHAN0", "MIDIPORTIN1"), "5");
}

TEST(IniImage, LastOfDuplicateSectionsAndKeysWins) {
    IniImage img = IniImage::fromText("[S]\r\na=1\r\nb=1\r\n[s]\r\na=2\r\na=3\r\n");
    EXPECT_EQ(img.value("S", "a"), "3");
    EXPECT_FALSE(img.value("S", "b")) << "the first section of a name is not consulted";
}

TEST(IniImage, ValueIsEverythingAfterTheFirstEquals) {
    IniImage img = IniImage::fromText("[Mapper]\r\nLastUsedMapper= C:\\a=b\\song.map \r\nnoequals\r\n");
    EXPECT_EQ(img.value("Mapper", "LastUsedMapper"), "C:\\a=b\\song.map");
    EXPECT_FALSE(img.value("Mapper", "noequals")) << "a line without '=' matches no key";
}

TEST(IniImage, ReadIntegerFallsBackToTheDefault) {
    IniImage img = IniImage::fromText("[S]\r\na=0x10\r\nb=12abc\r\nc=\r\nd= 5 \r\n");
    EXPECT_EQ(img.readInteger("S", "a", 0), 16);
    EXPECT_EQ(img.readInteger("S", "b", 9), 9);
    EXPECT_EQ(img.readInteger("S", "c", 9), 9);
    EXPECT_EQ(img.readInteger("S", "d", 9), 5) << "blanks around a value are trimmed";
    EXPECT_EQ(img.readInteger("S", "missing", 9), 9);
    EXPECT_EQ(img.readInteger("Missing", "a", 9), 9);
}

TEST(IniImage, WriterKeepsOldSectionsAndCaseAndAppendsNewOnesInWriterForm) {
    IniImage img = IniImage::fromText(
        "junk\r\n[other]\r\n x = y \r\ntext line\r\n; gone\r\n\r\n[midiindevices]\r\nmidiportin1=3\r\n");
    img.setInteger("MidiInDevices", "MidiPortIn1", -1);
    img.setInteger("MidiOutDevices", "MidiPortOut1", 2);
    img.setValue("Mapper", "LastUsedMapper", "/m/song.map");
    EXPECT_EQ(img.toText(),
              "[other]\r\nx=y\r\ntext line\r\n\r\n"
              "[midiindevices]\r\nMidiPortIn1=-1\r\n\r\n"
              "[MidiOutDevices]\r\nMidiPortOut1=2\r\n\r\n"
              "[Mapper]\r\nLastUsedMapper=/m/song.map\r\n\r\n");
}

TEST(IniImage, WriterReplacesTheLastOfDuplicatesOnly) {
    IniImage img = IniImage::fromText("[S]\r\na=1\r\n[S]\r\na=2\r\nA=3\r\n");
    img.setInteger("s", "a", 9);
    EXPECT_EQ(img.toText(), "[S]\r\na=1\r\n\r\n[S]\r\na=2\r\na=9\r\n\r\n");
    EXPECT_EQ(img.value("S", "A"), "9");
}

TEST(IniImage, MissingFileIsEmptyAndAnUnreadableOneIsAnError) {
    EXPECT_TRUE(IniImage::fromFile("/nonexistent-dir/none.ini").sections().empty());
    try {
        IniImage::fromFile("/");  // a folder exists but cannot be read as a file
        FAIL() << "no error";
    } catch (const maps::FileError& e) {
        EXPECT_STREQ(e.what(), "Cannot open file /");
    }
}

}  // namespace
