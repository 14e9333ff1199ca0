// MIDI short messages: their lengths by status, packing and unpacking, slot numbers.

#include "relay/midi/short_message.h"

#include <gtest/gtest.h>

#include <vector>

#include "relay/midi/incoming_check.h"

namespace {

using engine::isSlot;
using engine::packShortMessage;
using engine::ShortMessage;
using engine::shortMessageLength;
using engine::unpackShortMessage;

// length is what shortMessageLength must give: the status byte and its data bytes together, or 0
// if the status cannot start a short message.
struct LengthRow {
    uint8_t status;
    int length;
    const char* why;
};

TEST(ShortMessage, LengthFollowsTheStatus) {
    // Channel messages are taken at both ends of some ranges, since their length must depend on
    // the high four bits alone: 0xC0 and 0xCF both give 2. From 0xF0 on the low bits matter too:
    // 0xF1 gives 2 and 0xF2 gives 3.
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

TEST(ShortMessage, PackedBytesComeBackAsTheyWent) {
    // Some of these are no valid MIDI, such as data bytes of 0xFF or 0x80. Packing must keep all
    // eight bits of each byte and neither check nor limit them.
    const ShortMessage messages[] = {
        {0x90, 60, 100}, {0x80, 0, 0}, {0xCF, 127, 0}, {0xFF, 0xFF, 0xFF}, {0x00, 0x80, 0x7F}};
    for (const ShortMessage& m : messages) {
        const uint32_t packed = packShortMessage(m.status, m.data1, m.data2);
        EXPECT_LE(packed, 0xFFFFFFu);
        EXPECT_EQ(unpackShortMessage(packed), m) << std::hex << packed;
    }
    // Status in the low byte, as the MIDI input callback gets it.
    EXPECT_EQ(packShortMessage(0x90, 0x3C, 0x64), 0x643C90u);
    EXPECT_EQ(packShortMessage(0xC3, 5), 0x0005C3u) << "data bytes left out are 0";
}

TEST(ShortMessage, UnpackingIgnoresTheTopByte) {
    EXPECT_EQ(unpackShortMessage(0xAB643C90u), (ShortMessage{0x90, 0x3C, 0x64}));
}

TEST(ShortMessage, KindAndChannelSplitTheStatus) {
    EXPECT_EQ(engine::statusKind(0x9F), 0x90);
    // Channels count from 0 here, so 15 is what musicians call channel 16.
    EXPECT_EQ(engine::statusChannel(0x9F), 15);
    // System messages have no channel; their low four bits tell which message it is, so 0xF8 has
    // the kind 0xF0.
    EXPECT_EQ(engine::statusKind(0xF8), 0xF0);
}

TEST(ShortMessage, OnlyOneToTheSlotCountIsASlot) {
    EXPECT_FALSE(isSlot(0)) << "port 0 sends nothing";
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) EXPECT_TRUE(isSlot(slot)) << slot;
    EXPECT_FALSE(isSlot(engine::kSlotCount + 1));
    EXPECT_FALSE(isSlot(257)) << "a byte's worth above a slot must not wrap round to it";
    EXPECT_FALSE(isSlot(-1));
}

// What a device sends, event by event (each event's bytes as one MIDI system hands them
// over), and what comes out of the check: whole short messages only, the rest counted.
struct IncomingRow {
    // The split into events matters: a short message must be complete within one event, while a
    // system exclusive may run over several.
    std::vector<std::vector<uint8_t>> events;
    std::vector<uint32_t> messages;
    uint64_t malformed;
    const char* why;
};

TEST(IncomingCheck, PassesWholeMessagesOnlyAndCountsTheRest) {
    // clang-format off
    const IncomingRow rows[] = {
        {{{0x90, 60, 100}, {0xC0, 5}, {0xF8}}, {packShortMessage(0x90, 60, 100),
         packShortMessage(0xC0, 5), packShortMessage(0xF8)}, 0, "whole messages pass"},
        {{{0x90, 60, 100, 0x80, 60, 0}}, {packShortMessage(0x90, 60, 100),
         packShortMessage(0x80, 60, 0)}, 0, "two messages in one event"},
        {{{0xB0, 7}, {0xC0}, {0x90}}, {}, 3, "cut short: dropped, never padded with zeros"},
        {{{0x90, 0x80, 0x40}}, {}, 2,
         "a status byte where a data byte belongs: both cut short"},
        {{{0x90, 60, 0xF8, 100}}, {packShortMessage(0xF8), packShortMessage(0x90, 60, 100)}, 0,
         "real time inside a short message comes out first, the message after it"},
        {{{0x90, 60}, {100}}, {}, 2,
         "a message does not continue in the next event: cut short, then a stray"},
        {{{60, 100}, {0x90, 61, 100}}, {packShortMessage(0x90, 61, 100)}, 1,
         "stray data bytes: one malformed message, then what follows"},
        {{{0xF0, 0x7E, 0x7F, 0x09, 0x01}, {0x90, 60, 100}, {0x80, 60, 0}},
         {packShortMessage(0x90, 60, 100), packShortMessage(0x80, 60, 0)}, 0,
         "a sysex without its F7 ends at the next status byte"},
        {{{0xF0, 0x43, 0x10}, {0x4C, 0xF8, 0x00}, {0xF7}, {0xFE}},
         {packShortMessage(0xF8), packShortMessage(0xFE)}, 0,
         "a sysex over several events is passed over, real time inside it passes"},
        {{{0xF7}}, {}, 1, "an end of sysex with no sysex"},
        {{{}, {0xE0, 0, 0x40}}, {packShortMessage(0xE0, 0, 0x40)}, 0, "an empty event"},
    };
    // clang-format on
    for (const IncomingRow& row : rows) {
        // A new check for each row, because it carries state from one event to the next, such as a
        // system exclusive still open, and its count of malformed messages grows.
        engine::IncomingCheck check;
        std::vector<uint32_t> got;
        for (const std::vector<uint8_t>& event : row.events) {
            // One event may hold several messages, so next is called until it gives false, and pos
            // carries the place reached from call to call. The event 90 3C F8 64 gives 0xF8 first
            // and the note-on second, both from one event.
            size_t pos = 0;
            uint32_t message = 0;
            while (check.next(event.data(), event.size(), pos, message)) got.push_back(message);
            EXPECT_EQ(pos, event.size()) << row.why << ": the whole event is read";
        }
        EXPECT_EQ(got, row.messages) << row.why;
        // For 90 80 40 the count is 2: the note-on is cut short by 0x80, and the note-off that
        // 0x80 begins has one data byte when the event ends. A system exclusive is left out but
        // not counted.
        EXPECT_EQ(check.malformed(), row.malformed) << row.why;
    }
}

}  // namespace
