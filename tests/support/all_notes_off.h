#pragma once
// What one open slot sends for All Notes Off after the note-offs of its held notes:
// on each of the 16 channels, sustain off (64), All Notes Off (123) and All Sound Off
// (120), each with value 0. Written out here, not taken from the engine, so that the
// tests check the engine against it.

#include <cstdint>
#include <vector>

#include "relay/midi/memory_midi_system.h"

namespace testsupport {

inline std::vector<engine::MemoryMidiSystem::Sent> controllersOnAllChannels(int device) {
    std::vector<engine::MemoryMidiSystem::Sent> sent;
    for (int ch = 0; ch < 16; ++ch) {
        const auto status = static_cast<uint8_t>(0xB0 | ch);
        sent.push_back({device, status, 64, 0});
        sent.push_back({device, status, 123, 0});
        sent.push_back({device, status, 120, 0});
    }
    return sent;
}

}  // namespace testsupport
