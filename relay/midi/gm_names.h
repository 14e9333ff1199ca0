#pragma once
// General MIDI's names: the 128 instruments by program number, as NoteRelay's send
// panel and MIDI monitor and NoteGrid's Patch column show them, and the percussion
// sounds of channel 10 by key, as NoteGrid names the notes of that channel.

#include <array>

namespace engine {

extern const std::array<const char*, 128> kGMPatchNames;

// Channel 10, whose keys play percussion sounds in General MIDI, as a channel index.
inline constexpr int kGMPercussionChannelIndex = 9;

// The percussion sound of key 35-81 on channel 10 ("Acoustic Snare" for 38); nullptr
// for any other key, which General MIDI leaves unassigned.
const char* gmPercussionName(int key) noexcept;

}  // namespace engine
