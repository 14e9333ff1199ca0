/*
 * Turns monitor records and trouble counters into lines people can read. monitorLine joins the
 * tick, the text from routeText and the text from describeMidiMessage, which falls back to
 * hexBytes for what it does not decode. The functions keep no state between calls, so they can be
 * called in any order.
 */
#include "relay/engine/midi_text.h"

#include <algorithm>
#include <cstdio>

#include "relay/midi/gm_names.h"
#include "relay/midi/short_message.h"

namespace engine {

namespace {

std::string hexBytes(uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t bytes[3] = {status, data1, data2};
    // Without a status all three bytes show; system exclusive's start and end alone.
    const int length = status < 0x80 ? 3 : std::max(shortMessageLength(status), 1);
    std::string text;
    // Room for exactly one piece: a space, two hex digits and the terminator, as in " 7F".
    char b[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += b;
    }
    return text;
}

std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Note 61 gives 61 % 12 = 1, "C#", and 61 / 12 - 1 = 4, so "C#4". The note must not be negative:
// the remainder would then index before the table.
std::string noteName(int note) {
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    return kNames[note % 12] + std::to_string(note / 12 - 1);
}

std::string describeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2) {
    // These have no channel, so they leave before a channel prefix is built.
    if (status < 0x80 || status >= 0xF0) return hexBytes(status, data1, data2);
    char channel[16];
    std::snprintf(channel, sizeof channel, "Ch %-2d ", statusChannel(status) + 1);
    std::string text = channel;
    // Only the name is masked to seven bits; the number in brackets is the byte as received. A
    // data byte of 188 reads "C4 (188)".
    const auto note = [&] {
        return noteName(data1 & 0x7F) + " (" + std::to_string(data1) + ") vel " +
               std::to_string(data2);
    };
    switch (statusKind(status)) {
        case 0x80:
            return text + "Note Off " + note();
        case 0x90:
            // A note-on with velocity 0 is a note-off.
            return text + "Note On " + note() + (data2 == 0 ? " (= Note Off)" : "");
        case 0xB0:
            return text + "Control " + std::to_string(data1) + " = " + std::to_string(data2);
        case 0xC0:
            return text + "Program " + std::to_string(data1) + " \"" + kGMPatchNames[data1 & 0x7F] +
                   "\"";
        case 0xE0: {
            // Data 2 holds the upper seven bits, data 1 the lower seven, and 8192 is the centre.
            // Data 0 and 68 give 68 * 128 - 8192 = +512; the range is -8192 to +8191.
            const int bend = ((data2 & 0x7F) << 7 | (data1 & 0x7F)) - 8192;
            return text + "Pitch Bend " + (bend > 0 ? "+" : "") + std::to_string(bend);
        }
        default:
            return text + hexBytes(status, data1, data2);
    }
}

std::string routeText(const MonitorRecord& record) {
    if (record.route == Route::in) return "In";
    std::string text = "Out " + std::to_string(record.slot);
    switch (record.route) {
        case Route::atOnce:
            return text + " at once";
        case Route::queued:
            return text + " queued";
        case Route::switchOff:
            return text + " closing";
        case Route::panic:
            return text + " panic";
        case Route::released:
            return text + " released";
        // Returned above already; named here so that the switch lists every Route without a
        // default.
        case Route::in:
            break;
    }
    return text;
}

std::string monitorLine(const MonitorRecord& record) {
    char head[48];
    // The columns line up because "Out 2 released" fills the 14 characters exactly. A 20-digit
    // tick still fits in head.
    std::snprintf(head, sizeof head, "%9llu  %-14s ", static_cast<unsigned long long>(record.tick),
                  routeText(record).c_str());
    std::string line = head;
    line += describeMidiMessage(record.status, record.data1, record.data2);
    if (record.refused) line += "  (refused by the device)";
    return line;
}

std::string troubleText(const TroubleCounts& counts) {
    std::string text;
    // Puts the comma before every part but the first, so zero counters leave no gap: two refused
    // sends and one caught error give "2 sends refused by a device, 1 error caught in the MIDI
    // input".
    auto add = [&](uint64_t n, const char* one, const char* many) {
        if (n == 0) return;
        if (!text.empty()) text += ", ";
        text += counted(n, one, many);
    };
    add(counts.droppedForLackOfMemory, "event dropped for lack of memory",
        "events dropped for lack of memory");
    add(counts.sendsRefused, "send refused by a device", "sends refused by a device");
    add(counts.callbackExceptions, "error caught in the MIDI input",
        "errors caught in the MIDI input");
    add(counts.queuedWithAllocator, "event queued beyond the prepared pool",
        "events queued beyond the prepared pool");
    add(counts.malformedDropped, "malformed message dropped at the input",
        "malformed messages dropped at the input");
    return text;
}

}  // namespace engine
