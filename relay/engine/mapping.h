#pragma once
// What one incoming short message becomes under one map entry: the pure part of
// `procMapMidiMessage`, without slots, queue or threads.

#include <array>
#include <cstdint>

#include "maps/map_table.h"
#include "relay/engine/event_queue.h"
#include "relay/midi/short_message.h"

namespace engine {

// A channel message can go to every slot and output channel a channel's notes go to.
inline constexpr int kMaxMappedMessages = kSlotCount * 16;

// What one incoming message becomes, in the order emitted, all with one due time: a
// note's note, program change and controller change (one slot), or a channel message
// for each of its channel's destinations.
struct MappedMessages {
    std::array<ScheduledEvent, kMaxMappedMessages> events{};
    int count = 0;
    // True when they go to the queue. Each event leaves through the queue when it is due
    // after the moment it was mapped at (a note-off that switches off an earlier note of
    // the same key keeps that note's delay), else at once.
    bool delayed = false;
};

// Where the channel messages of an incoming channel go.
enum class ChannelMessages {
    followNotes,  // to every slot and output channel the channel's notes go to
    toSlot1,      // unchanged to slot 1 (the rule before the messages followed notes)
};

// The destinations of incoming `channel` (0-15) under `map`: bit (slot - 1) * 16 + output
// channel for each distinct slot and output channel that its notes are sent to (entries
// with a note, a channel 1-16 and a slot). 0 when its notes go nowhere.
uint64_t channelDestinations(const maps::MapTable& map, int channel) noexcept;
// The destination "unchanged to slot 1" of incoming `channel`.
constexpr uint64_t slot1Destination(int channel) noexcept {
    return uint64_t{1} << channel;
}

// The channel message (`status` of any channel) sent once to each destination, slot 1
// first and channel 1 first within a slot, with the destination's channel, at `now`.
MappedMessages toDestinations(uint8_t status, uint8_t data1, uint8_t data2, uint64_t destinations,
                              uint64_t now) noexcept;

// Packed message: status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23.
// A note-on (velocity >= 1) gives the mapped note with scaled velocity, the program
// change and the controller change its entry asks for; a note-off (or note-on with
// velocity 0) gives the mapped note-off, its release velocity (64 for the note-on) scaled by the
// entry's Vel% as a note-on's is. Poly pressure goes the way its note goes (slot, channel, mapped
// note and delay). Control change, program change, channel pressure and pitch bend go at once to
// every destination of their channel (see channelDestinations) with the channel rewritten; a
// channel whose notes go nowhere, system messages, and everything but notes under
// ChannelMessages::toSlot1 pass unchanged to slot 1 at once. `now` is the tick counter, read once
// by the caller. Entries whose Port is not 1-4 keep port 0, which selects no slot. Values outside
// what MIDI can carry never become bytes: a Chan outside 1-16 sends nothing, a To, Patch or Ctrl#
// above 127 sends no message of that kind, CtrVal and the note-off's velocity are clamped into
// 0-127, the note-on's into 1-127.
MappedMessages mapMidiMessage(const maps::MapTable& map, uint32_t message, uint64_t now,
                              ChannelMessages rule = ChannelMessages::followNotes) noexcept;

// Where the note-off of one incoming channel (0-15) and note goes under one map: its
// message, slot and delay. What a held note needs to be switched off the way its
// note-on went, even after another map has been loaded.
struct NoteOffRoute {
    uint8_t status = 0;  // 0x80 + channel; 0 when the entry sends no note
    uint8_t note = 0;
    uint8_t port = 0;        // 1-4, or 0 for no slot
    int32_t velPercent = 0;  // the entry's Vel%: scales the release velocity
    uint32_t delay = 0;      // +MS; 0 sends at once

    bool operator==(const NoteOffRoute&) const = default;
};

NoteOffRoute noteOffRoute(const maps::MapTable& map, int channel, int note) noexcept;

// Whether two routes switch off the same note: one message (channel), note and slot.
constexpr bool sameTarget(const NoteOffRoute& a, const NoteOffRoute& b) noexcept {
    return a.status == b.status && a.note == b.note && a.port == b.port;
}

// The release velocity of an incoming note-off: its own, or 64 for a note-on with
// velocity 0, which MIDI defines as a note-off of release velocity 64 (and PipeWire
// hands on as one).
constexpr uint8_t releaseVelocityOf(uint8_t status, uint8_t velocity) noexcept {
    return statusKind(status) == 0x90 ? 64 : velocity;
}

// The note-off that `route` describes, with `releaseVelocity` scaled by its Vel%
// (clamped into 0-127), due at `now` + its delay (none when the route sends no note).
MappedMessages noteOffMessages(const NoteOffRoute& route, uint8_t releaseVelocity,
                               uint64_t now) noexcept;

// Poly pressure on the note that `route` describes (its channel, mapped note, slot and
// delay), due at `now` + its delay (none when the route sends no note).
MappedMessages polyPressureMessages(const NoteOffRoute& route, uint8_t pressure,
                                    uint64_t now) noexcept;

}  // namespace engine
