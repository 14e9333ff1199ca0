#pragma once
// A MIDI system that lives in memory: outputs record what they receive (in order,
// across all devices), inputs are fed by inject(). For tests and `notemap play`.
//
// Every device has a name and an id that stays with it: the device number is where
// it stands in the list now, the id is what records, inject() and the set-up calls
// use. Devices made at construction have ids equal to their first numbers; tests can
// add, remove and reorder devices by name while others are open.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "relay/midi/midi_system.h"

namespace engine {

class MemoryMidiSystem : public MidiSystem {
public:
    // One message as an output device received it.
    struct Sent {
        int device;
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
        uint64_t frame = 0;  // running in periods: the frame it was written at; else 0
        bool operator==(const Sent&) const = default;
    };

    // Output devices 0 .. outputs-1 ("Memory Out <n>") and -1 (the default); inputs
    // 0 .. inputs-1 ("Memory In <n>").
    explicit MemoryMidiSystem(int outputs = 8, int inputs = 1);
    ~MemoryMidiSystem() override;

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    std::string defaultOutputName() override;
    std::unique_ptr<MidiOutputDevice> openOutput(int device) override;
    std::unique_ptr<MidiInputDevice> openInput(int device, MidiInputCallback callback) override;
    std::unique_ptr<MidiOutputDevice> openOutputNamed(const std::string& name,
                                                      const std::string& client) override;
    std::unique_ptr<MidiInputDevice> openInputNamed(const std::string& name,
                                                    const std::string& client,
                                                    MidiInputCallback callback) override;

    // --- devices coming and going (any time, any thread) ---
    // Lists a new device at `position` (the end when out of range); returns its id.
    int addOutput(const std::string& name, int position = -1);
    int addInput(const std::string& name, int position = -1);
    // Takes a device off the list; handles still open stay usable (and record), as a
    // port of a client that went away may still be written to. Once a device of that
    // name is added again, the handles opened before are cut off from it, as a real
    // connection goes with the device: they record nothing, inject() does not reach
    // them, and connected() turns false.
    void removeOutput(const std::string& name);
    void removeInput(const std::string& name);
    // Lists the devices in this order (names that are not listed are left out).
    void setOutputOrder(const std::vector<std::string>& names);
    // The id of a listed or removed device; -2 when no device ever had that name.
    int outputId(const std::string& name) const;
    int inputId(const std::string& name) const;
    // The client name the last named open of that device asked for.
    std::string clientOf(int id) const;
    std::string inputClientOf(int id) const;

    // --- set-up (before the devices are used) ---
    // Opening this device id fails from now on (or succeeds again).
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
    // Stands for no MIDI system at all (see MidiSystem::answers); the lists stay as
    // they are.
    void setAnswers(bool answers) { answers_ = answers; }
    bool answers() const noexcept override { return answers_; }
    int timesOpened(int device) const;
    int timesReset(int device) const;

    // Calls the callback of the open input of that number; false when none is open.
    // Any thread; calls for one input do not overlap.
    bool inject(int input, uint32_t message);
    // The bytes as a device would send them, checked as every MIDI system checks its input
    // (see IncomingCheck): each whole short message in them reaches the callback.
    bool injectBytes(int input, const std::vector<uint8_t>& bytes);

    // --- periods: a MIDI system like JACK, run by hand ---
    // From now on the system runs in periods of `frames` frames, `rate` frames a second
    // (call before any device opens). A period runs only when asked: runPeriods, or
    // waitPeriods (so a window thread that waits for the period runs one itself). Each
    // runs the period processor, or without one the open inputs' callbacks.
    void runInPeriods(uint32_t rate, uint32_t frames);
    // The message arrives at input `input` in the next period, at frame `offset` of it.
    void injectAt(int input, uint32_t offset, uint32_t message);
    // Runs `count` periods on the calling thread.
    void runPeriods(int count);
    // The first frame of the next period (frames run so far).
    uint64_t nextPeriodFrame() const;

    uint32_t frameRate() const noexcept override { return rate_; }
    void setPeriodProcessor(PeriodProcessor* processor) override;
    bool waitPeriods(int count, std::chrono::milliseconds timeout) override;

private:
    bool answers_ = true;
    class Output;
    class Input;
    friend class Output;
    friend class Input;
    // Calls deliver(input) with the open, connected input of that number; false when none.
    template <class Deliver>
    bool deliverTo(int input, Deliver&& deliver);

    bool record(int device, int coming, uint8_t status, uint8_t data1, uint8_t data2,
                uint64_t frame = 0) noexcept;
    // How often the device of that id has been added (0 for the default output).
    static int comingOf(const std::map<int, int>& comings, int id);
    struct Listed {
        std::string name;
        int id;
    };
    static int add(std::vector<Listed>& list, std::map<std::string, int>& ids, int& nextId,
                   const std::string& name, int position);
    std::unique_ptr<MidiOutputDevice> openOutputLocked(int id);
    std::unique_ptr<MidiInputDevice> openInputLocked(int id, MidiInputCallback callback);

    mutable std::mutex lock_;      // guards everything below; innermost lock of all
    std::vector<Listed> outputs_;  // in list order
    std::vector<Listed> inputList_;
    std::map<std::string, int> outputIds_;  // every name ever listed
    std::map<std::string, int> inputIds_;
    std::map<int, int> outputComings_;  // id -> times added
    std::map<int, int> inputComings_;
    int nextOutputId_ = 0;
    int nextInputId_ = 0;
    std::map<int, std::string> clients_;
    std::map<int, std::string> inputClients_;
    std::vector<Sent> log_;
    std::set<int> unopenable_;
    std::map<int, int> failing_;  // device -> sends still to fail
    std::map<int, int> open_;     // device -> open handles
    std::map<int, int> opened_;
    std::map<int, int> resets_;
    std::map<int, Input*> inputs_;  // open inputs by id

    std::mutex injectLock_;  // held while a callback runs; an input closes under it

    // Periods (see runInPeriods).
    class Period;
    uint32_t rate_ = 0;  // set before any device opens
    uint32_t periodFrames_ = 0;
    PeriodProcessor* processor_ = nullptr;  // lock_
    struct Arrival {
        int input;
        uint32_t offset;
        uint32_t message;
    };
    std::vector<Arrival> arrivals_;  // lock_: for the next period
    uint64_t frame_ = 0;             // lock_: the next period's first frame
    uint64_t periodStart_ = 0;       // the running period's first frame (periodLock_)
    std::mutex periodLock_;          // one period at a time; taken before lock_
};

}  // namespace engine
