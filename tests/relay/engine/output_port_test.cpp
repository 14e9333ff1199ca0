// Output slots: device sharing, what gets through, and the switch-off on close.

#include "relay/engine/output_port.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/engine_test_util.h"

namespace {

using engine::EMidiOutputPort;
using engine::MemoryMidiSystem;
using engine::OutputDeviceRegistry;
using engine::TMidiOutputPort;
using enginetest::Sent;

// Tests output slots on top of an in-memory device system and a registry that lets several slots
// share one open device. A slot is given a device number, activated, and then sent messages; what
// reaches the device is read back from the memory system. Closing is the main subject: a slot must
// switch off what it left sounding and put changed controllers back to their defaults. For that,
// held notes are counted per slot, while controller values belong to the shared device.
class OutputPort : public ::testing::Test {
protected:
    // The number is set first, so that activating opens the wanted device straight away. On a slot
    // that is already open, setPortId would close and reopen it.
    TMidiOutputPort& open(TMidiOutputPort& slot, int device) {
        slot.setPortId(device);
        slot.setActive(true);
        return slot;
    }
    // The order of these members matters: the registry refers to `midi` and the slots refer to the
    // registry, so the slots have to be destroyed first.
    MemoryMidiSystem midi;
    OutputDeviceRegistry registry{midi};
    TMidiOutputPort slot1{registry}, slot2{registry}, slot3{registry};
};

TEST_F(OutputPort, SlotsWithOneDeviceNumberShareOneOpenDevice) {
    open(slot1, 2);
    open(slot3, 2);
    EXPECT_EQ(midi.timesOpened(2), 1);
    // The first of two users leaves. The device must be neither closed nor reset yet, since a
    // reset would also hit the notes of slot 3.
    slot1.setActive(false);
    EXPECT_TRUE(midi.isOpen(2)) << "slot 3 still uses it";
    EXPECT_EQ(midi.timesReset(2), 0);
    slot3.send(0x90, 60, 1);
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{2, 0x90, 60, 1}}));
    slot3.setActive(false);
    EXPECT_FALSE(midi.isOpen(2));
    EXPECT_EQ(midi.timesReset(2), 1) << "reset before it is closed";
}

TEST_F(OutputPort, ADeviceThatCannotBeOpenedLeavesTheSlotClosed) {
    midi.setUnopenable(5);
    slot1.setPortId(5);
    // FAIL covers the case where nothing is thrown. The failed attempt must leave the slot
    // inactive but usable, which the second setActive(true) further down proves.
    try {
        slot1.setActive(true);
        FAIL() << "opening must fail";
    } catch (const EMidiOutputPort& e) {
        EXPECT_STREQ(e.what(), "Unable to open port");
    }
    EXPECT_FALSE(slot1.Active());
    slot1.send(0x90, 60, 1);
    EXPECT_TRUE(midi.sent().empty());
    midi.setUnopenable(5, false);
    slot1.setActive(true);
    EXPECT_TRUE(slot1.Active()) << "a later attempt may succeed";
}

TEST_F(OutputPort, OnlyValidChannelMessagesOfAnOpenSlotReachTheDevice) {
    struct Row {
        uint8_t status, data1, data2;
        bool passes;
        const char* why;
    };
    const Row rows[] = {
        {0x90, 60, 100, true, "note-on"},
        {0xE4, 0, 64, true, "pitch bend"},
        {0xEF, 127, 127, true, "highest channel message"},
        {0xF0, 1, 2, false, "system exclusive start"},
        {0xF8, 0, 0, false, "timing clock"},
        {0xFE, 0, 0, false, "active sensing"},
        {0x40, 0, 0, false, "no status byte"},
        {0x90, 200, 1, false, "data 1 above 127"},
        {0xB0, 7, 128, false, "data 2 above 127"},
    };
    open(slot1, 0);
    for (const Row& r : rows) {
        midi.clearSent();
        // A message that is filtered out still returns true. False is kept for a refusal by the
        // device, so dropping a timing clock does not count as a failed send.
        EXPECT_TRUE(slot1.send(r.status, r.data1, r.data2)) << r.why;
        EXPECT_EQ(midi.sent().size(), r.passes ? 1u : 0u) << r.why;
    }
    slot2.setPortId(0);  // closed slot on the same device
    midi.clearSent();
    slot2.send(0x90, 60, 100);
    EXPECT_TRUE(midi.sent().empty()) << "a closed slot drops what it is given";
}

