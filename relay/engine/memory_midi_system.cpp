/*
 * Stands in for real MIDI devices: outputs append what they are sent to one shared log, and inputs
 * pass on what inject() gives them. The device objects are thin handles that refer back to the
 * system, which must therefore outlive them; counts, log and the table of open inputs all live in
 * the system under lock_. Where both locks are needed, injectLock_ is taken before lock_, and
 * lock_ is not held while a callback runs.
 */
#include "relay/engine/memory_midi_system.h"

namespace engine {

class MemoryMidiSystem::Output : public MidiOutputDevice {
public:
    Output(MemoryMidiSystem& system, int device) : system_(system), device_(device) {}
    ~Output() override {
        std::lock_guard<std::mutex> lock(system_.lock_);
        // The entry goes with the last handle, so isOpen need only ask whether one exists.
        if (--system_.open_[device_] == 0) system_.open_.erase(device_);
    }
    bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept override {
        return system_.record(device_, status, data1, data2);
    }
    void reset() noexcept override {
        std::lock_guard<std::mutex> lock(system_.lock_);
        ++system_.resets_[device_];
    }

private:
    MemoryMidiSystem& system_;
    const int device_;
};

class MemoryMidiSystem::Input : public MidiInputDevice {
public:
    Input(MemoryMidiSystem& system, int device, MidiInputCallback callback)
        : system_(system), device_(device), callback_(std::move(callback)) {}
    ~Input() override {
        // Waits for a callback in progress; none follows.
        std::lock_guard<std::mutex> inject(system_.injectLock_);
        // Taken second, in the same order as inject(), so that closing an input and feeding one
        // cannot deadlock.
        std::lock_guard<std::mutex> lock(system_.lock_);
        system_.inputs_.erase(device_);
    }
    // Runs on the thread that called inject(), with injectLock_ held. The callback must not call
    // inject() or close an input itself, as both would wait for that lock.
    void deliver(uint32_t message) { callback_(message); }

private:
    MemoryMidiSystem& system_;
    const int device_;
    MidiInputCallback callback_;
};

MemoryMidiSystem::MemoryMidiSystem(int outputs, int inputs)
    : outputCount_(outputs), inputCount_(inputs) {}

MemoryMidiSystem::~MemoryMidiSystem() = default;

std::vector<std::string> MemoryMidiSystem::inputNames() {
    std::vector<std::string> names;
    for (int i = 0; i < inputCount_; ++i) names.push_back("Memory In " + std::to_string(i));
    return names;
}

std::vector<std::string> MemoryMidiSystem::outputNames() {
    std::vector<std::string> names;
    for (int i = 0; i < outputCount_; ++i) names.push_back("Memory Out " + std::to_string(i));
    return names;
}

std::string MemoryMidiSystem::defaultOutputName() {
    return "Memory default output";
}

std::unique_ptr<MidiOutputDevice> MemoryMidiSystem::openOutput(int device) {
    std::lock_guard<std::mutex> lock(lock_);
    // -1 passes as the default output. An output may be opened several times at once; each handle
    // is counted.
    if (device < -1 || device >= outputCount_ || unopenable_.count(device) != 0) return nullptr;
    ++open_[device];
    ++opened_[device];
    return std::make_unique<Output>(*this, device);
}

std::unique_ptr<MidiInputDevice> MemoryMidiSystem::openInput(int device,
                                                             MidiInputCallback callback) {
    std::lock_guard<std::mutex> lock(lock_);
    // Unlike outputs, an input has one handle at a time, as inputs_ keeps a single pointer per
    // number. It can be opened again once that handle is destroyed.
    if (device < 0 || device >= inputCount_ || inputs_.count(device) != 0) return nullptr;
    auto input = std::make_unique<Input>(*this, device, std::move(callback));
    inputs_[device] = input.get();
    return input;
}

void MemoryMidiSystem::setUnopenable(int device, bool unopenable) {
    std::lock_guard<std::mutex> lock(lock_);
    if (unopenable) {
        unopenable_.insert(device);
    } else {
        unopenable_.erase(device);
    }
}

void MemoryMidiSystem::failSends(int device, int count) {
    std::lock_guard<std::mutex> lock(lock_);
    // Replaces what was left of an earlier count; 0 lets sends through again.
    failing_[device] = count;
}

void MemoryMidiSystem::reserveRecords(size_t count) {
    std::lock_guard<std::mutex> lock(lock_);
    log_.reserve(count);
}

bool MemoryMidiSystem::record(int device, uint8_t status, uint8_t data1, uint8_t data2) noexcept {
    std::lock_guard<std::mutex> lock(lock_);
    if (!failing_.empty()) {
        auto it = failing_.find(device);
        if (it != failing_.end() && it->second > 0) {
            // After a count of 2, two sends return false and the second removes the entry, so the
            // third is recorded.
            if (--it->second == 0) failing_.erase(it);
            return false;
        }
    }
    // Growing the log may throw, and an exception leaving this noexcept function would end the
    // program; the sender gets a failed send instead.
    try {
        log_.push_back(Sent{device, status, data1, data2});
    } catch (...) {
        return false;
    }
    return true;
}

std::vector<MemoryMidiSystem::Sent> MemoryMidiSystem::sent() const {
    std::lock_guard<std::mutex> lock(lock_);
    return log_;
}

std::vector<MemoryMidiSystem::Sent> MemoryMidiSystem::takeSent() {
    std::lock_guard<std::mutex> lock(lock_);
    // Copied, not moved out: a move would take the reserved buffer along, and later sends would
    // have to allocate again.
    std::vector<Sent> out(log_.begin(), log_.end());
    log_.clear();
    return out;
}

void MemoryMidiSystem::clearSent() {
    std::lock_guard<std::mutex> lock(lock_);
    log_.clear();
}

bool MemoryMidiSystem::isOpen(int device) const {
    std::lock_guard<std::mutex> lock(lock_);
    return open_.count(device) != 0;
}

int MemoryMidiSystem::timesOpened(int device) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = opened_.find(device);
    return it == opened_.end() ? 0 : it->second;
}

int MemoryMidiSystem::timesReset(int device) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = resets_.find(device);
    return it == resets_.end() ? 0 : it->second;
}

bool MemoryMidiSystem::inject(int input, uint32_t message) {
    std::lock_guard<std::mutex> inject(injectLock_);
    Input* target = nullptr;
    {
        // Held only for the lookup, since the callback may send to an output, which takes lock_
        // too. The target stays valid afterwards because its destructor waits for injectLock_.
        std::lock_guard<std::mutex> lock(lock_);
        auto it = inputs_.find(input);
        if (it != inputs_.end()) target = it->second;
    }
    if (target == nullptr) return false;
    target->deliver(message);
    return true;
}

}  // namespace engine
