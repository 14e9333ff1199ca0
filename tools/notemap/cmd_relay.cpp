// notemap relay: a headless NoteRelay. Loads a map, opens one MIDI input and four
// output slots, runs the millisecond clock and relays until SIGINT, SIGTERM or SIGHUP
// (on Windows: Ctrl-C, Ctrl-Break or the console closing); then stops the clock, which
// switches off held notes and restores changed controllers. SIGUSR1 is the panic
// button: All Notes Off, and relaying goes on (Windows has no such signal). When the
// MIDI system itself goes away (the JACK server stops) it says so and exits 3: held
// notes cannot be switched off then.
//
// Threads: the MIDI system's input thread maps and sends, the clock thread releases
// delayed events, and the main thread waits for the stop (POSIX: the signals blocked
// in every thread, taken with sigtimedwait), watches the MIDI system and, with
// --verbose, prints what the other two recorded.

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "maps/file_path.h"
#include "maps/ini_image.h"
#include "maps/map_file.h"
#include "relay/engine/engine.h"
#include "relay/engine/midi_text.h"
#include "tools/notemap/commands.h"

#if defined(NOTEMAP_WITH_RTMIDI)
// What the main thread's wait ended with.
enum class Request { none, stop, allNotesOff };

#if defined(_WIN32)
// Windows has no signals to wait for: a console control handler, which Windows calls
// on a thread of its own, sets an event that the main thread waits on. When the
// console closes, Windows ends the process as soon as the handler returns, so the
// handler then waits (within the five seconds Windows grants) until the relay has
// stopped and switched off its notes.
class StopRequest {
public:
    StopRequest() {
        stop() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        done() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(&StopRequest::onControl, TRUE);
    }
    ~StopRequest() {
        SetEvent(done());
        SetConsoleCtrlHandler(&StopRequest::onControl, FALSE);
    }
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Waits up to `timeoutMs` (for ever when negative).
    Request wait(int timeoutMs) {
        const DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        return WaitForSingleObject(stop(), ms) == WAIT_OBJECT_0 ? Request::stop : Request::none;
    }
    static constexpr const char* kHow = "Ctrl-C stops";

private:
    static HANDLE& stop() {
        static HANDLE event = nullptr;
        return event;
    }
    static HANDLE& done() {
        static HANDLE event = nullptr;
        return event;
    }
    static BOOL WINAPI onControl(DWORD type) {
        SetEvent(stop());
        if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
            WaitForSingleObject(done(), 4000);
        }
        return TRUE;
    }
};
#else
// SIGINT, SIGTERM and SIGHUP (stop) and SIGUSR1 (All Notes Off), blocked before any
// thread exists so that every MIDI and clock thread inherits the mask and only the main
// thread's wait ever takes them.
class StopRequest {
public:
    StopRequest() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // The terminal closed, the ssh session dropped; but under nohup it stays ignored.
        struct sigaction hangup {};
        if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN)
            sigaddset(&signals_, SIGHUP);
        sigaddset(&signals_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Waits up to `timeoutMs` (for ever when negative).
    Request wait(int timeoutMs) {
        int signal = 0;
        if (timeoutMs >= 0) {
            const timespec period{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
            signal = sigtimedwait(&signals_, nullptr, &period);
        } else if (sigwait(&signals_, &signal) != 0) {
            signal = 0;
        }
        if (signal == SIGUSR1) return Request::allNotesOff;
        return signal == SIGINT || signal == SIGTERM || signal == SIGHUP ? Request::stop
                                                                         : Request::none;
    }
    static constexpr const char* kHow =
        "SIGINT, SIGTERM or SIGHUP stops, SIGUSR1 sends All Notes Off";

private:
    sigset_t signals_;
};
#endif

#include "relay/engine/rtmidi_system.h"
#endif

namespace notemap {

namespace {

bool parseInt(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return !text.empty() && ec == std::errc() && ptr == end;
}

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
        // Appended piece by piece: GCC 12 at -O3 warns falsely on "(" + std::string.
        out += '(';
        out += std::to_string(dropped - droppedShown);
        out += " messages not shown: too many at once)\n";
        droppedShown = dropped;
    }
    if (!out.empty()) std::cerr << out << std::flush;
}

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A device given by number or by name: the exact name, or a part of it (any letter
// case) that only one device's name holds. Sets `number` and `name` (empty for a
// number); an error text when the name fits no device or several.
std::string resolveDevice(const std::string& given, const std::vector<std::string>& names,
                          const char* what, int32_t& number, std::string& name) {
    if (parseInt(given, number)) {
        name.clear();
        return {};
    }
    std::vector<size_t> fits;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == given) {
            number = static_cast<int32_t>(i);
            name = names[i];
            return {};
        }
        if (lower(names[i]).find(lower(given)) != std::string::npos) fits.push_back(i);
    }
    if (fits.size() == 1) {
        number = static_cast<int32_t>(fits[0]);
        name = names[fits[0]];
        return {};
    }
    std::string error = "relay: \"" + given + "\" names " +
                        (fits.empty() ? std::string("no ") + what + " device"
                                      : std::to_string(fits.size()) + " " + what + " devices");
    const bool all = fits.empty();
    error += all ? "; the " + std::string(what) + " devices are:" : ":";
    if (all && names.empty()) error += " (none)";
    for (size_t i = 0; i < (all ? names.size() : fits.size()); ++i) {
        const size_t index = all ? i : fits[i];
        error += "\n  " + std::to_string(index) + "  " + names[index];
    }
    return error;
}

