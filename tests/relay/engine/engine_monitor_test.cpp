// What the engine tells its monitor and counters, and All Notes Off: in-memory MIDI,
// the clock ticked by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/engine/engine.h"
#include "relay/engine/midi_text.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/all_notes_off.h"
#include "tests/support/engine_test_util.h"

namespace {

using enginetest::Entry;
using enginetest::pack;
using enginetest::Sent;
using testsupport::controllersOnAllChannels;

// Test fixture that builds a relay on in-memory MIDI with two mapped notes and open devices but no
// running clock, so a queued message leaves only when a test calls ClockTick. Sends that need no
// delay go out inside inject itself, which lets the tests check results straight after it.
struct Rig {
    Rig() {
        maps::MapTable map;
        // Note 60 to slot 2 at once, note 62 to slot 1 after 3 ms.
        enginetest::setEntry(map, 0, 60, Entry{72, 3, 2, 50, 0, -1, -1, 0});
        enginetest::setEntry(map, 0, 62, Entry{74, 1, 1, 100, 3, -1, -1, 0});
        relay.publishMap(map);
        // Slot 3 shares slot 2's device.
        const int32_t devices[engine::kSlotCount] = {0, 1, 1, 2};
        for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
            // Slots count from 1 and the array from 0: slot 1 sends to device 0, slots 2 and 3 to
            // device 1, slot 4 to device 2. Expected messages name the device, not the slot.
            relay.MidiOutDeviceId(slot) = devices[slot - 1];
        }
        relay.OpenDevs();  // the clock stays stopped: the test ticks it
    }
    // Pops records until the ring is empty, so a second call returns only what was recorded since
    // the first.
    std::vector<std::string> drainLines() {
        std::vector<std::string> lines;
        engine::MonitorRecord r;
        while (relay.traffic().ring().pop(r)) lines.push_back(engine::monitorLine(r));
        return lines;
    }
    // Must stay declared before relay, which is constructed with a reference to it and has to be
    // destroyed first.
    engine::MemoryMidiSystem midi;
    engine::NoteRelayEngine relay{midi};
};

TEST(Monitor, ListsWhatCameInAndWhatWentOutQueuedOnesWhenReleased) {
    Rig rig;
    rig.relay.traffic().setMonitoring(true);
    rig.relay.setTickCount(10);
    rig.midi.inject(0, pack(0x90, 62, 100));  // queued until tick 13
    rig.midi.inject(0, pack(0x90, 60, 100));  // at once
    // Four ticks take the counter from 10 to 14; the note with 3 ms of delay leaves on the third,
    // at 13.
    for (int i = 0; i < 4; ++i) rig.relay.ClockTick();
    // The data bytes 0 and 0x44 make 68 * 128 = 8704, which is 512 above the centre of 8192. The
    // bend goes to both places channel 1's notes are mapped to: slot 1 on channel 1 and slot 2 on
    // channel 3.
    rig.midi.inject(0, pack(0xE0, 0, 0x44));  // where channel 1's notes go
    EXPECT_EQ(rig.drainLines(), (std::vector<std::string>{
                                    "       10  In             Ch 1  Note On D4 (62) vel 100",
                                    "       10  In             Ch 1  Note On C4 (60) vel 100",
                                    "       10  Out 2 at once  Ch 3  Note On C5 (72) vel 50",
                                    "       13  Out 1 queued   Ch 1  Note On D5 (74) vel 100",
                                    "       14  In             Ch 1  Pitch Bend +512",
                                    "       14  Out 1 at once  Ch 1  Pitch Bend +512",
                                    "       14  Out 2 at once  Ch 3  Pitch Bend +512",
                                }));
}

TEST(Monitor, CountsTrafficAlwaysButFillsTheRingOnlyWhileMonitoring) {
    Rig rig;
    rig.midi.inject(0, pack(0x90, 60, 100));
    rig.midi.inject(0, pack(0x80, 60, 0));
    EXPECT_EQ(rig.relay.traffic().receivedCount(), 2u);
    EXPECT_EQ(rig.relay.traffic().sentCount(2), 2u);
    EXPECT_EQ(rig.relay.traffic().sentCount(1), 0u);
    EXPECT_TRUE(rig.drainLines().empty());
}

