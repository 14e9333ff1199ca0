#pragma once
// MIDI short messages as the engine passes them on: one word with the status in bits
// 0-7, data 1 in bits 8-15 and data 2 in bits 16-23 (as the MIDI input callback gets
// them), or three bytes (as a device sends them). No allocation: any thread.

#include <cstdint>

namespace engine {

// The output slots are numbered 1 to kSlotCount; any other port names no slot.
inline constexpr int kSlotCount = 4;

constexpr bool isSlot(int port) noexcept {
    return port >= 1 && port <= kSlotCount;
}

struct ShortMessage {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    bool operator==(const ShortMessage&) const = default;
};

constexpr uint32_t packShortMessage(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) noexcept {
    return uint32_t{status} | uint32_t{data1} << 8 | uint32_t{data2} << 16;
}

// Bits above 23 are ignored.
constexpr ShortMessage unpackShortMessage(uint32_t message) noexcept {
    return ShortMessage{static_cast<uint8_t>(message & 0xFF),
                        static_cast<uint8_t>((message >> 8) & 0xFF),
                        static_cast<uint8_t>((message >> 16) & 0xFF)};
}

// The message's kind without its channel: 0x80 note-off .. 0xE0 pitch bend, 0xF0 for
// system messages.
constexpr uint8_t statusKind(uint8_t status) noexcept {
    return status & 0xF0;
}

// The channel of a channel message, 0-15.
constexpr int statusChannel(uint8_t status) noexcept {
    return status & 0x0F;
}

// Bytes in a short message with this status, status included; 0 for what starts no
// short message (a data byte, system exclusive start and end).
constexpr int shortMessageLength(uint8_t status) noexcept {
    if (status < 0x80 || status == 0xF0 || status == 0xF7) return 0;
    if (status < 0xF0) {
        // Program change and channel pressure carry one data byte.
        const uint8_t kind = statusKind(status);
        return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    }
    switch (status) {
        case 0xF1:  // time code quarter frame
        case 0xF3:  // song select
            return 2;
        case 0xF2:  // song position
            return 3;
        default:  // tune request, the real-time messages, the undefined ones
            return 1;
    }
}

}  // namespace engine