// "A,B,C,D": one to four devices, for slots 1 to 4 in order.
bool splitOutputs(const std::string& text, std::vector<std::string>& items) {
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return items.size() <= static_cast<size_t>(engine::kSlotCount);
        start = comma + 1;
    }
}

std::string slotLabel(engine::NoteRelayEngine& relay, int slot) {
    const int32_t number = slot == 0 ? relay.MidiInDeviceId : relay.MidiOutDeviceId(slot);
    const std::string& name = slot == 0 ? relay.MidiInDeviceName : relay.MidiOutDeviceName(slot);
    if (slot == 0 ? number < 0 : number == engine::kOutputNotUsed) return "not used";
    if (slot != 0 && number == engine::kVirtualOutput) return "-1 (virtual output \"NoteRelay\")";
    std::string label = std::to_string(number);
    if (!name.empty()) label += " (" + name + ")";
    if (relay.deviceMissing(slot)) label += " (not available)";
    return label;
}

void printDeviceNotes(const std::vector<engine::DeviceNote>& notes) {
    std::string text;
    for (const engine::DeviceNote& note : notes) text += "notemap: relay: " + note.text() + "\n";
    std::cerr << text << std::flush;
}
#endif  // NOTEMAP_WITH_RTMIDI

constexpr const char* kUsage =
    "usage: notemap relay MAPFILE [--in DEVICE] [--out A,B,C,D] [--set FILE[,FILE...] "
    "--switch-channel N] [--verbose] (a device is a number or a name)";

}  // namespace