TEST(Monitor, AFullRingDropsRecordsAndCountsThemWithoutStoppingTheTraffic) {
    Rig rig;
    rig.relay.traffic().setMonitoring(true);
    // Injecting as many notes as the ring has places offers it twice its capacity in records.
    // Nothing is drained meanwhile, so one half is kept and the other half counted as dropped.
    const size_t capacity = rig.relay.traffic().ring().capacity();
    // Each note is two records: in and out.
    for (size_t i = 0; i < capacity; ++i) rig.midi.inject(0, pack(0x90, 60, 100));
    EXPECT_EQ(rig.relay.traffic().ring().dropped(), capacity);
    EXPECT_EQ(rig.relay.traffic().sentCount(2), capacity) << "every note was still sent";
    EXPECT_EQ(rig.drainLines().size(), capacity);
}

TEST(Trouble, CountsSendsThatADeviceRefused) {
    Rig rig;
    EXPECT_FALSE(rig.relay.troubleCounts().any());
    // Device 1 is where slot 2 sends, and note 60 is mapped to slot 2; the two refusals must show
    // up in sendsRefused alone.
    rig.midi.failSends(1, 2);
    rig.midi.inject(0, pack(0x90, 60, 100));
    rig.midi.inject(0, pack(0x80, 60, 0));
    const engine::TroubleCounts counts = rig.relay.troubleCounts();
    EXPECT_EQ(counts.sendsRefused, 2u);
    EXPECT_EQ(counts.droppedForLackOfMemory, 0u);
    EXPECT_EQ(counts.callbackExceptions, 0u);
}

TEST(AllNotesOff, SwitchesOffHeldNotesSendsTheControllersAndEmptiesTheQueue) {
    Rig rig;
    // Slot 3 shares device 1 with slot 2, so that device is expected to get one set of
    // controllers, slot 2's.
    rig.relay.MidiOutputPort(3).setActive(false);  // a closed slot sends nothing
    rig.relay.sendToSlot(4, 0x95, 40, 90);         // slot 4 holds two notes
    rig.relay.sendToSlot(4, 0x90, 41, 90);
    rig.midi.inject(0, pack(0x90, 62, 100));  // queued: must never sound
    // Forgets the two note-ons of slot 4, leaving only what AllNotesOff sends to compare.
    rig.midi.clearSent();

    rig.relay.AllNotesOff();

    std::vector<Sent> expected = controllersOnAllChannels(0);  // slot 1: holds nothing
    const std::vector<Sent> slot2 = controllersOnAllChannels(1);
    expected.insert(expected.end(), slot2.begin(), slot2.end());
    // Note-offs come before the slot's controllers and in channel order, not the order played:
    // note 41 on status 0x80 precedes note 40 on 0x85, though 40 was started first.
    expected.push_back({2, 0x80, 41, 0});
    expected.push_back({2, 0x85, 40, 0});
    const std::vector<Sent> slot4 = controllersOnAllChannels(2);
    expected.insert(expected.end(), slot4.begin(), slot4.end());
    EXPECT_EQ(rig.midi.sent(), expected);
    EXPECT_EQ(rig.relay.queue().size(), 0u);
    EXPECT_EQ(rig.relay.MidiOutputPort(4).heldCount(5, 40), 0u);

    rig.midi.clearSent();
    // Five ticks go past the 3 ms delay of note 62, so it would have been sent by now had it
    // stayed queued.
    for (int i = 0; i < 5; ++i) rig.relay.ClockTick();
    EXPECT_TRUE(rig.midi.sent().empty()) << "the queued note was discarded";
    EXPECT_TRUE(rig.relay.MidiOutputPort(1).Active()) << "the devices stay open";
    rig.midi.inject(0, pack(0x90, 60, 100));
    EXPECT_EQ(rig.midi.sent(), (std::vector<Sent>{{1, 0x92, 72, 50}})) << "and keep relaying";
}

}  // namespace
