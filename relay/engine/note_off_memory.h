#pragma once
// For each incoming channel and note, where the note-off of its last note-on must go,
// so that a held note is switched off the way it was started even when another map
// was loaded in between.

#include <array>

#include "relay/engine/mapping.h"

namespace engine {

// A fixed 16 x 128 table, touched only by the thread that maps incoming messages
// (the MIDI input thread): no allocation, no lock.
class NoteOffMemory {
public:
    // A note-on of `channel` (0-15) and `note` (0-127) was mapped; `route` is its
    // note-off under the same map (possibly no note at all: then its note-off sends
    // nothing either).
    void remember(int channel, int note, const NoteOffRoute& route) noexcept {
        slots_[channel][note] = Slot{route, true};
    }

    // The remembered route of a held note, which stays held; false when it is not held.
    bool peek(int channel, int note, NoteOffRoute& route) const noexcept {
        const Slot& slot = slots_[channel][note];
        if (!slot.held) return false;
        route = slot.route;
        return true;
    }

    // The remembered route of the held note, which is forgotten; false when the note
    // is not held (it was never started, or already switched off).
    bool take(int channel, int note, NoteOffRoute& route) noexcept {
        Slot& slot = slots_[channel][note];
        if (!slot.held) return false;
        route = slot.route;
        slot.held = false;
        return true;
    }

    // Calls take(channel, note, route) for every held note, channel 1 and note 0
    // first; all are forgotten.
    template <class Take>
    void takeAll(Take&& take) noexcept {
        for (int channel = 0; channel < 16; ++channel) {
            for (int note = 0; note < 128; ++note) {
                Slot& slot = slots_[channel][note];
                if (!slot.held) continue;
                slot.held = false;
                take(channel, note, slot.route);
            }
        }
    }

private:
    struct Slot {
        NoteOffRoute route;
        bool held = false;
    };
    std::array<std::array<Slot, 128>, 16> slots_{};
};

// For each incoming channel and pedal (sustain 64, sostenuto 66, soft 67), the
// destinations (see channelDestinations) that got it pressed and not yet released, so
// that its release reaches them even when the channel's destinations changed since
// (another map, a map set switch). Touched only by the thread that maps incoming
// messages: no allocation, no lock.
class HeldPedals {
public:
    static constexpr int kPedals[] = {64, 66, 67};

    // The pedal's index in kPedals, or -1 for any other controller.
    static int pedalIndex(int controller) noexcept {
        for (int i = 0; i < 3; ++i) {
            if (kPedals[i] == controller) return i;
        }
        return -1;
    }
    // A pedal value of 64 or more is down.
    static bool down(uint8_t value) noexcept { return value >= 64; }

    void pressed(int channel, int pedal, uint64_t destinations) noexcept {
        held_[channel][pedal] |= destinations;
    }
    // Where the release must go besides the channel's destinations now; forgets them.
    uint64_t released(int channel, int pedal) noexcept {
        const uint64_t where = held_[channel][pedal];
        held_[channel][pedal] = 0;
        return where;
    }
    // Calls take(channel, controller, destinations) for every pedal held down; all are
    // forgotten.
    template <class Take>
    void takeAll(Take&& take) noexcept {
        for (int channel = 0; channel < 16; ++channel) {
            for (int pedal = 0; pedal < 3; ++pedal) {
                if (const uint64_t where = released(channel, pedal); where != 0) {
                    take(channel, kPedals[pedal], where);
                }
            }
        }
    }

private:
    uint64_t held_[16][3] = {};
};

}  // namespace engine
