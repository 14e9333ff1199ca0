#pragma once
// A MIDI system that lives in memory: outputs record what they receive (in order,
// across all devices), inputs are fed by inject(). For tests and `notemap play`.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "relay/engine/midi_system.h"

namespace engine {

class MemoryMidiSystem : public MidiSystem {
public:
    // One message as an output device received it.
    struct Sent {
        int device;
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
        bool operator==(const Sent&) const = default;
    };

    // Output devices 0 .. outputs-1 and -1 (the default); inputs 0 .. inputs-1.
    explicit MemoryMidiSystem(int outputs = 8, int inputs = 1);
    ~MemoryMidiSystem() override;

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    std::string defaultOutputName() override;
    std::unique_ptr<MidiOutputDevice> openOutput(int device) override;
    std::unique_ptr<MidiInputDevice> openInput(int device, MidiInputCallback callback) override;

    // --- set-up (before the devices are used) ---
    // Opening this device number fails from now on (or succeeds again).
    void setUnopenable(int device, bool unopenable = true);
    // The next `count` sends to this device report an error and are not recorded.
    void failSends(int device, int count);
    // Room for this many records without allocating while sending.
    void reserveRecords(size_t count);

    // --- what happened (any thread) ---
    std::vector<Sent> sent() const;
    // The records so far, removed from the log (its capacity is kept).
    std::vector<Sent> takeSent();
    void clearSent();
    bool isOpen(int device) const;  // an output of that number is open
    int timesOpened(int device) const;
    int timesReset(int device) const;

    // Calls the callback of the open input of that number; false when none is open.
    // Any thread; calls for one input do not overlap.
    bool inject(int input, uint32_t message);

private:
    class Output;
    class Input;
    friend class Output;
    friend class Input;

    bool record(int device, uint8_t status, uint8_t data1, uint8_t data2) noexcept;

    const int outputCount_;
    const int inputCount_;

    mutable std::mutex lock_;  // guards everything below; innermost lock of all
    std::vector<Sent> log_;
    std::set<int> unopenable_;
    std::map<int, int> failing_;  // device -> sends still to fail
    std::map<int, int> open_;     // device -> open handles
    std::map<int, int> opened_;
    std::map<int, int> resets_;
    std::map<int, Input*> inputs_;  // open inputs by number

    std::mutex injectLock_;  // held while a callback runs; an input closes under it
};

}  // namespace engine
