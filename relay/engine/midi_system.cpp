#include "relay/engine/midi_system.h"

namespace engine {

// Out of line so each interface has one home for its vtable.
MidiOutputDevice::~MidiOutputDevice() = default;
MidiInputDevice::~MidiInputDevice() = default;
MidiSystem::~MidiSystem() = default;

}  // namespace engine
