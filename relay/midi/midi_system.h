#pragma once
// The engine's window onto MIDI: list devices, open an input with a callback, open
// an output and send three bytes. Implementations: JACK on libjack (it runs in periods
// of frames, and the engine runs inside them), RtMidi (ALSA, WinMM) and one that keeps
// everything in memory for tests and `notemap play`. makeMidiSystem (midi_factory.h)
// picks one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Which MIDI system a MidiSystem talks to.
enum class MidiApiKind { none, alsa, jack, coreMidi, winMm };

// "alsa", "jack", "coremidi", "winmm" or "none".
const char* midiApiName(MidiApiKind api);

// One period of a MIDI system that runs in periods of frames (JACK): the messages that
// arrived in it, each with its frame offset (what leaves is written through
// MidiOutputDevice::writeInPeriod).
// Handed to a PeriodProcessor on the system's real-time thread; valid only during
// that call.
class MidiPeriod {
public:
    virtual ~MidiPeriod();
    // Frames in this period.
    virtual uint32_t frames() const noexcept = 0;
    // The next incoming short message, in time order, with its frame offset (0 to
    // frames() - 1); false when none is left.
    virtual bool nextInput(uint32_t& offset, uint32_t& message) noexcept = 0;
};

// What runs inside every period of such a system: NoteRelay's engine. Real-time
// thread: no lock, no allocation, no waiting.
class PeriodProcessor {
public:
    virtual ~PeriodProcessor();
    virtual void processPeriod(MidiPeriod& period) noexcept = 0;
};

// One open output device. Slots that name the same device number share one of these.
class MidiOutputDevice {
public:
    virtual ~MidiOutputDevice();
    // Passes one short message to the device. Called with the device's lock held, on
    // any of the three threads: must not allocate or block. Returns false when the
    // device reported an error for this message.
    virtual bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept = 0;
    // Where the system runs in periods: writes the message into this period's buffer
    // at frame `offset` (0 to the period's frames - 1); offsets written to one device
    // must not decrease within a period (a lower one is written at the last one). Only
    // on the system's real-time thread, inside PeriodProcessor::processPeriod: no
    // allocation, no waiting. False when it could not be written (the buffer is full, no
    // period is under way, or the system does not run in periods).
    virtual bool writeInPeriod(uint32_t /*offset*/, uint8_t /*status*/, uint8_t /*data1*/,
                               uint8_t /*data2*/) noexcept {
        return false;
    }
    // Resets the device before it is closed (the destructor closes it).
    virtual void reset() noexcept {}
    // False once the device at the other end went away, also when a device of the same
    // name has come since: the connection went with the old one. True where the MIDI
    // system cannot tell. Window thread, while the system lives.
    virtual bool connected() noexcept { return true; }
};

// Runs on the MIDI system's input thread, once per short message, in the order
// received; `message` is packed: status in bits 0-7, data 1 in 8-15, data 2 in 16-23.
using MidiInputCallback = std::function<void(uint32_t message)>;

// One open, started input device. Destroying it closes it; the destructor returns
// only when no callback runs and none will follow.
class MidiInputDevice {
public:
    virtual ~MidiInputDevice();
    // Exceptions caught around the callback so far (none can escape to the MIDI
    // system's thread). Any thread.
    virtual uint64_t callbackExceptions() const noexcept { return 0; }
    // Messages that came in malformed (cut short, a status byte where a data byte
    // belongs) and were dropped so far (see IncomingCheck). Any thread.
    virtual uint64_t malformedMessages() const noexcept { return 0; }
    // As MidiOutputDevice::connected(): false once the device we listen to went away.
    virtual bool connected() noexcept { return true; }
};

// What to say when no MIDI system answers (MidiSystem::answers() is false): which
// systems were looked for and how to start one. One line, no full stop at the end.
std::string noMidiSystemText();

// Where `name` stands in a device list (inputNames(), outputNames()), or -1.
int deviceIndex(const std::vector<std::string>& names, const std::string& name);

class MidiSystem {
public:
    virtual ~MidiSystem();
    // The MIDI system behind it; none where there is none (or it is in memory).
    virtual MidiApiKind api() const noexcept { return MidiApiKind::none; }
    // False for the system without devices that stands in when no MIDI system answers
    // (no JACK server runs and no ALSA sequencer is there).
    virtual bool answers() const noexcept { return true; }
    // Whether device -1, the virtual output, can be opened (WinMM has no virtual ports).
    virtual bool hasVirtualOutput() const noexcept { return true; }

    // Frames per second where the system runs in periods of frames (JACK), else 0:
    // then each message arrives on its own through the input callback, and sends go out
    // at once.
    virtual uint32_t frameRate() const noexcept { return 0; }
    // Where frameRate() is not 0: runs `processor` in every period from now on (nullptr:
    // none), instead of calling the input devices' callbacks. Returns once no period
    // runs the one before. Window thread.
    virtual void setPeriodProcessor(PeriodProcessor* /*processor*/) {}
    // Where frameRate() is not 0: returns once `count` periods have begun and ended
    // after the call (true), or `timeout` passed (false: no period runs, e.g. the
    // server is gone). Elsewhere true at once. Window thread.
    virtual bool waitPeriods(int /*count*/, std::chrono::milliseconds /*timeout*/) { return true; }
    // Input device p is inputNames()[p].
    virtual std::vector<std::string> inputNames() = 0;
    // Output device d (0 and up) is outputNames()[d]; -1 is the default output.
    virtual std::vector<std::string> outputNames() = 0;
    virtual std::string defaultOutputName() = 0;
    // nullptr when the device number names no device or it cannot be opened.
    virtual std::unique_ptr<MidiOutputDevice> openOutput(int device) = 0;
    virtual std::unique_ptr<MidiInputDevice> openInput(int device, MidiInputCallback callback) = 0;

    // True once the MIDI system itself has gone (the JACK server stopped, the ALSA
    // sequencer went away): nothing sent arrives anywhere, open devices are dead and
    // held notes cannot be switched off. It never turns back to false; a caller that
    // wants to go on makes a new system once one runs again. Any thread; cheap (no
    // call into the MIDI system), so a window or a command may poll it on a timer.
    virtual bool systemLost() const noexcept { return false; }

    // The device listed under `name`, wherever it stands in the list now; nullptr when
    // no device has that name or it cannot be opened. `client` names this program's
    // end of the connection (e.g. "NoteRelay Out 2"), so that patchbays find the same
    // name in every run; the MIDI system may add a suffix when the name is taken. An
    // empty output `name` is the virtual output (device -1) with that end's name. The
    // defaults look the name up and open its number.
    virtual std::unique_ptr<MidiOutputDevice> openOutputNamed(const std::string& name,
                                                              const std::string& client);
    virtual std::unique_ptr<MidiInputDevice> openInputNamed(const std::string& name,
                                                            const std::string& client,
                                                            MidiInputCallback callback);
};

}  // namespace engine
