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
        case MidiApiKind::none:
            break;
    }
    return "none";
}

namespace {

int indexOf(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

}  // namespace

std::unique_ptr<MidiOutputDevice> MidiSystem::openOutputNamed(const std::string& name,
                                                              const std::string& /*client*/) {
    if (name.empty()) return openOutput(-1);
    const int device = indexOf(outputNames(), name);
    return device < 0 ? nullptr : openOutput(device);
}

std::unique_ptr<MidiInputDevice> MidiSystem::openInputNamed(const std::string& name,
                                                            const std::string& /*client*/,
                                                            MidiInputCallback callback) {
    const int device = indexOf(inputNames(), name);
    return device < 0 ? nullptr : openInput(device, std::move(callback));
}

}  // namespace engine
