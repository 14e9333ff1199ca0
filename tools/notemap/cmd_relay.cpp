// notemap relay: a headless NoteRelay. Loads a map, opens one MIDI input and four
// output slots, runs the millisecond clock and relays until SIGINT or SIGTERM; then
// stops the clock, which switches off held notes and restores changed controllers.
//
// Threads: the MIDI system's input thread maps and sends, the clock thread releases
// delayed events, and the main thread waits for the signal (blocked in every thread,
// taken with sigwait) and, with --verbose, prints what the other two recorded.

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "maps/ini_image.h"
#include "maps/map_file.h"
#include "relay/engine/engine.h"
#include "tools/notemap/commands.h"

#if defined(NOTEMAP_WITH_RTMIDI)
#include "relay/engine/rtmidi_system.h"
#endif

namespace notemap {

namespace {

#if defined(NOTEMAP_WITH_RTMIDI)
// What the MIDI threads saw: one incoming message or one send.
struct Record {
    int64_t timeNs = 0;  // steady clock
    int device = 0;      // output device number; unused for input
    uint8_t bytes[3] = {};
    bool input = false;
    bool failed = false;  // the device reported an error for this send
};

// A bounded queue of records with many producers (the input thread, the clock
// thread, the main thread while it closes the slots) and one consumer (the main
// thread). Lock-free and allocation-free once built: each cell carries a sequence
// number that tells producers and the consumer whose turn it is. When it is full a
// record is dropped and counted, never waited for.
class RecordRing {
public:
    explicit RecordRing(size_t capacityPowerOfTwo)
        : cells_(capacityPowerOfTwo), mask_(capacityPowerOfTwo - 1) {
        for (size_t i = 0; i < cells_.size(); ++i) cells_[i].sequence.store(i);
    }

    // Any thread; never blocks.
    void push(const Record& record) noexcept {
        size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & mask_];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(sequence - pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.record = record;
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return;
                }
            } else if (diff < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);  // full
                return;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // The consumer (main thread) only.
    bool pop(Record& record) noexcept {
        Cell& cell = cells_[head_ & mask_];
        if (cell.sequence.load(std::memory_order_acquire) != head_ + 1) return false;
        record = cell.record;
        cell.sequence.store(head_ + mask_ + 1, std::memory_order_release);
        ++head_;
        return true;
    }

    uint64_t takeDropped() noexcept { return dropped_.exchange(0, std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<size_t> sequence{0};
        Record record;
    };
    std::vector<Cell> cells_;
    const size_t mask_;
    std::atomic<size_t> tail_{0};  // next position a producer claims
    size_t head_ = 0;              // next position the consumer reads
    std::atomic<uint64_t> dropped_{0};
};

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes in a short message with this status (as MIDI sends it).
int messageLength(uint8_t status) {
    if (status >= 0xF0) return (status == 0xF1 || status == 0xF3) ? 2 : status == 0xF2 ? 3 : 1;
    const uint8_t type = status & 0xF0;
    return (type == 0xC0 || type == 0xD0) ? 2 : 3;
}

// A MIDI system that passes everything to another one and records every incoming
// message and every send into a ring, for --verbose. Recording is one push: no
// allocation, no lock, no output on the MIDI threads.
class RecordingMidiSystem final : public engine::MidiSystem {
public:
    RecordingMidiSystem(engine::MidiSystem& inner, RecordRing& ring) : inner_(inner), ring_(ring) {}

    std::vector<std::string> inputNames() override { return inner_.inputNames(); }
    std::vector<std::string> outputNames() override { return inner_.outputNames(); }
    std::string defaultOutputName() override { return inner_.defaultOutputName(); }

    std::unique_ptr<engine::MidiOutputDevice> openOutput(int device) override {
        auto opened = inner_.openOutput(device);
        if (!opened) return nullptr;
        return std::make_unique<Output>(std::move(opened), device, ring_);
    }

