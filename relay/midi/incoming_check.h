#pragma once
// Incoming MIDI bytes checked before anything maps them, the same way for every MIDI
// system (JACK events, RtMidi's messages, `notemap play`'s lines): only whole short
// messages whose data bytes are all below 0x80 come out. A message cut short, or with a
// status byte where a data byte belongs, is dropped and counted, never padded; system
// exclusive is passed over, and a status byte ends one that never got its F7 (MIDI's own
// rule), so a lost F7 cannot swallow what follows; real-time bytes inside it still come
// out, also inside another message. No running status: the systems we read hand over
// every message with its status.
// No allocation, no lock: one per input, on the thread that reads it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "relay/midi/short_message.h"

namespace engine {

class IncomingCheck {
public:
    // The next whole short message in bytes[pos, size), packed; `pos` moves past what
    // was read. False once the bytes are used up (pos == size); a message still open at
    // their end counts as cut short, as every system here hands over whole messages.
    // System exclusive may continue in the next bytes given. A real-time byte comes out
    // where it stands, also inside another message (MIDI lets it in anywhere).
    bool next(const uint8_t* bytes, size_t size, size_t& pos, uint32_t& message) noexcept {
        while (pos < size) {
            const uint8_t byte = bytes[pos];
            if (byte >= 0xF8) {
                ++pos;
                message = packShortMessage(byte);
                return true;
            }
            if (inSysex_) {
                if (byte < 0x80 || byte == 0xF7) {
                    if (byte == 0xF7) inSysex_ = false;
                    ++pos;
                    continue;
                }
                inSysex_ = false;  // a status byte ends it; read below as itself
            }
            if (length_ > 0) {  // a message under way
                if (byte < 0x80) {
                    data_[have_++] = byte;
                    ++pos;
                    if (have_ + 1 < length_) continue;
                    message = packShortMessage(status_, data_[0], length_ > 2 ? data_[1] : 0);
                    length_ = 0;
                    return true;
                }
                // A status byte where a data byte belongs: the message is cut short, and
                // the byte starts its own.
                countMalformed();
                length_ = 0;
            }
            ++pos;
            if (byte == 0xF0) {
                inSysex_ = true;
            } else if (byte == 0xF7) {
                countMalformed();  // the end of a sysex that never began
            } else if (byte < 0x80) {
                // Data bytes with no status before them: one malformed message, however
                // many bytes.
                countMalformed();
                while (pos < size && bytes[pos] < 0x80) ++pos;
            } else if (const int length = shortMessageLength(byte); length == 1) {
                message = packShortMessage(byte);
                return true;
            } else {
                status_ = byte;
                length_ = length;
                have_ = 0;
            }
        }
        if (length_ > 0) {  // cut short by the end of the bytes
            countMalformed();
            length_ = 0;
        }
        return false;
    }

    // Messages dropped as malformed so far. Any thread.
    uint64_t malformed() const noexcept { return malformed_.load(std::memory_order_relaxed); }
    // Inside a system exclusive message that has not ended yet.
    bool inSysex() const noexcept { return inSysex_; }

private:
    // Only the reading thread counts; others only read the count.
    void countMalformed() noexcept {
        malformed_.store(malformed_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    bool inSysex_ = false;
    // The message under way: its status, length (0: none) and the data bytes so far.
    uint8_t status_ = 0;
    int length_ = 0;
    int have_ = 0;
    uint8_t data_[2] = {};
    std::atomic<uint64_t> malformed_{0};
};

}  // namespace engine
