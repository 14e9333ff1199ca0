// The engine inside a MIDI system's periods (as under JACK), with the in-memory system
// run in periods by hand: every message is mapped in the period it arrives in, sent at
// its own frame, delayed to the frame, and the window thread's sends, panic, slot
// changes and clock stop reach the period as commands.

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "relay/engine/engine.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/engine_test_util.h"

namespace {

using engine::MemoryMidiSystem;
using engine::NoteRelayEngine;
using enginetest::Entry;
using enginetest::pack;
using enginetest::Sent;
using enginetest::setEntry;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 512;

// Channel 1: note n plays note n on channel 1, slot 1, with the delay `ms` of its row.
class PeriodRelay : public ::testing::Test {
protected:
    PeriodRelay() {
        midi.runInPeriods(kRate, kFrames);
        relay = std::make_unique<NoteRelayEngine>(midi);
        relay->MidiInDeviceId = 0;
        relay->MidiOutDeviceId1 = 1;
        relay->MidiOutDeviceId2 = 2;
        relay->MidiOutDeviceId3 = engine::kOutputNotUsed;
        relay->MidiOutDeviceId4 = engine::kOutputNotUsed;
    }

    void mapNote(int note, int plusMs, int port = 1, int patch = -1, int ctrl = -1) {
        setEntry(map, 0, note, Entry{note, 1, port, 100, plusMs, patch, ctrl, 100});
    }
    void start() {
        relay->publishMap(map);
        ASSERT_TRUE(relay->procStartTimer().empty());
        midi.clearSent();
    }
    // The message arrives at `offset` of the next period; returns its frame.
    uint64_t play(uint32_t offset, uint32_t message) {
        const uint64_t frame = midi.nextPeriodFrame() + offset;
        midi.injectAt(0, offset, message);
        return frame;
    }

    MemoryMidiSystem midi{4, 1};
    maps::MapTable map;
    std::unique_ptr<NoteRelayEngine> relay;
};

TEST_F(PeriodRelay, RunsInPeriodsWithoutAClockThread) {
    EXPECT_TRUE(relay->runsInPeriods());
}

struct DelayRow {
    int plusMs;
    uint32_t offset;
    uint64_t frames;  // after the note's own frame
    const char* why;
};

class DelayToTheFrame : public PeriodRelay, public ::testing::WithParamInterface<DelayRow> {};

TEST_P(DelayToTheFrame, ANoteLeavesItsDelayInFramesAfterItsOwnFrame) {
    const DelayRow& row = GetParam();
    mapNote(60, row.plusMs);
    start();
    const uint64_t at = play(row.offset, pack(0x90, 60, 100));
    midi.runPeriods(static_cast<int>((row.offset + row.frames) / kFrames) + 2);
    const std::vector<Sent> sent = midi.sent();
    ASSERT_EQ(sent.size(), 1u) << row.why;
    EXPECT_EQ(sent[0], (Sent{1, 0x90, 60, 100, at + row.frames})) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DelayToTheFrame,
    ::testing::Values(DelayRow{0, 0, 0, "at once, at the start of the period"},
                      DelayRow{0, 311, 0,
                               "at once keeps its place inside the period, not its start"},
                      DelayRow{5, 17, 240, "+MS 5 lands inside the same period, 240 frames on"},
                      DelayRow{5, 400, 240, "+MS 5 crosses into the next period at its frame"},
                      DelayRow{20, 100, 960, "+MS 20: 960 frames, whatever the period length"},
                      DelayRow{999, 511, 47952, "+MS 999 from the last frame of a period"}));

TEST_F(PeriodRelay, ADelayedNoteFallingDueBeforeALaterMessageOfThePeriodLeavesFirst) {
    mapNote(60, 1);  // 48 frames
    mapNote(62, 0);
    start();
    const uint64_t first = play(10, pack(0x90, 60, 100));
    const uint64_t second = play(300, pack(0x90, 62, 100));
    midi.runPeriods(2);
    EXPECT_EQ(midi.sent(),
              (std::vector<Sent>{{1, 0x90, 60, 100, first + 48}, {1, 0x90, 62, 100, second}}));
}

TEST_F(PeriodRelay, EqualDueFramesLeaveInTheOrderTheyCame) {
    mapNote(60, 5);
    mapNote(61, 5, 1, 7, 10);  // its note, program change and controller share the frame
    mapNote(62, 5);
    start();
    const uint64_t at = play(40, pack(0x90, 62, 90));
    play(40, pack(0x90, 61, 91));
    play(40, pack(0x90, 60, 92));
    midi.runPeriods(2);
    const uint64_t due = at + 240;
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{1, 0x90, 62, 90, due},
                                              {1, 0x90, 61, 91, due},
                                              {1, 0xC0, 7, 0, due},
                                              {1, 0xB0, 10, 100, due},
                                              {1, 0x90, 60, 92, due}}));
}