    std::unique_ptr<engine::MidiInputDevice> openInput(
        int device, engine::MidiInputCallback callback) override {
        RecordRing* ring = &ring_;
        return inner_.openInput(device, [ring, callback = std::move(callback)](uint32_t message) {
            Record r;
            r.timeNs = steadyNs();
            r.input = true;
            r.bytes[0] = static_cast<uint8_t>(message);
            r.bytes[1] = static_cast<uint8_t>(message >> 8);
            r.bytes[2] = static_cast<uint8_t>(message >> 16);
            ring->push(r);
            callback(message);
        });
    }

private:
    class Output final : public engine::MidiOutputDevice {
    public:
        Output(std::unique_ptr<engine::MidiOutputDevice> inner, int device, RecordRing& ring)
            : inner_(std::move(inner)), device_(device), ring_(ring) {}
        // Called with the device lock held, on any of the three threads.
        bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept override {
            const bool ok = inner_->send(status, data1, data2);
            Record r;
            r.timeNs = steadyNs();
            r.device = device_;
            r.bytes[0] = status;
            r.bytes[1] = data1;
            r.bytes[2] = data2;
            r.failed = !ok;
            ring_.push(r);
            return ok;
        }
        void reset() noexcept override { inner_->reset(); }

    private:
        std::unique_ptr<engine::MidiOutputDevice> inner_;
        const int device_;
        RecordRing& ring_;
    };

    engine::MidiSystem& inner_;
    RecordRing& ring_;
};

// Prints what the ring holds on stderr: "   12.345 ms  in        90 3C 64" and
// "   12.400 ms  out   -1  92 48 32". Main thread.
void drain(RecordRing& ring, int64_t startNs) {
    Record r;
    std::string out;
    while (ring.pop(r)) {
        char line[96];
        int n = std::snprintf(line, sizeof line, "%9.3f ms  ", (r.timeNs - startNs) / 1e6);
        if (r.input) {
            n += std::snprintf(line + n, sizeof line - n, "in        ");
        } else {
            n += std::snprintf(line + n, sizeof line - n, "out %4d  ", r.device);
        }
        const int length = messageLength(r.bytes[0]);
        for (int i = 0; i < length; ++i) {
            n += std::snprintf(line + n, sizeof line - n, i == 0 ? "%02X" : " %02X", r.bytes[i]);
        }
        out += line;
        out += r.failed ? "  (not sent: device error)\n" : "\n";
    }
    if (const uint64_t dropped = ring.takeDropped()) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely on "(" + std::string.
        out += '(';
        out += std::to_string(dropped);
        out += " messages not shown: too many at once)\n";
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
    // Block the stop signals before any thread exists, so every MIDI and clock thread
    // inherits the mask and only sigwait below ever takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const int64_t startNs = steadyNs();
    engine::RtMidiSystem midi;
    RecordRing ring(1 << 14);
    std::unique_ptr<RecordingMidiSystem> recorder;
    engine::MidiSystem* system = &midi;
    if (verbose) {
        recorder = std::make_unique<RecordingMidiSystem>(midi, ring);
        system = recorder.get();
    }
    engine::NoteRelayEngine relay(*system);

    // Over the all-0 table, as NoteRelay starts: a missing file changes nothing.
    relay.MapperFileName = mapName;
    try {
        relay.FillMapperArrays();
    } catch (const maps::FileError& e) {
        return fail(e.what());
    }
    struct stat st {};
    const std::string mapFile = maps::mapFileName(mapName);
    const bool mapMissing = ::stat(mapFile.c_str(), &st) != 0;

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
    std::cout << "; SIGINT or SIGTERM stops" << std::endl;

    for (;;) {
        if (verbose) {
            const timespec period{0, 50'000'000};
            const int signal = sigtimedwait(&stopSignals, nullptr, &period);
            drain(ring, startNs);
            if (signal > 0) break;
        } else {
            int signal = 0;
            if (sigwait(&stopSignals, &signal) == 0) break;
        }
    }

    // Held notes are switched off and controllers restored as the slots close.
    relay.procStopTimer();
    if (verbose) drain(ring, startNs);
    std::cout << "stopped" << std::endl;
    return 0;
#else
    (void)input;
    (void)verbose;
    return fail("this notemap was built without RtMidi: no MIDI devices");
#endif
}

}  // namespace notemap
