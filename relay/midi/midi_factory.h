#pragma once
// The one place that picks the MIDI system, for NoteRelay, `notemap devices` and
// `notemap relay`.

#include <memory>
#include <string>

#include "relay/midi/midi_system.h"

namespace engine {

// NOTERELAY_MIDI_API (any letter case) when set: "jack" (JACK on libjack), "alsa"
// (RtMidi's ALSA) or "rtmidi-jack" (RtMidi's JACK, the way NoteRelay used JACK before:
// for comparisons). Else JACK when a server answers, else the platform's own API (ALSA,
// WinMM). Never null: where the chosen system does not answer, a system without devices
// (its api() is none).
// `clientName` names the program's client where the system has one (JACK).
std::unique_ptr<MidiSystem> makeMidiSystem(const std::string& clientName = "NoteRelay");

// Where the MIDI library's own messages go (libjack's complaints: no server, a server
// that went away...). By default nowhere: the programs say what matters in their own
// words. `sink` (nullptr: nowhere again) gets each message as the library words it, on
// whatever thread the library calls from. Any time.
using LibraryMessageSink = void (*)(const char* message);
void setLibraryMessageSink(LibraryMessageSink sink);

}  // namespace engine
