/*
 * Chooses the MIDI backend from an environment variable and from whether a JACK server can be
 * opened, and passes the library message sink on to the JACK backend where that is built in.
 */
#include "relay/midi/midi_factory.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "relay/midi/rtmidi_system.h"
#if defined(NR_HAVE_JACK)
#include "relay/midi/jack_system.h"
#endif

namespace engine {

namespace {

std::string chosenApi() {
    const char* env = std::getenv("NOTERELAY_MIDI_API");
    std::string value = env != nullptr ? env : "";
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value;
}

}  // namespace

std::unique_ptr<MidiSystem> makeMidiSystem(const std::string& clientName) {
    const std::string api = chosenApi();
    // These two choices return before JACK is tried.
    if (api == "alsa") return std::make_unique<RtMidiSystem>(MidiApiKind::alsa);
    if (api == "rtmidi-jack") return std::make_unique<RtMidiSystem>(MidiApiKind::jack);
#if defined(NR_HAVE_JACK)
    if (std::unique_ptr<JackMidiSystem> jack = JackMidiSystem::open(clientName)) return jack;
    // An explicit wish for JACK ends here without devices instead of falling back to ALSA.
    if (api == "jack") return std::make_unique<RtMidiSystem>(MidiApiKind::none);
#if defined(__linux__)
    return std::make_unique<RtMidiSystem>(MidiApiKind::alsa);
#endif
#else
    (void)clientName;  // RtMidi names its clients itself
#endif
    // The platform's own: WinMM on Windows (no JACK there), CoreMIDI on macOS.
    return std::make_unique<RtMidiSystem>();
}

void setLibraryMessageSink(LibraryMessageSink sink) {
#if defined(NR_HAVE_JACK)
    JackMidiSystem::setLibraryMessageSink(sink);
#else
    (void)sink;
#endif
}

}  // namespace engine
