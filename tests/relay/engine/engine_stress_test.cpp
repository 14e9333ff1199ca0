// Three threads on one engine: an input thread playing notes (some delayed, some at
// once), the running clock releasing the delayed ones, and a window thread sending by
// hand through the same slots. Afterwards every message is out exactly once. Run under
// ThreadSanitizer too, which must stay silent.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "maps/map_table.h"
#include "relay/engine/engine.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/relay_test_util.h"

namespace {

using enginetest::pack;
using enginetest::Sent;

constexpr int kNotes = 10000;  // note-ons, each followed later by its note-off
constexpr int kManual = 5000;  // pitch bends and short notes sent by hand
constexpr int kVelPercent = 100;
constexpr uint8_t kReleaseVelocity = 64;  // at Vel% 100 it leaves as it came

// Slots 1 and 2 share device 1; slot 3 is device 3, slot 4 device 4.
constexpr int kDeviceOfSlot[5] = {0, 1, 1, 3, 4};

// Channel 1, note n: note n % 64 on channel 1 + n % 16 through slot 1 + n % 4, at once
// when n is a multiple of 3, else 1-5 ms later; a program change n when n is a multiple
// of 5. Notes n and n + 64 thus reach the same slot, channel and note, one at once and
// the other delayed, so the input and the clock thread count the same held notes.
struct Route {
    int port, channel, plusMs, patch;
};
Route routeOf(int n) {
    return {1 + n % 4, n % 16, n % 3 == 0 ? 0 : 1 + n % 5, n % 5 == 0 ? n : -1};
}

maps::MapTable stressMap() {
    maps::MapTable map;
    for (int n = 0; n < 128; ++n) {
        const Route r = routeOf(n);
        enginetest::setEntry(
            map, 0, n, {n % 64, r.channel + 1, r.port, kVelPercent, r.plusMs, r.patch, -1, 0});
    }
    return map;
}

// The i-th note: every (note, velocity) pair differs, so a note-on lost and another
// doubled cannot hide each other.
int noteOf(int i) {
    return i % 128;
}
int velocityOf(int i) {
    return 1 + (i / 128) % 127;
}

// The i-th send by hand: a pitch bend told apart by its data, or a short note on a
// slot, channel and note that mapped notes also use, so all three threads count notes
// on one slot.
struct Manual {
    int slot;
    uint8_t status, data1, data2;
};
std::vector<Manual> manualSends(int i) {
    const int slot = 1 + i % 4;
    if (i % 2 == 0) {
        return {{slot, static_cast<uint8_t>(0xE0 | (i % 16)), static_cast<uint8_t>(i & 0x7F),
                 static_cast<uint8_t>((i >> 7) & 0x7F)}};
    }
    const Route r = routeOf((i * 4 + slot - 1) % 128);  // a note that slot plays
    const auto note = static_cast<uint8_t>(((i * 4 + slot - 1) % 128) % 64);
    return {{slot, static_cast<uint8_t>(0x90 | r.channel), note,
             static_cast<uint8_t>(1 + (i / 2) % 127)},
            {slot, static_cast<uint8_t>(0x80 | r.channel), note, 0}};
}

auto key(const Sent& s) {
    return std::make_tuple(s.device, s.status, s.data1, s.data2);
}
void sortSent(std::vector<Sent>& v) {
    std::sort(v.begin(), v.end(), [](const Sent& a, const Sent& b) { return key(a) < key(b); });
}

TEST(ThreeThreads, EveryMessageGoesOutExactlyOnce) {
    engine::MemoryMidiSystem midi(8, 1);
    midi.reserveRecords(4 * (kNotes * 3 + kManual));
    engine::NoteRelayEngine relay(midi);
    relay.publishMap(stressMap());
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        relay.MidiOutDeviceId(slot) = kDeviceOfSlot[slot];
    }
    relay.procStartTimer();

    std::vector<Sent> expected;
    for (int i = 0; i < kNotes; ++i) {
        const int n = noteOf(i);
        const Route r = routeOf(n);
        const int dev = kDeviceOfSlot[r.port];
        expected.push_back({dev, static_cast<uint8_t>(0x90 | r.channel),
                            static_cast<uint8_t>(n % 64), static_cast<uint8_t>(velocityOf(i))});
        if (r.patch >= 0) {
            expected.push_back(
                {dev, static_cast<uint8_t>(0xC0 | r.channel), static_cast<uint8_t>(r.patch), 0});
        }
        expected.push_back({dev, static_cast<uint8_t>(0x80 | r.channel),
                            static_cast<uint8_t>(n % 64), kReleaseVelocity});
    }
    for (int i = 0; i < kManual; ++i) {
        for (const Manual& m : manualSends(i)) {
            expected.push_back({kDeviceOfSlot[m.slot], m.status, m.data1, m.data2});
        }
    }

    std::atomic<int> refused{0};
    std::thread input([&] {
        // Each note-off follows the next note-on, so notes overlap.
        for (int i = 0; i <= kNotes; ++i) {
            if (i < kNotes && !midi.inject(0, pack(0x90, noteOf(i), velocityOf(i)))) {
                refused.fetch_add(1);
            }
            if (i > 0 && !midi.inject(0, pack(0x80, noteOf(i - 1), kReleaseVelocity)))
                refused.fetch_add(1);
            // Now and then a pause, so the clock also finds the queue short or empty.
            if (i % 256 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::thread window([&] {
        for (int i = 0; i < kManual; ++i) {
            for (const Manual& m : manualSends(i)) {
                relay.sendToSlot(m.slot, m.status, m.data1, m.data2);
            }
        }
    });
    input.join();
    window.join();
    ASSERT_EQ(refused.load(), 0);
    ASSERT_TRUE(relaytest::waitFor([&] { return relay.queue().size() == 0; }))
        << relay.queue().size() << " events never left the queue";

    std::vector<Sent> relayed = midi.sent();
    // Held notes: a delayed note-off that fell due in the same tick as its note-on may
    // leave first; the stop below switches such notes off.
    uint32_t held = 0;
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        for (int ch = 0; ch < 16; ++ch) {
            for (int n = 0; n < 128; ++n) held += relay.MidiOutputPort(slot).heldCount(ch, n);
        }
    }
    relay.procStopTimer();
    const std::vector<Sent> all = midi.sent();
    ASSERT_GE(all.size(), relayed.size());
    const std::vector<Sent> atStop(all.begin() + relayed.size(), all.end());

    EXPECT_EQ(relayed.size(), expected.size()) << "count in = count out";
    sortSent(relayed);
    sortSent(expected);
    EXPECT_TRUE(relayed == expected) << "no message lost, doubled or changed";
    EXPECT_EQ(relay.queue().droppedForLackOfMemory(), 0u);

    EXPECT_EQ(atStop.size(), held) << "the stop sends one note-off per held note";
    for (const Sent& s : atStop) {
        EXPECT_EQ(s.status & 0xF0, 0x80) << s;
        EXPECT_EQ(s.data2, 0) << s;
    }
    RecordProperty("held_at_stop", static_cast<int>(held));
}

}  // namespace
