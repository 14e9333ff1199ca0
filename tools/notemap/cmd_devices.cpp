// notemap devices: the MIDI devices with the numbers NoteRelay's device dialog gives them.

#include <cstdio>
#include <iostream>
#include <string>

#include "tools/notemap/commands.h"

#if defined(NOTEMAP_WITH_RTMIDI)
#include "relay/midi/midi_factory.h"
#endif

namespace notemap {

#if defined(NOTEMAP_WITH_RTMIDI)
namespace {

// One device a line: the number right-aligned in four columns, two blanks, the name;
// a script takes the first field as the number and the rest of the line as the name.
void printDevice(int number, const std::string& name) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%4d  ", number);
    std::cout << prefix << name << "\n";
}

}  // namespace
#endif

int cmdDevices(const Args& args) {
    if (!args.empty()) {
        return fail("devices takes no arguments");
    }
#if defined(NOTEMAP_WITH_RTMIDI)
    const std::unique_ptr<engine::MidiSystem> midi = engine::makeMidiSystem();
    engine::MidiSystem& system = *midi;
    std::cout << "MIDI API: " << engine::midiApiName(system.api()) << "\n";
    std::cout << "Inputs:\n";
    const auto inputs = system.inputNames();
    for (size_t p = 0; p < inputs.size(); ++p) {
        printDevice(static_cast<int>(p), inputs[p]);
    }
    std::cout << "Outputs:\n";
    // The virtual output needs a MIDI system to exist in: without one it cannot open.
    if (system.api() != engine::MidiApiKind::none) printDevice(-1, system.defaultOutputName());
    const auto outputs = system.outputNames();
    for (size_t d = 0; d < outputs.size(); ++d) {
        printDevice(static_cast<int>(d), outputs[d]);
    }
    std::cout.flush();
    if (!system.answers()) {
        std::cerr << "notemap: " << engine::noMidiSystemText()
                  << " (NOTERELAY_MIDI_API=alsa|jack chooses one)\n";
    }
    return 0;
#else
    return fail("this notemap was built without RtMidi: no MIDI devices");
#endif
}

}  // namespace notemap
