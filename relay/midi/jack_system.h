#pragma once
// The MIDI system on libjack. One JACK client per process, named "NoteRelay" (the
// server gives a second one a suffix), with one port of ours for each end that is open:
// "in" for the input, "out 1" .. "out 4" for the output slots (from the end's name,
// "NoteRelay Out 2" -> "out 2"). Opening a device connects our port to the device's
// port; the virtual output (device -1) is a port of ours connected to nothing, for
// patchbays. The device lists are the server's MIDI ports but ours, in the server's
// order; a device is the other side's full port name ("synthA:midi_in").
//
// It runs in periods of frames. JACK's process callback hands each period to the
// PeriodProcessor (the engine), which reads the input's messages with their frame
// offsets and writes what it sends at the offsets it chooses (writeInPeriod), so a
// message keeps its place inside the period. Without a processor the callback calls
// each open input's callback for each message instead. send() from any other thread
// goes through a lock-free ring of its port and leaves at the start of the next period.
//
// Threads: JACK's process thread runs the processor, the input callbacks and the rings'
// draining: no lock, no allocation, no blocking call. Opening, closing and listing run
// on the caller's thread under the system's lock. A port leaves the process thread's
// view before it is unregistered: the closer waits for the periods under way to end.
//
// When the server goes away, every device opened on it is dead (its sends fail, and
// nothing of it is closed: libjack crashes unregistering a port of a gone server); the
// next list or open makes a client on whichever server then runs.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/midi/midi_system.h"

namespace engine {

class JackMidiSystem final : public MidiSystem {
public:
    // Our client's name, as the server is asked for it.
    static constexpr const char* kClientName = "NoteRelay";
    // The text the device list shows for device -1.
    static constexpr const char* kDefaultOutputName = "NoteRelay (virtual output)";

    // The system on the JACK server that answers now (JACK_DEFAULT_SERVER, else the
    // default one), its client made and running; nullptr when no server answers. Never
    // starts a server.
    static std::unique_ptr<JackMidiSystem> open(const std::string& clientName = kClientName);
    // libjack's own messages go to `sink`, or nowhere (nullptr, the default).
    static void setLibraryMessageSink(void (*sink)(const char* message));
    // Closes the client. Devices of it must be gone first.
    ~JackMidiSystem() override;
    JackMidiSystem(const JackMidiSystem&) = delete;
    JackMidiSystem& operator=(const JackMidiSystem&) = delete;

    MidiApiKind api() const noexcept override { return MidiApiKind::jack; }
    uint32_t frameRate() const noexcept override;
    void setPeriodProcessor(PeriodProcessor* processor) override;
    bool waitPeriods(int count, std::chrono::milliseconds timeout) override;

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    std::string defaultOutputName() override { return kDefaultOutputName; }
    std::unique_ptr<MidiOutputDevice> openOutput(int device) override;
    std::unique_ptr<MidiInputDevice> openInput(int device, MidiInputCallback callback) override;
    std::unique_ptr<MidiOutputDevice> openOutputNamed(const std::string& name,
                                                      const std::string& client) override;
    std::unique_ptr<MidiInputDevice> openInputNamed(const std::string& name,
                                                    const std::string& client,
                                                    MidiInputCallback callback) override;
    // True once the server we first ran on went away (it stays true).
    bool systemLost() const noexcept override;

    // The name the server gave our client now ("NoteRelay", "NoteRelay-01"); empty
    // while no server answers.
    std::string clientName();
    // Our port for an end named `client`: "NoteRelay Out 2" -> "out 2", "NoteRelay In"
    // -> "in"; anything else in lower case.
    static std::string portNameFor(const std::string& client, bool input);

    struct Client;
    struct Port;

private:
    explicit JackMidiSystem(std::string clientName);
    // The client on the server that runs now (made when the last one's server went
    // away); nullptr when none answers. lock_ held.
    Client* clientLocked();
    std::vector<std::string> listLocked(unsigned long flags);
    // Registers our port `shortName` (made unique among ours) and makes the process
    // thread see it. nullptr when it cannot be made. lock_ held.
    Port* addPortLocked(Client& client, std::string shortName, bool input,
                        MidiInputCallback callback);
    friend class JackOutputDevice;
    friend class JackInputDevice;
    // Takes the port out of the process thread's view, waits for the period under way,
    // disconnects and unregisters it (unless its server went away).
    void removePort(Port* port);

    const std::string wantedName_;
    std::mutex lock_;           // guards client_, clients_ and the ports' set-up
    Client* client_ = nullptr;  // the one in use; lock_
    std::vector<std::unique_ptr<Client>> clients_;  // every one made (gone ones stay); lock_
    std::atomic<bool> lost_{false};
    std::atomic<uint32_t> rate_{0};

    // What the process thread sees: the processor and our ports.
    friend struct Client;
    std::atomic<PeriodProcessor*> processor_{nullptr};
    static constexpr size_t kMaxPorts = 16;
    std::array<std::atomic<Port*>, kMaxPorts> ports_{};
};

}  // namespace engine