TEST_F(PeriodRelay, TheCounterFollowsTheFramesWhileTheClockRuns) {
    start();
    const uint64_t before = relay->tickCount();
    midi.runPeriods(300);  // 153,600 frames: 3,200 ms
    EXPECT_EQ(relay->tickCount() - before, 3200u);
}

TEST_F(PeriodRelay, StoppingTheClockKeepsTheRemainingDistanceOfQueuedEvents) {
    mapNote(60, 600);
    start();
    play(0, pack(0x90, 60, 100));
    midi.runPeriods(10);  // 5,120 frames (about 107 ms) of its 28,800
    relay->procStopTimer();
    midi.clearSent();
    midi.runPeriods(1000);  // the clock stands: nothing falls due
    EXPECT_TRUE(midi.sent().empty());
    const uint64_t starting = midi.nextPeriodFrame();
    ASSERT_TRUE(relay->procStartTimer().empty());
    const uint64_t restart = midi.nextPeriodFrame();
    midi.clearSent();
    midi.runPeriods(100);
    const std::vector<Sent> sent = midi.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The clock runs from the first period of the start on, while the devices open.
    EXPECT_EQ(sent[0].frame - restart, 28800u - 5120u - (restart - starting));
}

TEST_F(PeriodRelay, StoppingSwitchesHeldNotesOffThroughTheirSlotBeforeItCloses) {
    mapNote(60, 0);
    setEntry(map, 0, 61, Entry{61, 2, 2, 100, 0, -1, 7, 120});  // controller 7 on slot 2
    start();
    play(5, pack(0x90, 60, 100));
    play(6, pack(0x90, 61, 100));
    midi.runPeriods(1);
    midi.clearSent();
    relay->procStopTimer();
    const std::vector<Sent> sent = midi.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ((Sent{1, 0x80, 60, 0, sent[0].frame}), sent[0]);
    EXPECT_EQ((Sent{2, 0x81, 61, 0, sent[1].frame}), sent[1]);
    EXPECT_EQ((Sent{2, 0xB1, 7, 90, sent[2].frame}), sent[2]);
    EXPECT_FALSE(midi.isOpen(1));
    EXPECT_FALSE(midi.isOpen(2));
}

TEST_F(PeriodRelay, WindowSendsAndAllNotesOffGoThroughTheNextPeriod) {
    mapNote(60, 0);
    mapNote(62, 500);
    start();
    play(0, pack(0x90, 60, 100));
    play(1, pack(0x90, 62, 100));  // queued: dropped by the panic
    midi.runPeriods(1);
    midi.clearSent();
    const uint64_t next = midi.nextPeriodFrame();
    EXPECT_TRUE(relay->sendToSlot(2, 0xC3, 12, 0));
    EXPECT_TRUE(midi.sent().empty()) << "nothing leaves between periods";
    midi.runPeriods(1);
    EXPECT_EQ(midi.takeSent(), (std::vector<Sent>{{2, 0xC3, 12, 0, next}}));

    relay->AllNotesOff();
    midi.runPeriods(100);
    const std::vector<Sent> sent = midi.sent();
    ASSERT_EQ(sent.size(), 1u + 2 * 48u);
    EXPECT_EQ(sent[0], (Sent{1, 0x80, 60, 0, sent[0].frame}));
    for (const Sent& s : sent) EXPECT_NE(s.data1, 62) << "a queued note-on came after the panic";
}

