/*
 * Works out what one incoming short message becomes under a map, as events with a port and a due
 * time, and keeps no state between calls. Note-ons are built from the fields of their map entry,
 * note-offs and poly pressure go through a NoteOffRoute, and other channel messages are copied to
 * a set of destinations held as bits. Map values are checked or clamped before they are narrowed
 * to bytes, since a map may hold numbers far outside what MIDI can carry.
 */
#include "relay/engine/mapping.h"

#include <algorithm>

#include "relay/midi/short_message.h"

namespace engine {
namespace {

// Clamps while the value is still 64 bits wide: narrowed first, 300 would become 44 instead of
// 127.
uint8_t clampByte(int64_t v, int64_t lowest) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, lowest, 127));
}

}  // namespace

uint64_t channelDestinations(const maps::MapTable& map, int channel) noexcept {
    uint64_t destinations = 0;
    for (int note = 0; note < 128; ++note) {
        const int32_t to = map.get(maps::kTo, channel, note);
        const int32_t chan = map.get(maps::kChan, channel, note);
        const int32_t port = map.get(maps::kPort, channel, note);
        // These checks must come before the shift: they keep the bit number within 0-63.
        if (to < 0 || to > 127 || chan < 1 || chan > 16 || !isSlot(port)) continue;
        // Slot 2, channel 3 is bit 1 * 16 + 2 = 18. Notes that share a slot and channel set the
        // same bit, so a channel message reaches that destination once, not once per note.
        destinations |= uint64_t{1} << ((port - 1) * 16 + (chan - 1));
    }
    return destinations;
}

MappedMessages toDestinations(uint8_t status, uint8_t data1, uint8_t data2, uint64_t destinations,
                              uint64_t now) noexcept {
    MappedMessages out;
    const uint8_t kind = statusKind(status);
    for (int bit = 0; bit < kMaxMappedMessages; ++bit) {
        if ((destinations >> bit & 1) == 0) continue;
        // Undoes the bit numbering: for a control change, bit 18 gives status 0xB0 | 2 = 0xB2 and
        // port 18 / 16 + 1 = 2.
        out.events[static_cast<size_t>(out.count++)] =
            ScheduledEvent{static_cast<uint8_t>(kind | (bit % 16)), data1, data2,
                           static_cast<uint8_t>(bit / 16 + 1), now};
    }
    return out;
}

MappedMessages mapMidiMessage(const maps::MapTable& map, uint32_t message, uint64_t now,
                              ChannelMessages rule) noexcept {
    MappedMessages out;
    const auto [status, data1, data2] = unpackShortMessage(message);
    const uint8_t kind = statusKind(status);
    const bool noteOn = kind == 0x90 && data2 > 0;
    const bool noteOff = kind == 0x80 || (kind == 0x90 && data2 == 0);
    const int channel = statusChannel(status);

    if (!noteOn && !noteOff) {
        if (kind == 0xF0) {
            // Its low four bits are no channel. The slot drops system messages.
            out.events[0] = ScheduledEvent{status, data1, data2, 1, now};
            out.count = 1;
            return out;
        }
        if (rule == ChannelMessages::toSlot1) {
            // Passed on as it came, to slot 1, at once.
            return toDestinations(status, data1, data2, slot1Destination(channel), now);
        }
        // Collected afresh from all 128 notes for each such message, so it always matches the map
        // passed in.
        const uint64_t destinations = channelDestinations(map, channel);
        if (destinations == 0) {
            // Its notes go nowhere: as it came, to slot 1.
            return toDestinations(status, data1, data2, slot1Destination(channel), now);
        }
        if (kind == 0xA0) {
            // Pressure on one key goes where that key's note goes; none if it goes nowhere.
            if (data1 > 0x7F) return out;
            return polyPressureMessages(noteOffRoute(map, channel, data1), data2, now);
        }
        return toDestinations(status, data1, data2, destinations, now);
    }
    // A data byte above 127 is no note number (no device sends one): nothing to map.
    if (data1 > 0x7F) return out;
    const int note = data1;
    if (noteOff) {
        return noteOffMessages(noteOffRoute(map, channel, note), releaseVelocityOf(status, data2),
                               now);
    }
    const int32_t to = map.get(maps::kTo, channel, note);
    const int32_t chan = map.get(maps::kChan, channel, note);
    const int32_t port = map.get(maps::kPort, channel, note);
    const int32_t velPercent = map.get(maps::kVelPercent, channel, note);
    const int32_t plusMs = map.get(maps::kPlusMs, channel, note);

    if (chan < 1 || chan > 16) return out;  // no channel to send on
    const uint8_t outChannel = static_cast<uint8_t>(chan - 1);
    // A port that is no slot does not stop the message; it is still built, with port 0.
    const uint8_t outPort = isSlot(port) ? static_cast<uint8_t>(port) : 0;
    out.delayed = plusMs > 0;
    // A negative +MS counts as no delay. All messages of the note share this due time, so their
    // order is the order of the emit calls below.
    const uint64_t due = out.delayed ? now + static_cast<uint64_t>(plusMs) : now;
    auto emit = [&](uint8_t s, uint8_t d1, uint8_t d2) {
        out.events[out.count++] = ScheduledEvent{s, d1, d2, outPort, due};
    };

    const int32_t patch = map.get(maps::kPatch, channel, note);
    const int32_t ctrlNr = map.get(maps::kCtrlNr, channel, note);
    const int32_t ctrVal = map.get(maps::kCtrVal, channel, note);
    // 64-bit: Vel% from a file may be any 32-bit value.
    const int64_t scaled = static_cast<int64_t>(velPercent) * data2 / 100;
    if (to >= 0 && to <= 127) {
        // The lowest velocity is 1, because a note-on with velocity 0 would be taken as a
        // note-off: 50% of velocity 1 scales to 0 and is sent as 1. At the other end, 150% of 100
        // is sent as 127.
        emit(0x90 | outChannel, static_cast<uint8_t>(to), clampByte(scaled, 1));
    }
    if (patch >= 0 && patch <= 127) {
        emit(0xC0 | outChannel, static_cast<uint8_t>(patch), 0);
    }
    if (ctrlNr >= 0 && ctrlNr <= 127) {
        emit(0xB0 | outChannel, static_cast<uint8_t>(ctrlNr), clampByte(ctrVal, 0));
    }
    // An entry with a delay but no note, program or controller to send has nothing for the queue.
    if (out.count == 0) out.delayed = false;
    return out;
}

