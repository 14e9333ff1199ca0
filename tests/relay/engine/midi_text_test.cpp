// The one MIDI decoder of the monitor window and `notemap relay --verbose`.

#include "relay/engine/midi_text.h"

#include <gtest/gtest.h>

namespace {

using engine::MonitorRecord;
using engine::Route;

// Pins down the exact text for single messages, for whole monitor lines and for the summary of
// trouble counters. The three tests call plain functions and compare complete strings, so a
// changed space or plural fails as well. A monitor line contains the same message text that the
// first test checks.
TEST(DescribeMidiMessage, DecodesEveryKindOfMessage) {
    struct Row {
        uint8_t status, data1, data2;
        const char* text;
        const char* why;
    };
    // The bend is the second data byte times 128 plus the first, minus 8192: 0x44 gives 8704 -
    // 8192 = +512. Octaves count from -1, so note 60 is 60 / 12 - 1 = 4, C4. Channel numbers are
    // padded to two places to keep the columns aligned.
    const Row rows[] = {
        {0x90, 60, 100, "Ch 1  Note On C4 (60) vel 100", "middle C is C4"},
        {0x9F, 0, 1, "Ch 16 Note On C-1 (0) vel 1", "channel 16, the lowest note"},
        {0x90, 61, 0, "Ch 1  Note On C#4 (61) vel 0 (= Note Off)",
         "a note-on with velocity 0 ends its note"},
        {0x82, 127, 64, "Ch 3  Note Off G9 (127) vel 64", "the highest note"},
        {0xB6, 7, 90, "Ch 7  Control 7 = 90", "controller number and value"},
        {0xC1, 0, 0, "Ch 2  Program 0 \"Acoustic Grand Piano\"",
         "programs count from 0, as the send panel names them"},
        {0xC0, 127, 0, "Ch 1  Program 127 \"Gunshot\"", "the last program"},
        {0xE0, 0x00, 0x44, "Ch 1  Pitch Bend +512", "above the centre has a sign"},
        {0xE4, 0x00, 0x40, "Ch 5  Pitch Bend 0", "the centre"},
        {0xE0, 0x00, 0x00, "Ch 1  Pitch Bend -8192", "the lowest bend"},
        {0xA0, 60, 30, "Ch 1  A0 3C 1E", "polyphonic pressure in hex"},
        {0xD3, 50, 0, "Ch 4  D3 32", "channel pressure: two bytes"},
        {0xF8, 0, 0, "F8", "timing clock: one byte, no channel"},
        {0xF2, 0x10, 0x20, "F2 10 20", "song position: three bytes"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(engine::describeMidiMessage(row.status, row.data1, row.data2), row.text)
            << row.why;
    }
}

TEST(MonitorLine, NamesTheTickAndWhereTheMessageWent) {
    struct Row {
        MonitorRecord record;
        const char* line;
    };
    // The record holds tick, the three message bytes, slot, route and whether the device refused
    // it. An incoming message has slot 0 and its line names no slot. The route column is padded so
    // that the message text starts at the same place in each line.
    const Row rows[] = {
        {{12, 0x90, 60, 100, 0, Route::in, false},
         "       12  In             Ch 1  Note On C4 (60) vel 100"},
        {{12, 0x92, 72, 50, 2, Route::atOnce, false},
         "       12  Out 2 at once  Ch 3  Note On C5 (72) vel 50"},
        {{32, 0x92, 72, 50, 2, Route::queued, false},
         "       32  Out 2 queued   Ch 3  Note On C5 (72) vel 50"},
        {{40, 0x80, 72, 0, 4, Route::switchOff, false},
         "       40  Out 4 closing  Ch 1  Note Off C5 (72) vel 0"},
        {{41, 0xB0, 123, 0, 1, Route::panic, true},
         "       41  Out 1 panic    Ch 1  Control 123 = 0  (refused by the device)"},
    };
    for (const Row& row : rows) EXPECT_EQ(engine::monitorLine(row.record), row.line);
}

TEST(TroubleText, ListsOnlyTheCountersThatAreNotZero) {
    // The counters stand in the order dropped, refused, caught errors, queued beyond the pool;
    // those not given are 0. With all of them 0 the text is empty, and a count of 1 takes the
    // singular.
    EXPECT_EQ(engine::troubleText({}), "");
    EXPECT_EQ(engine::troubleText({0, 1, 0}), "1 send refused by a device");
    EXPECT_EQ(engine::troubleText({3, 0, 2}),
              "3 events dropped for lack of memory, 2 errors caught in the MIDI input");
    EXPECT_EQ(engine::troubleText({0, 2, 0, 5}),
              "2 sends refused by a device, 5 events queued beyond the prepared pool");
}

}  // namespace
