/*
 * Holds the shared parts of the MIDI interfaces: their destructors, the names of the APIs, and
 * default ways to open a device by name, which look the name up in the current list and pass its
 * number to the open call.
 */
#include "relay/midi/midi_system.h"

#include <algorithm>

namespace engine {

// Out of line so each interface has one home for its vtable.
MidiOutputDevice::~MidiOutputDevice() = default;
MidiInputDevice::~MidiInputDevice() = default;
MidiSystem::~MidiSystem() = default;
MidiPeriod::~MidiPeriod() = default;
PeriodProcessor::~PeriodProcessor() = default;

const char* midiApiName(MidiApiKind api) {
    switch (api) {
        case MidiApiKind::alsa:
            return "alsa";
        case MidiApiKind::jack:
            return "jack";
        case MidiApiKind::coreMidi:
            return "coremidi";
        case MidiApiKind::winMm:
            return "winmm";
        // Leaves the switch for the shared return, which also serves a value outside the
        // enumeration.
        case MidiApiKind::none:
            break;
    }
    return "none";
}

// The first of several equal names wins, so later duplicates cannot be reached by name.
int deviceIndex(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

std::unique_ptr<MidiOutputDevice> MidiSystem::openOutputNamed(const std::string& name,
                                                              const std::string& /*client*/) {
    if (name.empty()) return openOutput(-1);
    const int device = deviceIndex(outputNames(), name);
    // The test is needed because deviceIndex reports a missing name as -1, which openOutput would
    // take for the default output.
    return device < 0 ? nullptr : openOutput(device);
}

std::unique_ptr<MidiInputDevice> MidiSystem::openInputNamed(const std::string& name,
                                                            const std::string& /*client*/,
                                                            MidiInputCallback callback) {
    const int device = deviceIndex(inputNames(), name);
    // An unknown name gives null, and the callback is then left unmoved.
    return device < 0 ? nullptr : openInput(device, std::move(callback));
}

std::string noMidiSystemText() {
#if defined(__linux__)
    return "No MIDI system answers: no JACK server runs and no ALSA sequencer is available. "
           "Start a JACK server (jackd, or PipeWire with its JACK support) or load the ALSA "
           "sequencer (modprobe snd-seq), then start the program again";
#else
    return "No MIDI system answers: the system's MIDI service could not be reached. Check "
           "that a MIDI device or driver is installed, then start the program again";
#endif
}

}  // namespace engine