TEST_F(OutputPort, ClosingSwitchesOffHeldNotesThenSustainThenOtherControllers) {
    open(slot2, 1);
    slot2.send(0x90, 60, 100);
    // Held notes are counted, not just flagged: two note-ons without a note-off leave a count of
    // 2, and closing sends a note-off for each.
    slot2.send(0x90, 60, 90);  // the same note twice: two note-offs
    slot2.send(0x91, 62, 100);
    slot2.send(0x91, 62, 0);  // velocity 0 switched it off
    slot2.send(0x92, 64, 100);
    slot2.send(0x82, 64, 30);   // switched off
    slot2.send(0x80, 70, 0);    // a note-off for a note never held counts nothing
    slot2.send(0xB3, 7, 120);   // volume on channel 4
    slot2.send(0xB0, 64, 127);  // sustain down on channel 1
    slot2.send(0xB0, 1, 5);
    slot2.send(0xB0, 10, 30);
    slot2.send(0xB0, 10, 64);  // back to its default: nothing to restore
    slot2.send(0xB5, 64, 0);   // sustain sent at its default: nothing to restore
    midi.clearSent();

    slot2.setActive(false);
    // Notes go off before sustain is lifted, and the remaining controllers follow by channel. Of
    // those, only the ones away from their default are sent: controller 1 returns from 5 to 0 and
    // controller 7 on channel 4 from 120 to 90, while controller 10 is already back at 64.
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{
                               {1, 0x80, 60, 0},
                               {1, 0x80, 60, 0},
                               {1, 0xB0, 64, 0},
                               {1, 0xB0, 1, 0},
                               {1, 0xB3, 7, 90},
                           }));
    midi.clearSent();
    slot2.setActive(false);
    EXPECT_TRUE(midi.sent().empty()) << "closing a closed slot does nothing";
}

TEST_F(OutputPort, ASharedDeviceKeepsNotesPerSlotAndControllersPerDevice) {
    open(slot1, 3);
    open(slot3, 3);
    slot1.send(0x90, 60, 100);
    slot3.send(0x90, 61, 100);
    // Sent through slot 3, yet it is the closing of slot 1 that restores it to 40. When slot 3
    // closes later the value is at its default again, and only its note-off remains to be sent.
    slot3.send(0xB0, 91, 0);  // reverb off, through slot 3
    midi.clearSent();
    slot1.setActive(false);
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{3, 0x80, 60, 0}, {3, 0xB0, 91, 40}}))
        << "slot 1 switches off its own note only; the device's controllers are restored";
    EXPECT_EQ(slot3.heldCount(0, 61), 1u);
    midi.clearSent();
    slot3.setActive(false);
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{3, 0x80, 61, 0}}));
}

TEST_F(OutputPort, AFreshlyOpenedDeviceStartsAtTheDefaults) {
    open(slot1, 1);
    slot1.send(0xB0, 7, 10);
    slot1.setActive(false);
    open(slot1, 1);
    // Clears away the restoring of controller 7 from the first close, so that the check below sees
    // the second close alone.
    midi.clearSent();
    slot1.setActive(false);
    EXPECT_TRUE(midi.sent().empty()) << "nothing changed since the device was opened again";
}

TEST_F(OutputPort, ChangingThePortIdOfAnOpenSlotClosesAndReopensIt) {
    open(slot1, 1);
    slot1.setPortId(1);
    EXPECT_EQ(midi.timesOpened(1), 1) << "the same number does nothing";
    slot1.send(0x90, 60, 100);
    midi.clearSent();
    // The note-off has to leave while the slot still belongs to device 1; on device 2 it would
    // switch off nothing and note 60 would go on sounding.
    slot1.setPortId(2);
    EXPECT_TRUE(slot1.Active());
    EXPECT_FALSE(midi.isOpen(1));
    EXPECT_TRUE(midi.isOpen(2));
    EXPECT_EQ(midi.sent(), (std::vector<Sent>{{1, 0x80, 60, 0}}))
        << "switched off on the old device";
    slot2.setPortId(7);
    EXPECT_FALSE(slot2.Active()) << "a closed slot stays closed";
}

TEST_F(OutputPort, AMessageTheDeviceRefusesIsNotCounted) {
    open(slot1, 1);
    midi.failSends(1, 1);
    EXPECT_FALSE(slot1.send(0x90, 60, 100));
    // A note is counted only once the device has accepted it. The channel here counts from 0, so
    // heldCount(0, 60) belongs to status 0x90.
    EXPECT_EQ(slot1.heldCount(0, 60), 0u);
    midi.clearSent();
    slot1.setActive(false);
    EXPECT_TRUE(midi.sent().empty()) << "no note-off for a note that never went out";
}

}  // namespace
