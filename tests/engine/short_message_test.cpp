// MIDI short messages: their lengths by status, packing and unpacking, slot numbers.

#include "relay/midi/short_message.h"

#include <gtest/gtest.h>

namespace {

using engine::isSlot;
using engine::packShortMessage;
using engine::ShortMessage;
using engine::shortMessageLength;
using engine::unpackShortMessage;

// One status byte and the whole length expected for it, the status included: 2 means one data byte
// follows. A length of 0 marks a byte that starts no short message.
struct LengthRow {
    uint8_t status;
    int length;
    const char* why;
};

TEST(ShortMessage, LengthFollowsTheStatus) {
    const LengthRow rows[] = {
        {0x00, 0, "a data byte starts no message"},
        {0x7F, 0, "the highest data byte starts no message either"},
        {0x80, 3, "note-off on channel 1"},
        {0x9F, 3, "note-on on channel 16"},
        {0xA5, 3, "polyphonic pressure"},
        {0xB0, 3, "controller"},
        {0xC0, 2, "program change carries one data byte"},
        {0xCF, 2, "program change on channel 16"},
        {0xD3, 2, "channel pressure carries one data byte"},
        {0xE0, 3, "pitch bend carries two"},
        {0xEF, 3, "pitch bend on channel 16"},
        {0xF0, 0, "system exclusive is no short message"},
        {0xF1, 2, "time code quarter frame"},
        {0xF2, 3, "song position"},
        {0xF3, 2, "song select"},
        {0xF4, 1, "undefined system common: the status alone"},
        {0xF6, 1, "tune request"},
        {0xF7, 0, "the end of system exclusive is no short message"},
        {0xF8, 1, "timing clock"},
        {0xFE, 1, "active sensing"},
        {0xFF, 1, "system reset"},
    };
    for (const LengthRow& row : rows) {
        EXPECT_EQ(shortMessageLength(row.status), row.length) << row.why;
    }
}

// The rows go beyond valid MIDI on purpose of the round trip: data bytes 0x80 and 0xFF have the
// top bit set, so packing may neither mask data to seven bits nor refuse a status such as 0x00.
TEST(ShortMessage, PackedBytesComeBackAsTheyWent) {
    const ShortMessage messages[] = {
        {0x90, 60, 100}, {0x80, 0, 0}, {0xCF, 127, 0}, {0xFF, 0xFF, 0xFF}, {0x00, 0x80, 0x7F}};
    for (const ShortMessage& m : messages) {
        const uint32_t packed = packShortMessage(m.status, m.data1, m.data2);
        // Three bytes fill 24 bits, so even 0xFF, 0xFF, 0xFF leaves the top byte of the word 0.
        EXPECT_LE(packed, 0xFFFFFFu);
        EXPECT_EQ(unpackShortMessage(packed), m) << std::hex << packed;
    }
    // Status in the low byte, as the MIDI input callback gets it.
    EXPECT_EQ(packShortMessage(0x90, 0x3C, 0x64), 0x643C90u);
    // The 5 lands in bits 8 to 15, giving 0x05C3.
    EXPECT_EQ(packShortMessage(0xC3, 5), 0x0005C3u) << "data bytes left out are 0";
}

TEST(ShortMessage, UnpackingIgnoresTheTopByte) {
    EXPECT_EQ(unpackShortMessage(0xAB643C90u), (ShortMessage{0x90, 0x3C, 0x64}));
}

// Channels come back counted from 0, so 0x9F gives 15 for channel 16. The kind keeps the high four
// bits in place, which makes 0xF0 of timing clock 0xF8.
TEST(ShortMessage, KindAndChannelSplitTheStatus) {
    EXPECT_EQ(engine::statusKind(0x9F), 0x90);
    EXPECT_EQ(engine::statusChannel(0x9F), 15);
    EXPECT_EQ(engine::statusKind(0xF8), 0xF0);
}

TEST(ShortMessage, OnlyOneToTheSlotCountIsASlot) {
    EXPECT_FALSE(isSlot(0)) << "port 0 sends nothing";
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) EXPECT_TRUE(isSlot(slot)) << slot;
    EXPECT_FALSE(isSlot(engine::kSlotCount + 1));
    // 257 is 0x101, which cut to a byte would be slot 1, so the range must be checked on the full
    // int.
    EXPECT_FALSE(isSlot(257)) << "a byte's worth above a slot must not wrap round to it";
    EXPECT_FALSE(isSlot(-1));
}

}  // namespace