TEST_F(PeriodRelay, AClosedInputMapsNothing) {
    mapNote(60, 0);
    start();
    relay->CloseMidiIn();
    play(0, pack(0x90, 60, 100));
    midi.runPeriods(2);
    EXPECT_TRUE(midi.sent().empty());
}

TEST_F(PeriodRelay, AnInputThatGoesAwayReleasesWhatItHeldInTheNextPeriod) {
    mapNote(60, 0);
    mapNote(62, 20, 2);  // slot 2, 960 frames later
    relay->MidiInDeviceName = "Memory In 0";
    start();
    play(0, pack(0x90, 60, 100));
    play(1, pack(0x90, 62, 100));
    play(2, pack(0xB0, 64, 127));
    midi.runPeriods(3);
    midi.clearSent();
    midi.removeInput("Memory In 0");
    const std::vector<engine::DeviceEvent> events = relay->pollDevices();
    EXPECT_EQ(engine::deviceEventsText(events),
              "Input: \"Memory In 0\" is not available: 2 held notes and 1 pedal released");
    midi.runPeriods(3);
    const std::vector<Sent> sent = midi.sent();
    ASSERT_EQ(sent.size(), 4u);
    const uint64_t at = sent[0].frame;
    EXPECT_EQ(sent[0], (Sent{1, 0x80, 60, 0, at}));
    EXPECT_EQ(sent[1], (Sent{1, 0xB0, 64, 0, at}));
    EXPECT_EQ(sent[2], (Sent{2, 0xB0, 64, 0, at}));
    EXPECT_EQ(sent[3], (Sent{2, 0x80, 62, 0, at + 960})) << "the note-off keeps its delay";
    relay->procStopTimer();
}

// The device window changing one device while playing: only that one closes and opens
// again, the period goes on with the others, and what the old one held ends there.
TEST_F(PeriodRelay, ChangingOneDeviceWhilePlayingLeavesTheOthersAlone) {
    mapNote(60, 0);
    mapNote(62, 0, 2);
    relay->MidiOutDeviceId3 = 3;
    start();
    play(0, pack(0x90, 60, 100));
    play(1, pack(0x90, 62, 100));
    midi.runPeriods(1);
    midi.clearSent();
    const int opened1 = midi.timesOpened(1);

    EXPECT_TRUE(relay->changeDevice(2, 3, "Memory Out 3").empty());  // slot 2 joins slot 3
    std::vector<Sent> sent = midi.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{2, 0x80, 62, 0, sent[0].frame})) << "switched off where it sounds";
    EXPECT_FALSE(midi.isOpen(2));
    EXPECT_TRUE(midi.isOpen(3));
    EXPECT_EQ(midi.timesOpened(1), opened1);
    EXPECT_EQ(midi.timesOpened(3), 1) << "a device two slots share opens once";

    play(0, pack(0x80, 60, 0));
    play(1, pack(0x90, 62, 100));
    midi.runPeriods(1);
    sent = midi.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Sent{1, 0x80, 60, 0, sent[0].frame}));
    EXPECT_EQ(sent[1], (Sent{3, 0x90, 62, 100, sent[1].frame}));

    // The input: what it held is released the way it went, then the other one plays.
    midi.addInput("Memory In 1");
    EXPECT_TRUE(relay->changeDevice(0, 1, "Memory In 1").empty());
    midi.runPeriods(1);
    sent = midi.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{3, 0x80, 62, 0, sent[0].frame}));
    midi.injectAt(1, 0, pack(0x90, 60, 100));
    midi.runPeriods(1);
    sent = midi.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{1, 0x90, 60, 100, sent[0].frame}));
    relay->procStopTimer();
}

// While the devices are closed only the fields change; the next start opens them.
TEST_F(PeriodRelay, ChangingADeviceWhileStoppedOpensItWithTheNextStart) {
    EXPECT_TRUE(relay->changeDevice(2, 3, "").empty());
    EXPECT_FALSE(midi.isOpen(3));
    EXPECT_EQ(relay->MidiOutDeviceId2, 3);
    start();
    EXPECT_TRUE(midi.isOpen(3));
    EXPECT_EQ(relay->MidiOutDeviceName2, "Memory Out 3");
    relay->procStopTimer();
}

