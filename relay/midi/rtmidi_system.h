#pragma once
// The MIDI system on RtMidi: JACK or ALSA on Linux, CoreMIDI on macOS, WinMM on Windows.
//
// Device numbers: input p is inputNames()[p]; output -1 is a virtual output port named
// "NoteRelay" that other programs and patchbays connect to, outputs 0 and up are
// outputNames()[d]. Ports that this process registers itself (the ports behind open
// devices and the virtual output) never appear in the lists, so the numbers a dialog
// showed while nothing was open still name the same ports while devices are open; they
// are told by what was registered, so another NoteRelay's ports are listed.
//
// No RtMidi error escapes: every RtMidi object gets its error callback before it opens
// anything, failures become empty lists, nullptr from the open calls or false from send.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/midi/midi_system.h"

class RtMidiIn;
class RtMidiOut;

namespace engine {

// True when a JACK server answers; never starts one. False when built without JACK.
bool jackServerRunning();

// The API to use: NOTERELAY_MIDI_API ("alsa" or "jack", any letter case) when set to
// one of those, else JACK when a server runs, else the platform's own API.
MidiApiKind chooseMidiApi();

class RtMidiSystem final : public MidiSystem {
public:
    // The port name of device -1, as patchbays show it after the client name.
    static constexpr const char* kVirtualOutputPort = "NoteRelay";
    // The text the device list shows for device -1.
    static constexpr const char* kDefaultOutputName = "NoteRelay (virtual output)";
    // The same where the MIDI system has no virtual ports (WinMM): device -1 opens
    // nothing there.
    static constexpr const char* kNoVirtualOutputName =
        "NoteRelay (virtual output): not available, WinMM has no virtual ports";

    // Uses chooseMidiApi().
    RtMidiSystem();
    // Uses `api`; MidiApiKind::none gives a system without devices.
    explicit RtMidiSystem(MidiApiKind api);
    ~RtMidiSystem() override;

    RtMidiSystem(const RtMidiSystem&) = delete;
    RtMidiSystem& operator=(const RtMidiSystem&) = delete;

    // The API chosen at construction, or none when it could not be started (no ALSA
    // sequencer, no JACK server).
    MidiApiKind api() const noexcept override { return api_; }
    bool answers() const noexcept override { return api_ != MidiApiKind::none; }
    // Whether device -1, the virtual output, can be opened: not under WinMM.
    bool hasVirtualOutput() const noexcept override { return api_ != MidiApiKind::winMm; }

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    std::string defaultOutputName() override;
    std::unique_ptr<MidiOutputDevice> openOutput(int device) override;
    std::unique_ptr<MidiInputDevice> openInput(int device, MidiInputCallback callback) override;
    // Our end is client `client` (as given, e.g. "NoteRelay Out 2", the same in every
    // run; the MIDI system adds a suffix when another program has it) with port "out"
    // or "in". Opening by number gives the client "NoteRelay Out" or "NoteRelay In".
    std::unique_ptr<MidiOutputDevice> openOutputNamed(const std::string& name,
                                                      const std::string& client) override;
    std::unique_ptr<MidiInputDevice> openInputNamed(const std::string& name,
                                                    const std::string& client,
                                                    MidiInputCallback callback) override;

    // JACK: the server told the process's asking client (a client of ours without
    // ports, shared by every system of the process) that it shut down, or a list found
    // it gone. ALSA: the sequencer device is gone. From then on every send of a device
    // opened before fails (returns false) instead of being counted as sent. Under JACK
    // the lists and opens go on asking, so once a server runs again its devices open
    // and play (systemLost() stays true: it tells that the first server went away).
    bool systemLost() const noexcept override;

    // Shared with open devices, which may outlive the system: the client-name prefix of
    // this process's own clients and the full names of its virtual output ports.
    struct OwnPorts;

private:
    // Every port an input could listen to / an output could play to, ours included.
    std::vector<std::string> sourcesLocked();
    std::vector<std::string> destinationsLocked();
    std::vector<std::string> listInputsLocked();
    std::vector<std::string> listOutputsLocked();
    class ListerScope;
    bool makeListers();  // listMutex_ held
    void dropListers();  // listMutex_ held

    MidiApiKind api_ = MidiApiKind::none;
    std::shared_ptr<OwnPorts> own_;
    std::mutex listMutex_;  // guards the two listers (RtMidi objects are not thread-safe);
                            // they exist only while a list or an open needs them
    std::unique_ptr<RtMidiIn> inLister_;
    std::unique_ptr<RtMidiOut> outLister_;
    // Under JACK, the device lists come from the process's asking client instead (cheap
    // enough to look once a second), which also watches the server; the listers are
    // then never made.
    class JackLister;
    std::unique_ptr<JackLister> jackLister_;
};

}  // namespace engine
