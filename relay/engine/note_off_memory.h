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

    // The remembered route of the held note, which is forgotten; false when the note
    // is not held (it was never started, or already switched off).
    bool take(int channel, int note, NoteOffRoute& route) noexcept {
        Slot& slot = slots_[channel][note];
        if (!slot.held) return false;
        route = slot.route;
        slot.held = false;
        return true;
    }

private:
    struct Slot {
        NoteOffRoute route;
        bool held = false;
    };
    std::array<std::array<Slot, 128>, 16> slots_{};
};

}  // namespace engine
