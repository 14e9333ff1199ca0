// The delayed-event queue through the engine: AddItemToHeap, PopItemFromHeap and
// ClockTick with a hand-driven counter.

#include <gtest/gtest.h>

#include <vector>

#include "relay/engine/engine.h"
#include "tests/support/engine_test_util.h"

namespace {

using engine::ScheduledEvent;
using enginetest::pack;
using enginetest::Sent;

// Drives the delayed-event queue by hand through an engine writing to an in-memory MIDI system.
// Tests queue events directly with AddItemToHeap or let a published map delay played notes, then
// set or step the counter and compare what reached the devices. PopItemFromHeap releases what is
// due without moving the counter, while ClockTick releases at the current count and then adds one.
// An event due at D therefore leaves in the tick that starts with the counter at D, not in the one
// that brings it there.
class Queue : public ::testing::Test {
protected:
    void SetUp() override { enginetest::openSlotsOnOwnDevices(relay); }
    // An event for slot 1 whose data 1 names it.
    void add(uint8_t name, uint64_t due, uint8_t port = 1, uint8_t status = 0x90) {
        // Data 2 is 1 and not 0, because a MIDI note-on with velocity 0 means a note-off.
        relay.AddItemToHeap(ScheduledEvent{status, name, 1, port, due});
    }
    // Takes the sent messages out of the MIDI system, so a second call shows only what was sent
    // since the first.
    std::vector<int> names() {
        std::vector<int> out;
        for (const Sent& s : midi.takeSent()) out.push_back(s.data1);
        return out;
    }
    engine::MemoryMidiSystem midi;
    // Declared after midi because it is built on a reference to it; members are destroyed in
    // reverse order, so the engine goes first.
    engine::NoteRelayEngine relay{midi};
};

// The counter ends at 1 after both calls, which shows that PopItemFromHeap leaves it alone and
// that ClockTick counts even with nothing to send.
TEST_F(Queue, AnEmptyQueueSendsNothing) {
    relay.PopItemFromHeap();
    relay.ClockTick();
    EXPECT_TRUE(midi.sent().empty());
    EXPECT_EQ(relay.tickCount(), 1u);
}

TEST_F(Queue, AnEventLeavesInTheTickThatFindsTheCounterAtItsDueTime) {
    relay.setTickCount(10);
    add(1, 10);
    add(2, 11);
    relay.PopItemFromHeap();
    EXPECT_EQ(names(), (std::vector<int>{1})) << "due == counter goes out";
    relay.PopItemFromHeap();
    EXPECT_EQ(names(), (std::vector<int>{})) << "the counter did not move: 11 waits";
    relay.ClockTick();  // releases at 10, counts to 11
    EXPECT_TRUE(names().empty());
    relay.ClockTick();
    EXPECT_EQ(names(), (std::vector<int>{2}));
}

TEST_F(Queue, EverythingDueLeavesInOneCallEarliestFirst) {
    relay.setTickCount(10);
    add(7, 7);
    add(3, 3);
    add(5, 5);
    relay.PopItemFromHeap();
    EXPECT_EQ(names(), (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(relay.queue().size(), 0u);
}

// Order among equal due times has to come from the order of queueing, since a heap by itself does
// not keep it.
TEST_F(Queue, EqualDueTimesLeaveInTheOrderTheyWereQueued) {
    // Five with one due time: a heap alone would give A, E, D, C, B.
    for (uint8_t name = 1; name <= 5; ++name) add(name, 10);
    // Mixed with earlier and later ones, added in between.
    add(20, 9);
    add(6, 10);
    add(21, 11);
    add(7, 10);
    // At 11 all nine events are due, so one call shows the whole order: 20 (due 9), then 1 to 7
    // (due 10), then 21 (due 11).
    relay.setTickCount(11);
    relay.PopItemFromHeap();
    EXPECT_EQ(names(), (std::vector<int>{20, 1, 2, 3, 4, 5, 6, 7, 21}));
}

// All four share due time 10, so only the order of queueing keeps the note-off last. Sent before
// its note-on, it would leave the note sounding.
TEST_F(Queue, ANoteOffQueuedBeforeTheTickFollowsItsNoteOnProgramAndController) {
    relay.AddItemToHeap({0x90, 60, 100, 1, 10});
    relay.AddItemToHeap({0xC0, 5, 0, 1, 10});
    relay.AddItemToHeap({0xB0, 7, 99, 1, 10});
    relay.AddItemToHeap({0x80, 60, 100, 1, 10});
    relay.setTickCount(10);
    relay.ClockTick();
    EXPECT_EQ(midi.sent(),
              (std::vector<Sent>{
                  {1, 0x90, 60, 100}, {1, 0xC0, 5, 0}, {1, 0xB0, 7, 99}, {1, 0x80, 60, 100}}));
}

// Notes played through a delay: what comes in within one millisecond leaves in the
// order it came, so no note hangs and no note is cut off.
struct PlayedThroughADelay {
    const char* why;
    // Ticks must ascend: the playing loop looks only at the next entry, so one with an earlier
    // tick than its predecessor would never match and would hold back the rest.
    std::vector<std::pair<uint64_t, uint32_t>> played;  // tick, message
    std::vector<Sent> expected;
};

class DelayedPlaying : public Queue, public ::testing::WithParamInterface<PlayedThroughADelay> {};

TEST_P(DelayedPlaying, LeavesInTheOrderItCame) {
    maps::MapTable map;
    for (int note = 0; note < 128; ++note) {
        // Maps the note to itself on channel 1 and slot 1 at 100 percent, 1000 ticks late; the -1
        // values leave out the program change and the controller.
        enginetest::setEntry(map, 0, note, {note, 1, 1, 100, 1000, -1, -1, 0});
    }
    relay.publishMap(map);
    midi.clearSent();
    const auto& played = GetParam().played;
    size_t next = 0;
    // Messages go in before the tick of the same number, so one played at 500 is due at 1500.
    // Running to 2000 leaves time for the last of them and would also show anything sent twice.
    for (uint64_t tick = 0; tick <= 2000; ++tick) {
        for (; next < played.size() && played[next].first == tick; ++next) {
            relay.procMapMidiMessage(played[next].second);
        }
        relay.ClockTick();
    }
    EXPECT_EQ(midi.sent(), GetParam().expected) << GetParam().why;
}

// In the second case the release and the new strike are both due at 1500. The note-off was queued
// first and leaves first; the other way round it would silence the note just struck.
INSTANTIATE_TEST_SUITE_P(
    Queue, DelayedPlaying,
    ::testing::Values(
        PlayedThroughADelay{"three short notes in one millisecond: each note-off after its note-on",
                            {{0, pack(0x90, 0x3C, 0x64)},
                             {0, pack(0x80, 0x3C, 0)},
                             {0, pack(0x90, 0x3D, 0x64)},
                             {0, pack(0x80, 0x3D, 0)},
                             {0, pack(0x90, 0x3E, 0x64)},
                             {0, pack(0x80, 0x3E, 0)}},
                            {{1, 0x90, 0x3C, 0x64},
                             {1, 0x80, 0x3C, 0},
                             {1, 0x90, 0x3D, 0x64},
                             {1, 0x80, 0x3D, 0},
                             {1, 0x90, 0x3E, 0x64},
                             {1, 0x80, 0x3E, 0}}},
        PlayedThroughADelay{"a note struck again in the millisecond of its release sounds on",
                            {{0, pack(0x90, 0x3C, 0x64)},
                             {500, pack(0x80, 0x3C, 0)},
                             {500, pack(0x90, 0x3C, 0x64)}},
                            {{1, 0x90, 0x3C, 0x64}, {1, 0x80, 0x3C, 0}, {1, 0x90, 0x3C, 0x64}}}));

TEST_F(Queue, StatusZeroIsNotQueued) {
    relay.AddItemToHeap({0, 60, 100, 1, 10});
    EXPECT_EQ(relay.queue().size(), 0u);
    EXPECT_EQ(relay.queue().spareItems(), engine::EventQueue::kPreparedItems)
        << "no item is taken for it";
}

// An event that has nowhere to go counts as dealt with. Were it kept like one refused by a device,
// it would block whatever is queued behind it.
TEST_F(Queue, PortsOtherThanOneToFourAndClosedSlotsSendNothingButAreRemoved) {
    add(1, 5, 0);
    add(2, 5, 5);
    add(3, 5, 255);
    add(4, 5, 2);
    relay.MidiOutputPort(2).setActive(false);
    // Drops anything that closing slot 2 may have sent, so that only the release is judged.
    midi.clearSent();
    relay.setTickCount(5);
    relay.PopItemFromHeap();
    EXPECT_TRUE(midi.sent().empty());
    EXPECT_EQ(relay.queue().size(), 0u);
}

// The release stops at the refused event even though event 3 is for slot 1, whose device works;
// going on would let 3 overtake 2.
TEST_F(Queue, ADeviceErrorEndsTheCallAndTheEventGoesFirstNextTick) {
    add(1, 5, 1);
    add(2, 6, 2);
    add(3, 7, 1);
    midi.failSends(2, 1);  // slot 2's device refuses one message
    relay.setTickCount(10);
    relay.PopItemFromHeap();
    EXPECT_EQ(names(), (std::vector<int>{1}));
    EXPECT_EQ(relay.queue().size(), 2u) << "the failed event and the one after it wait";
    relay.PopItemFromHeap();
    EXPECT_EQ(names(), (std::vector<int>{2, 3}));
    // Event 2 is a note-on for channel 0, note 2. The refused attempt must not count as a held
    // note, or one note-off would not bring the count back to 0.
    EXPECT_EQ(relay.MidiOutputPort(2).heldCount(0, 2), 1u) << "counted once, when it went out";
}

// Due times are in ticks, not wall time, so a pause with no ticks uses up none of the delay, and
// closing the slots does not empty the queue.
TEST_F(Queue, AStoppedClockKeepsTheRemainingDistance) {
    maps::MapTable map;
    enginetest::setEntry(map, 0, 60, {60, 1, 1, 100, 600, -1, -1, 0});
    relay.publishMap(map);
    relay.setTickCount(750);
    relay.procMapMidiMessage(pack(0x90, 60, 100));  // due at 1350
    for (int i = 0; i < 100; ++i) relay.ClockTick();
    // Stop: the slots close, no tick happens for a while; then start again.
    for (int k = 1; k <= engine::kSlotCount; ++k) relay.MidiOutputPort(k).setActive(false);
    EXPECT_EQ(relay.queue().size(), 1u);
    EXPECT_EQ(relay.tickCount(), 850u);
    for (int k = 1; k <= engine::kSlotCount; ++k) relay.MidiOutputPort(k).setActive(true);
    midi.clearSent();
    // These ticks release at counts 850 to 1349, one short of the due time 1350.
    for (int i = 0; i < 500; ++i) relay.ClockTick();
    EXPECT_TRUE(midi.sent().empty()) << "500 ticks after the start it still waits";
    relay.ClockTick();
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{1, 0x90, 60, 100}})) << "the 501st tick sends it";
}