NoteOffRoute noteOffRoute(const maps::MapTable& map, int channel, int note) noexcept {
    NoteOffRoute route;
    const int32_t to = map.get(maps::kTo, channel, note);
    const int32_t chan = map.get(maps::kChan, channel, note);
    // The default route keeps status 0, which marks "no note": a real route has at least 0x80. The
    // functions that take a route test only this.
    if (chan < 1 || chan > 16 || to < 0 || to > 127) return route;  // no note to switch off
    const int32_t port = map.get(maps::kPort, channel, note);
    const int32_t plusMs = map.get(maps::kPlusMs, channel, note);
    route.status = static_cast<uint8_t>(0x80 | (chan - 1));
    route.note = static_cast<uint8_t>(to);
    route.velPercent = map.get(maps::kVelPercent, channel, note);
    route.port = isSlot(port) ? static_cast<uint8_t>(port) : 0;
    // Follows the same rule as the note-on's delay, so a delayed note's off is put back by the
    // same time and does not overtake it.
    route.delay = plusMs > 0 ? static_cast<uint32_t>(plusMs) : 0;
    return route;
}

MappedMessages noteOffMessages(const NoteOffRoute& route, uint8_t releaseVelocity,
                               uint64_t now) noexcept {
    MappedMessages out;
    if (route.status == 0) return out;
    out.delayed = route.delay > 0;
    // The release velocity scaled as a note-on's velocity is; 64-bit: Vel% from a file
    // may be any 32-bit value.
    const int64_t scaled = static_cast<int64_t>(route.velPercent) * releaseVelocity / 100;
    // Here 0 is allowed, as a note-off stays one at any velocity. A release of 64 at 50% gives 32.
    out.events[0] = ScheduledEvent{route.status, route.note, clampByte(scaled, 0), route.port,
                                   now + route.delay};
    out.count = 1;
    return out;
}

MappedMessages polyPressureMessages(const NoteOffRoute& route, uint8_t pressure,
                                    uint64_t now) noexcept {
    MappedMessages out;
    if (route.status == 0) return out;
    out.delayed = route.delay > 0;
    // Only the channel is taken from the route's note-off status. The pressure is passed on as it
    // came; Vel% does not scale it.
    out.events[0] = ScheduledEvent{static_cast<uint8_t>(0xA0 | statusChannel(route.status)),
                                   route.note, pressure, route.port, now + route.delay};
    out.count = 1;
    return out;
}

}  // namespace engine
