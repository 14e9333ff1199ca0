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

#include <atomic>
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

std::string deviceLabel(const std::vector<std::string>& names, int32_t number) {
    if (number >= 0 && static_cast<size_t>(number) < names.size()) {
        return std::to_string(number) + " (" + names[number] + ")";
    }
    return std::to_string(number);
}
#endif  // NOTEMAP_WITH_RTMIDI

bool parseInt(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// "A,B,C,D": one to four device numbers, for slots 1 to 4 in order.
bool parseOutputs(const std::string& text, int32_t (&ids)[4]) {
    size_t start = 0;
    for (int slot = 0; slot < 4; ++slot) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!parseInt(item, ids[slot])) return false;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
    return false;  // more than four
}

constexpr const char* kUsage = "usage: notemap relay MAPFILE [--in N] [--out A,B,C,D] [--verbose]";

}  // namespace

int cmdRelay(const Args& args) {
    std::string mapName;
    int32_t input = 0;
    int32_t outputs[4] = {-1, -1, -1, -1};
    bool verbose = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--verbose") {
            verbose = true;
        } else if (a == "--in" || a == "--out") {
            if (i + 1 >= args.size())
                return fail(std::string(kUsage) + " (" + a + " needs a value)");
            const std::string& value = args[++i];
            if (a == "--in" ? !parseInt(value, input) : !parseOutputs(value, outputs)) {
                return fail("relay: " + a + " " + value +
                            (a == "--in" ? ": not a device number"
                                         : ": expected one to four device numbers A,B,C,D"));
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

#if defined(NOTEMAP_WITH_RTMIDI)
    // Before any thread exists.
    StopRequest stopRequest;

    engine::RtMidiSystem midi;
    engine::NoteRelayEngine relay(midi);
    relay.traffic().setMonitoring(verbose);
    uint64_t droppedShown = 0;

    // Over the all-0 table, as NoteRelay starts: a missing file changes nothing.
    relay.MapperFileName = mapName;
    try {
        relay.FillMapperArrays();
    } catch (const maps::FileError& e) {
        return fail(e.what());
    }
    const std::string mapFile = maps::mapFileName(mapName);
    const bool mapMissing = !maps::fileExists(mapFile);

    if (!midi.hasVirtualOutput()) {
        for (int32_t device : outputs) {
            if (device == -1) {
                return fail(std::string("relay: output device -1 (NoteRelay's virtual output) is "
                                        "not available: ") +
                            engine::midiApiName(midi.api()) +
                            " has no virtual ports; name output devices with --out (see notemap "
                            "devices)");
            }
        }
    }
    relay.MidiInDeviceId = input;
    relay.MidiOutDeviceId1 = outputs[0];
    relay.MidiOutDeviceId2 = outputs[1];
    relay.MidiOutDeviceId3 = outputs[2];
    relay.MidiOutDeviceId4 = outputs[3];
    try {
        relay.procStartTimer();
    } catch (const engine::EMidiOutputPort& e) {
        int slot = 1;
        while (slot < 4 && relay.MidiOutputPort(slot).Active()) ++slot;
        // The engine closes what did open when it goes.
        return fail(std::string(e.what()) + " (slot " + std::to_string(slot) + ", output device " +
                    std::to_string(outputs[slot - 1]) + ", MIDI API " +
                    engine::midiApiName(midi.api()) + ")");
    }

    const std::vector<std::string> inNames = midi.inputNames();
    const std::vector<std::string> outNames = midi.outputNames();
    std::cout << "relaying " << mapFile
              << (mapMissing ? " (no such file: every note is swallowed)" : "") << "; MIDI API "
              << engine::midiApiName(midi.api()) << "; input "
              << (relay.midiInOpen() ? deviceLabel(inNames, input)
                                     : std::to_string(input) + " (none: nothing arrives)")
              << "; outputs";
    for (int slot = 0; slot < 4; ++slot) {
        std::cout << (slot == 0 ? " " : ", ") << deviceLabel(outNames, outputs[slot]);
    }
    std::cout << "; " << StopRequest::kHow << std::endl;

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
    }

    // Held notes are switched off and controllers restored as the slots close.
    relay.procStopTimer();
    if (verbose) drain(relay, droppedShown);
    const engine::TroubleCounts trouble = relay.troubleCounts();
    if (trouble.any()) std::cout << "trouble: " << engine::troubleText(trouble) << std::endl;
    std::cout << "stopped" << std::endl;
    return 0;
#else
    (void)input;
    (void)verbose;
    return fail("this notemap was built without RtMidi: no MIDI devices");
#endif
}

}  // namespace notemap