// Played at 500, the note is due at 501. The first tick releases at 500 and only then counts to
// 501, so the second one sends it.
TEST_F(Queue, OneMillisecondLeavesInTheSecondTick) {
    maps::MapTable map;
    enginetest::setEntry(map, 0, 60, {60, 1, 1, 100, 1, -1, -1, 0});
    relay.publishMap(map);
    relay.setTickCount(500);
    relay.procMapMidiMessage(pack(0x90, 60, 100));
    relay.ClockTick();
    EXPECT_TRUE(midi.sent().empty());
    relay.ClockTick();
    EXPECT_EQ(midi.sent().size(), 1u);
}

TEST_F(Queue, DueTimesBeyondThirtyTwoBitsDoNotGoOutEarly) {
    maps::MapTable map;
    enginetest::setEntry(map, 0, 60, {60, 1, 1, 100, 10, -1, -1, 0});
    relay.publishMap(map);
    // This is 2^32 - 5. A due time cut to 32 bits would be 5, far below the counter, and the note
    // would leave at once.
    relay.setTickCount(0xFFFFFFFFull - 4);
    relay.procMapMidiMessage(pack(0x90, 60, 100));  // due at 2^32 + 5
    // Ten ticks release at counts 2^32 - 5 to 2^32 + 4, so the note due at 2^32 + 5 needs the
    // eleventh.
    for (int i = 0; i < 10; ++i) relay.ClockTick();
    EXPECT_TRUE(midi.sent().empty()) << "a 32-bit counter would have wrapped and sent it";
    relay.ClockTick();
    EXPECT_EQ(midi.sent().size(), 1u);
    EXPECT_EQ(relay.tickCount(), 0x100000006ull);
}

// Seven prepared items need slots 1 to 7, hence capacity 8. The eighth event needs slot 8, which
// doubles the array to 16, and emptying the queue does not shrink it.
TEST_F(Queue, TheSlotArrayHoldsThePreparedItemsThenDoublesAndStaysAtItsLargestSize) {
    engine::EventQueue queue(7);
    EXPECT_EQ(queue.capacity(), 8u) << "slot 0 is never used";
    for (uint8_t i = 1; i <= 8; ++i) {
        queue.add({0x90, i, 1, 1, 100});
        EXPECT_EQ(queue.capacity(), i < 8 ? 8u : 16u) << int{i} << " held";
    }
    uint32_t released = 0;
    // The callback counts the events and returns true, which tells the queue that the event is
    // done and the release may go on.
    queue.releaseDue(100, [&](const engine::QueueItem&) { return ++released > 0; });
    EXPECT_EQ(released, 8u);
    EXPECT_EQ(queue.capacity(), 16u);
}

}  // namespace
