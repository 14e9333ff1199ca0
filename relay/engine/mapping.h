#pragma once
// What one incoming short message becomes under one map entry: the pure part of
// `procMapMidiMessage`, without slots, queue or threads.

#include <array>
#include <cstdint>

#include "maps/map_table.h"
#include "relay/engine/event_queue.h"

namespace engine {

// Up to three messages, all for one slot and with one due time, in the order they
// are emitted (note, program change, controller change).
struct MappedMessages {
    std::array<ScheduledEvent, 3> events{};
    int count = 0;
    bool delayed = false;  // true: all go to the queue; false: all are sent at once
};

// Packed message: status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23.
// A note-on (velocity >= 1) gives the mapped note with scaled velocity, the program
// change and the controller change its entry asks for; a note-off (or note-on with
// velocity 0) gives the mapped note-off, carrying the entry's Vel% as its data 2;
// anything else is passed on unchanged to slot 1 at once. `now` is the tick
// counter, read once by the caller. Entries whose Port is not 1-4 keep port 0, which
// selects no slot. Values outside what MIDI can carry never become bytes: a Chan
// outside 1-16 sends nothing, a To, Patch or Ctrl# above 127 sends no message of
// that kind, CtrVal and the note-off's data 2 are clamped into 0-127, the scaled
// velocity into 1-127.
MappedMessages mapMidiMessage(const maps::MapTable& map, uint32_t message, uint64_t now) noexcept;

// Where the note-off of one incoming channel (0-15) and note goes under one map: its
// message, slot and delay. What a held note needs to be switched off the way its
// note-on went, even after another map has been loaded.
struct NoteOffRoute {
    uint8_t status = 0;  // 0x80 + channel; 0 when the entry sends no note
    uint8_t note = 0;
    uint8_t velocity = 0;  // the entry's Vel%, clamped into 0-127
    uint8_t port = 0;      // 1-4, or 0 for no slot
    uint32_t delay = 0;    // +MS; 0 sends at once

    bool operator==(const NoteOffRoute&) const = default;
};

NoteOffRoute noteOffRoute(const maps::MapTable& map, int channel, int note) noexcept;

// The note-off that `route` describes, due at `now` + its delay (none when the route
// sends no note).
MappedMessages noteOffMessages(const NoteOffRoute& route, uint64_t now) noexcept;

}  // namespace engine
