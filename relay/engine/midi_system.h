#pragma once
// The engine's window onto MIDI: list devices, open an input with a callback, open
// an output and send three bytes. One implementation wraps RtMidi, another keeps
// everything in memory for tests and `notemap play`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// One open output device. Slots that name the same device number share one of these.
class MidiOutputDevice {
public:
    virtual ~MidiOutputDevice();
    // Passes one short message to the device. Called with the device's lock held, on
    // any of the three threads: must not allocate or block. Returns false when the
    // device reported an error for this message.
    virtual bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept = 0;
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
    // As MidiOutputDevice::connected(): false once the device we listen to went away.
    virtual bool connected() noexcept { return true; }
};

class MidiSystem {
public:
    virtual ~MidiSystem();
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
    // name in every run; the MIDI system may add a suffix when the name is taken. The
    // defaults look the name up and open its number.
    virtual std::unique_ptr<MidiOutputDevice> openOutputNamed(const std::string& name,
                                                              const std::string& client);
    virtual std::unique_ptr<MidiInputDevice> openInputNamed(const std::string& name,
                                                            const std::string& client,
                                                            MidiInputCallback callback);
};

}  // namespace engine
