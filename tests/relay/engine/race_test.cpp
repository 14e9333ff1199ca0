// Threads meeting in the engine: map loads racing the mapping, and the clock
// releasing while the input queues. Meant to be run under ThreadSanitizer as well.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "maps/map_file.h"
#include "relay/engine/engine.h"
#include "tests/support/engine_test_util.h"

namespace fs = std::filesystem;

namespace {

using enginetest::pack;
using enginetest::Sent;

// Every entry of map `which` (0 or 1) maps to note 10+which on channel 1+which,
// with program 20+which and controller 30+which = 40+which.
maps::MapTable uniformMap(int which, int plusMs) {
    maps::MapTable map;
    for (int k = 0; k < 16; ++k) {
        for (int n = 0; n < 128; ++n) {
            // Note, channel, program, controller and its value all differ between the two maps, so
            // a message built partly from one and partly from the other cannot pass for either.
            // Slot 1 and 100 percent are common to both.
            enginetest::setEntry(
                map, k, n,
                {10 + which, 1 + which, 1, 100, plusMs, 20 + which, 30 + which, 40 + which});
        }
    }
    return map;
}

// One thread plays notes while another keeps swapping two uniform maps. Both have delay 0, so
// messages go out within the call and no clock is needed; the single playing thread keeps the four
// messages of a key together in the log.
TEST(Race, EveryMessageIsMappedWithTheOldMapOrTheNewOneNeverAMixture) {
    const fs::path dir = fs::temp_directory_path() / ("engine_race_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string files[2] = {(dir / "a.map").string(), (dir / "b.map").string()};
    maps::writeMapFile(files[0], uniformMap(0, 0));
    maps::writeMapFile(files[1], uniformMap(1, 0));

    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay(midi);
    relay.MidiOutputPort(1).setActive(true);
    relay.MapperFileName = files[0];
    // Loads the first map before the threads meet, since a new engine starts with an all-zero map
    // that matches neither file.
    relay.FillMapperArrays();

    std::atomic<bool> readerDone{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        // Starting at 1 loads the map not yet in use, and alternating makes each load a real
        // change. From here until the join only this thread touches MapperFileName.
        for (int i = 1; !readerDone.load(); ++i) {
            relay.MapperFileName = files[i % 2];
            relay.FillMapperArrays();
            loads.fetch_add(1);
        }
    });
    int messages = 0;
    // Goes on until both limits are met; with the message count alone, a fast run could finish
    // before the loader had swapped any maps.
    while (messages < 2000 || loads.load() < 20) {
        // Each key released before it is struck again: its note-off goes the way its
        // note-on went, whatever was loaded between the two.
        relay.procMapMidiMessage(pack(0x90 | (messages % 16), messages % 128, 100));
        relay.procMapMidiMessage(pack(0x80 | (messages % 16), messages % 128, 64));
        ++messages;
    }
    readerDone.store(true);
    loader.join();
    fs::remove_all(dir);

    const std::vector<Sent> sent = midi.sent();
    // A key gives four messages: note-on, program change, controller and note-off.
    ASSERT_EQ(sent.size(), 4u * messages);
    int fromEach[2] = {0, 0};
    for (size_t i = 0; i < sent.size(); i += 4) {
        // The note-on's channel names the map in use, and the other three must agree with it,
        // including a note-off played after a load. The bound is asserted first because the value
        // indexes fromEach.
        const int which = sent[i].status & 0x0F;
        ASSERT_LE(which, 1);
        const std::vector<Sent> got(sent.begin() + i, sent.begin() + i + 4);
        const std::vector<Sent> expected = {
            {0, static_cast<uint8_t>(0x90 | which), static_cast<uint8_t>(10 + which), 100},
            {0, static_cast<uint8_t>(0xC0 | which), static_cast<uint8_t>(20 + which), 0},
            {0, static_cast<uint8_t>(0xB0 | which), static_cast<uint8_t>(30 + which),
             static_cast<uint8_t>(40 + which)},
            {0, static_cast<uint8_t>(0x80 | which), static_cast<uint8_t>(10 + which), 64}};
        ASSERT_EQ(got, expected) << "message " << i / 4;
        ++fromEach[which];
    }
    EXPECT_GT(fromEach[0] + fromEach[1], 0);
    RecordProperty("loads", loads.load());
}

TEST(Race, TheClockReleasesEveryQueuedMessageOnceWhileTheInputQueuesAndTheWindowSends) {
    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay(midi);
    relay.MidiOutputPort(1).setActive(true);
    relay.MidiOutputPort(2).setActive(true);  // the same device 0: shared
    // With a delay of 3, nothing the input plays goes out directly: the three events of a note all
    // pass through the queue to the clock thread.
    relay.publishMap(uniformMap(0, 3));

    constexpr int kNotes = 3000;
    constexpr int kManual = 1000;
    std::atomic<bool> inputDone{false};
    // The flag is read before the queue size, and it is set only after the last note is queued. An
    // empty queue seen after a true flag is therefore empty for good.
    std::thread clock([&] {
        while (!inputDone.load() || relay.queue().size() > 0) relay.ClockTick();
    });
    std::thread window([&] {
        // Status 0xE5 is one the map never produces, so the window's messages can be told from the
        // clock's on the shared device.
        for (int i = 0; i < kManual; ++i) relay.MidiOutputPort(2).send(0xE5, 0, 64);
    });
    for (int i = 0; i < kNotes; ++i) relay.procMapMidiMessage(pack(0x90, i % 128, 100));
    inputDone.store(true);
    clock.join();
    window.join();

    int notes = 0, programs = 0, controllers = 0, manual = 0;
    for (const Sent& s : midi.sent()) {
        notes += s.status == 0x90;
        programs += s.status == 0xC0;
        controllers += s.status == 0xB0;
        manual += s.status == 0xE5;
    }
    // Exact counts catch a lost event as well as one released twice.
    EXPECT_EQ(notes, kNotes);
    EXPECT_EQ(programs, kNotes);
    EXPECT_EQ(controllers, kNotes);
    EXPECT_EQ(manual, kManual);
}

}  // namespace