// A device whose buffer is full refuses what the period writes: nothing is written twice,
// a note whose note-on was refused gets no note-off, and a note-off that was refused is
// written again at the start of the next periods until it goes, so no note hangs.
TEST_F(PeriodRelay, WhatAFullDeviceRefusesIsDroppedAndNoNoteHangs) {
    mapNote(60, 0);
    mapNote(62, 0);
    start();
    midi.failSends(1, 1);
    play(0, pack(0x90, 60, 100));  // refused
    play(1, pack(0x90, 62, 100));
    midi.runPeriods(1);
    play(0, pack(0x80, 60, 64));  // its note-on never left: dropped too
    midi.runPeriods(1);
    midi.failSends(1, 2);
    const uint64_t refusedAt = play(0, pack(0x80, 62, 64));  // refused, and again next period
    midi.runPeriods(1);
    const uint64_t retried = midi.nextPeriodFrame();
    midi.runPeriods(2);
    const std::vector<Sent> sent = midi.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Sent{1, 0x90, 62, 100, sent[0].frame}));
    EXPECT_EQ(sent[1], (Sent{1, 0x80, 62, 0, retried + kFrames})) << "refused at " << refusedAt;
    EXPECT_EQ(relay->troubleCounts().sendsRefused, 3u);
    relay->procStopTimer();
    EXPECT_EQ(midi.sent().size(), 2u) << "nothing held at the stop";
}

// The window thread's operations against a period thread that runs on its own, as
// JACK's does: under ThreadSanitizer this shows any state the two share without the
// ring or an atomic.
TEST(PeriodThreads, WindowOperationsMeetARunningPeriodThread) {
    MemoryMidiSystem midi{4, 1};
    midi.runInPeriods(kRate, 64);
    NoteRelayEngine relay(midi);
    relay.MidiInDeviceId = 0;
    relay.MidiOutDeviceId1 = 1;
    relay.MidiOutDeviceId2 = 2;
    relay.MidiOutDeviceId3 = 1;
    relay.MidiOutDeviceId4 = engine::kVirtualOutput;
    maps::MapTable map;
    for (int note = 0; note < 128; ++note) {
        setEntry(map, 0, note,
                 Entry{note, 1, 1 + note % 4, 100, note % 3 == 0 ? 0 : note % 40, -1,
                       note % 5 == 0 ? 7 : -1, note});
    }
    relay.publishMap(map);
    ASSERT_TRUE(relay.procStartTimer().empty());

    std::atomic<bool> done{false};
    std::thread period([&] {
        uint32_t n = 0;
        while (!done.load()) {
            midi.injectAt(0, n % 64, pack(n % 2 ? 0x80 : 0x90, (n / 2) % 128, 100));
            midi.runPeriods(1);
            ++n;
        }
    });
    for (int round = 0; round < 100; ++round) {
        relay.sendToSlot(1 + round % 4, 0x90, 60, 100);
        relay.publishMap(map);
        if (round % 5 == 0) relay.AllNotesOff();
        if (round % 7 == 0) {
            relay.procStopTimer();
            relay.MidiOutDeviceId2 = round % 2 ? 3 : 2;
            relay.procStartTimer();
        }
        relay.pollDevices();
    }
    relay.procStopTimer();
    done.store(true);
    period.join();
    // Every note a device got was switched off by the time the slots closed.
    std::map<std::tuple<int, int, int>, int> sounding;
    for (const Sent& s : midi.sent()) {
        const auto key = std::make_tuple(s.device, s.status & 0x0F, int{s.data1});
        if ((s.status & 0xF0) == 0x90 && s.data2 > 0) ++sounding[key];
        if ((s.status & 0xF0) == 0x80 && sounding[key] > 0) --sounding[key];
    }
    for (const auto& [key, count] : sounding) {
        EXPECT_EQ(count, 0) << "device " << std::get<0>(key) << " note " << std::get<2>(key);
    }
}

}  // namespace
