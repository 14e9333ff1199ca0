// notemap relay: a headless NoteRelay. Loads a map, opens one MIDI input and four
// output slots, runs the millisecond clock and relays until SIGINT, SIGTERM or SIGHUP
// (on Windows: Ctrl-C, Ctrl-Break or the console closing); then stops the clock, which
// switches off held notes and restores changed controllers. SIGUSR1 is the panic
// button: All Notes Off, and relaying goes on (Windows has no such signal). When the
// MIDI system itself goes away (the JACK server stops) it says so and exits 3: held
// notes cannot be switched off then.
//
// Threads: under JACK the engine maps, sends and releases delayed events inside JACK's
// process callback; elsewhere the MIDI system's input thread maps and sends and the
// clock thread releases delayed events. The main thread waits for the stop (POSIX: the signals
// blocked in every thread, taken with sigtimedwait), watches the MIDI system and, with
// --verbose, prints what the other two recorded.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/notemap/commands.h"
#include "tools/notemap/relay_options.h"

#if defined(NOTEMAP_WITH_RTMIDI)
#include "maps/file_path.h"
#include "maps/map_file.h"
#include "relay/engine/engine.h"
#include "relay/engine/midi_text.h"
#include "relay/midi/midi_factory.h"
#include "relay/session/relay_session.h"
#include "tools/notemap/stop_request.h"
#endif

namespace notemap {

namespace {

#if defined(NOTEMAP_WITH_RTMIDI)
// Prints what the engine's monitor ring holds on stderr, one decoded line per
// message, as the MIDI monitor window lists them. Main thread (the ring's reader).
void drain(engine::NoteRelayEngine& relay, uint64_t& droppedShown) {
    engine::MonitorRing& ring = relay.traffic().ring();
    engine::MonitorRecord r;
    std::string out;
    while (ring.pop(r)) {
        out += engine::monitorLine(r);
        out += '\n';
    }
    if (const uint64_t dropped = ring.dropped(); dropped != droppedShown) {
        out += "(" + std::to_string(dropped - droppedShown) +
               " messages not shown: too many at once)\n";
        droppedShown = dropped;
    }
    if (!out.empty()) std::cerr << out << std::flush;
}

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string slotLabel(engine::NoteRelayEngine& relay, int slot) {
    const int32_t number = slot == 0 ? relay.MidiInDeviceId : relay.MidiOutDeviceId(slot);
    const std::string& name = slot == 0 ? relay.MidiInDeviceName : relay.MidiOutDeviceName(slot);
    if (engine::slotNotUsed(slot, number)) return "not used";
    if (slot != 0 && number == engine::kVirtualOutput) return "-1 (virtual output \"NoteRelay\")";
    std::string label = std::to_string(number);
    if (!name.empty()) label += " (" + name + ")";
    if (relay.deviceMissing(slot)) label += " (not available)";
    return label;
}

void printDeviceEvents(const std::vector<engine::DeviceEvent>& events) {
    std::string text;
    for (const engine::DeviceEvent& event : events)
        text += "notemap: relay: " + event.text() + "\n";
    std::cerr << text << std::flush;
}

// The settings the options stand for: the input's and the slots' devices, names as the
// device lists hold them now and numbers as they are, the map, the map set and where
// controllers go; "" or the error.
std::string settingsFrom(engine::MidiSystem& midi, const RelayOptions& options,
                         noterelay::RelaySettings& settings) {
    const std::vector<std::string> inNames = midi.inputNames();
    const std::vector<std::string> outNames = midi.outputNames();
    std::string error =
        resolveDevice(options.input, inNames, "input", settings.midiIn, settings.midiInName);
    for (int slot = 1; slot <= engine::kSlotCount && error.empty(); ++slot) {
        const size_t at = static_cast<size_t>(slot - 1);
        error = resolveDevice(options.outputs[at], outNames, "output", settings.midiOut[at],
                              settings.midiOutName[at]);
    }
    settings.lastUsedMapper = options.mapName;
    if (options.mapSet.set) settings.mapSet = options.mapSet.list;
    settings.controllersToSlot1 = options.controllers == engine::ChannelMessages::toSlot1;
    return error;
}

// "" when every slot's device can be opened in this MIDI system, else the error: a
// slot on the virtual output where the MIDI system has no virtual ports (WinMM).
std::string virtualOutputError(engine::MidiSystem& midi, engine::NoteRelayEngine& relay) {
    if (midi.hasVirtualOutput()) return "";
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        if (relay.MidiOutDeviceId(slot) == engine::kVirtualOutput) {
            return std::string(
                       "relay: output device -1 (NoteRelay's virtual output) is not available: ") +
                   engine::midiApiName(midi.api()) +
                   " has no virtual ports; name output devices with --out (see notemap devices)";
        }
    }
    return "";
}

// The line that tells what relays where and how it stops.
void printRelaying(engine::MidiSystem& midi, engine::NoteRelayEngine& relay,
                   const std::string& mapFile, bool mapMissing) {
    std::cout << "relaying " << mapFile
              << (mapMissing ? " (no such file: every note is swallowed)" : "") << "; MIDI API "
              << engine::midiApiName(midi.api()) << "; input " << slotLabel(relay, 0)
              << (relay.midiInOpen() || relay.MidiInDeviceId < 0 ? "" : ": nothing arrives")
              << "; outputs";
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        std::cout << (slot == 1 ? " " : ", ") << slotLabel(relay, slot);
    }
    if (const engine::MapSet* set = relay.activeMapSet()) {
        std::cout << "; map set of " << set->list().files.size() << " entries, program "
                  << relay.mapSetEntryInUse() << " in use, program changes on channel "
                  << set->list().switchChannel << " switch";
    }
    std::cout << "; " << StopRequest::kHow << std::endl;
}