int cmdRelay(const Args& args) {
    std::string mapName;
    std::string inputGiven = "0";
    std::vector<std::string> outputsGiven{"-1", "-1", "-1", "-1"};
    bool verbose = false;
    MapSetOptions mapSet;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string error;
        if (takeMapSetOption(args, i, mapSet, error)) {
            if (!error.empty()) return fail("relay: " + error);
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--in" || a == "--out") {
            if (i + 1 >= args.size())
                return fail(std::string(kUsage) + " (" + a + " needs a value)");
            const std::string& value = args[++i];
            if (a == "--in") {
                inputGiven = value;
            } else {
                std::vector<std::string> items;
                if (!splitOutputs(value, items)) {
                    return fail("relay: --out " + value + ": expected one to four devices A,B,C,D");
                }
                for (size_t slot = 0; slot < items.size(); ++slot) outputsGiven[slot] = items[slot];
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return fail(std::string(kUsage) + " (unknown option " + a + ")");
        } else if (mapName.empty()) {
            mapName = a;
        } else {
            return fail(kUsage);
        }
    }
    if (mapName.empty()) return fail(kUsage);
    if (const std::string error = checkMapSetOptions(mapSet); !error.empty()) {
        return fail("relay: " + error);
    }

#if defined(NOTEMAP_WITH_RTMIDI)
    // Before any thread exists.
    StopRequest stopRequest;

    engine::RtMidiSystem midi;
    engine::NoteRelayEngine relay(midi);
    relay.traffic().setMonitoring(verbose);
    uint64_t droppedShown = 0;

    // Names as the device lists hold them now; numbers as they are.
    {
        const std::vector<std::string> inNames = midi.inputNames();
        const std::vector<std::string> outNames = midi.outputNames();
        std::string error = resolveDevice(inputGiven, inNames, "input", relay.MidiInDeviceId,
                                          relay.MidiInDeviceName);
        for (int slot = 1; slot <= engine::kSlotCount && error.empty(); ++slot) {
            error = resolveDevice(outputsGiven[static_cast<size_t>(slot - 1)], outNames, "output",
                                  relay.MidiOutDeviceId(slot), relay.MidiOutDeviceName(slot));
        }
        if (!error.empty()) return fail(error);
    }

    // Over the all-0 table, as NoteRelay starts: a missing file changes nothing.
    relay.MapperFileName = mapName;
    try {
        relay.FillMapperArrays();
        // Every map of the set is read now, before anything relays; the map above
        // stays in use until a program change on the switch channel.
        if (mapSet.set) relay.chooseMapSet(mapSet.list);
    } catch (const maps::FileError& e) {
        return fail(e.what());
    }
    const std::string mapFile = maps::mapFileName(mapName);
    const bool mapMissing = !maps::fileExists(mapFile);

    if (!midi.hasVirtualOutput()) {
        for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
            if (relay.MidiOutDeviceId(slot) == engine::kVirtualOutput) {
                return fail(std::string("relay: output device -1 (NoteRelay's virtual output) is "
                                        "not available: ") +
                            engine::midiApiName(midi.api()) +
                            " has no virtual ports; name output devices with --out (see notemap "
                            "devices)");
            }
        }
    }
    const std::vector<engine::DeviceNote> problems = relay.procStartTimer();
    if (!problems.empty()) {
        std::cerr << "notemap: relay: Unable to open port (MIDI API "
                  << engine::midiApiName(midi.api()) << ")\n";
        printDeviceNotes(problems);
        bool anyOpen = relay.midiInOpen();
        for (int slot = 1; slot <= engine::kSlotCount; ++slot)
            anyOpen = anyOpen || relay.MidiOutputPort(slot).Active();
        // The engine closes what did open when it goes.
        if (!anyOpen) return 2;
    }

    std::cout << "relaying " << mapFile
              << (mapMissing ? " (no such file: every note is swallowed)" : "") << "; MIDI API "
              << engine::midiApiName(midi.api()) << "; input " << slotLabel(relay, 0)
              << (relay.midiInOpen() || relay.MidiInDeviceId < 0 ? "" : ": nothing arrives")
              << "; outputs";
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        std::cout << (slot == 1 ? " " : ", ") << slotLabel(relay, slot);
    }
    if (const engine::MapSet* set = relay.activeMapSet()) {
        std::cout << "; map set of " << set->list().files.size()
                  << " entries, program changes on channel " << set->list().switchChannel
                  << " switch";
    }
    std::cout << "; " << StopRequest::kHow << std::endl;

    // The devices are looked at about once a second, so one that comes back plays
    // again within that.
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
        if (request == Request::stop) break;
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
            printDeviceNotes(relay.pollDevices());
        }
    }

    // Held notes are switched off and controllers restored as the slots close.
    relay.procStopTimer();
    if (verbose) drain(relay, droppedShown);
    const engine::TroubleCounts trouble = relay.troubleCounts();
    if (trouble.any()) std::cout << "trouble: " << engine::troubleText(trouble) << std::endl;
    std::cout << "stopped" << std::endl;
    return 0;
#else
    (void)inputGiven;
    (void)outputsGiven;
    (void)verbose;
    (void)mapSet;
    return fail("this notemap was built without RtMidi: no MIDI devices");
#endif
}

}  // namespace notemap