// The main thread while the relay runs: waits for a stop, sends All Notes Off when
// asked, looks at the devices about once a second and, when verbose, prints what the
// monitor recorded. Ends the process (exit code 3) when the MIDI system goes away.
void watchUntilStopped(StopRequest& stopRequest, noterelay::RelaySession& session, bool verbose,
                       uint64_t& droppedShown) {
    engine::MidiSystem& midi = session.midi();
    engine::NoteRelayEngine& relay = session.engine();
    // About a second apart, so a device that comes back plays again within that.
    const int64_t pollNs = 1'000'000'000;
    int64_t nextPoll = steadyNs() + pollNs;
    for (;;) {
        // Wakes ten times a second (twenty with --verbose) to look at the MIDI system.
        const Request request = stopRequest.wait(verbose ? 50 : 100);
        if (request == Request::allNotesOff) {
            relay.AllNotesOff();
            std::cout << "all notes off" << std::endl;
        }
        if (verbose) drain(relay, droppedShown);
        if (request == Request::stop) return;
        if (midi.systemLost()) {
            std::cout << std::flush;
            std::cerr << "notemap: relay: the MIDI system (" << engine::midiApiName(midi.api())
                      << ") went away; held notes cannot be switched off" << std::endl;
            // Nothing is closed: the devices' server is gone, and libjack can crash
            // closing a client of a server that went away.
            std::_Exit(3);
        }
        if (steadyNs() >= nextPoll) {
            nextPoll = steadyNs() + pollNs;
            printDeviceEvents(session.pollDevices());
        }
    }
}

// With --verbose the MIDI library's own messages are shown too, each a line of its own
// marked as the library's. It may call from any of its threads, its process thread
// included: one write per line, from a buffer on the stack (no allocation).
void printLibraryMessage(const char* message) {
    char line[512];
    int n = std::snprintf(line, sizeof line, "notemap: relay: MIDI library: %s", message);
    if (n < 0) return;
    size_t length = std::min(static_cast<size_t>(n), sizeof line - 2);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    line[length++] = '\n';
    std::fwrite(line, 1, length, stderr);
}

int runRelay(const RelayOptions& options) {
    // Before any thread exists.
    StopRequest stopRequest;
    engine::setLibraryMessageSink(options.verbose ? printLibraryMessage : nullptr);

    const std::unique_ptr<engine::MidiSystem> system = engine::makeMidiSystem();
    engine::MidiSystem& midi = *system;
    // Nothing could be relayed: one line with the reason, not a line per device.
    if (!midi.answers()) return fail("relay: " + engine::noMidiSystemText());
    noterelay::RelaySession session(midi);
    engine::NoteRelayEngine& relay = session.engine();
    relay.traffic().setMonitoring(options.verbose);
    uint64_t droppedShown = 0;

    noterelay::RelaySettings settings;
    if (const std::string error = settingsFrom(midi, options, settings); !error.empty()) {
        return fail(error);
    }
    session.apply(settings);
    try {
        // Over the all-0 table, as NoteRelay starts: a missing file changes nothing.
        relay.FillMapperArrays();
        // Every map of the set is read now, over the map above, before anything
        // relays; its entry to start with is in use from the first message on.
        if (options.mapSet.set) session.chooseMapSet(session.mapSetList());
    } catch (const maps::FileError& e) {
        return fail(e.what());
    }
    const std::string mapFile = maps::mapFileName(options.mapName);
    const bool mapMissing = !maps::fileExists(mapFile);
    if (const std::string error = virtualOutputError(midi, relay); !error.empty()) {
        return fail(error);
    }

    const std::vector<engine::DeviceEvent> problems = relay.procStartTimer();
    if (!problems.empty()) {
        std::cerr << "notemap: relay: Unable to open port (MIDI API "
                  << engine::midiApiName(midi.api()) << ")\n";
        printDeviceEvents(problems);
        // The engine closes what did open when it goes.
        if (!session.anyOpen()) return 2;
    }
    printRelaying(midi, relay, mapFile, mapMissing);

    watchUntilStopped(stopRequest, session, options.verbose, droppedShown);

    // Held notes are switched off and controllers restored as the slots close.
    relay.procStopTimer();
    if (options.verbose) drain(relay, droppedShown);
    const engine::TroubleCounts trouble = relay.troubleCounts();
    if (trouble.any()) std::cout << "trouble: " << engine::troubleText(trouble) << std::endl;
    std::cout << "stopped" << std::endl;
    return 0;
}
#endif  // NOTEMAP_WITH_RTMIDI

}  // namespace

int cmdRelay(const Args& args) {
    RelayOptions options;
    if (const std::string error = parseRelayArgs(args, options); !error.empty()) {
        return fail(error);
    }
#if defined(NOTEMAP_WITH_RTMIDI)
    return runRelay(options);
#else
    return fail("this notemap was built without RtMidi: no MIDI devices");
#endif
}

}  // namespace notemap
