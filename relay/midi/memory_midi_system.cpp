/*
 * Simulates MIDI inputs and outputs inside the process: opening a listed device gives a handle, a
 * send through an output handle ends in record() and its log, and an injected message runs an
 * input handle's callback. The lists give devices their current places, while maps keyed by id
 * hold the lasting state, so handles survive removal and reordering. A count of additions per id
 * tells a current handle from one opened before its device was added again. Messages can also be
 * queued for a frame and played when a period is run by hand. Where locks nest, periodLock_ comes
 * first, then injectLock_, then lock_.
 */
#include "relay/midi/memory_midi_system.h"

#include <algorithm>

#include "relay/midi/incoming_check.h"

namespace engine {

class MemoryMidiSystem::Output : public MidiOutputDevice {
public:
    // Built by openOutputLocked with lock_ already held, so it reads outputComings_ without
    // locking; one thread cannot lock a std::mutex twice.
    Output(MemoryMidiSystem& system, int device)
        : system_(system), device_(device), coming_(comingOf(system.outputComings_, device)) {}
    ~Output() override {
        std::lock_guard<std::mutex> lock(system_.lock_);
        // Undoes the count openOutputLocked made for this handle. The entry goes with the last
        // handle, so isOpen can test for presence alone: two handles give 2, then 1, then no
        // entry.
        if (--system_.open_[device_] == 0) system_.open_.erase(device_);
    }
    bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept override {
        return system_.record(device_, coming_, status, data1, data2);
    }
    // Recorded at once, with its frame; the period that calls it holds periodLock_.
    bool writeInPeriod(uint32_t offset, uint8_t status, uint8_t data1,
                       uint8_t data2) noexcept override {
        // Offsets count from the start of the period: with a start of 256 and 128 frames, offset
        // 10 is recorded at frame 266 and offset 128 is refused. Until runInPeriods sets a length,
        // periodFrames_ is 0 and every write is refused.
        if (system_.periodFrames_ == 0 || offset >= system_.periodFrames_) return false;
        return system_.record(device_, coming_, status, data1, data2,
                              system_.periodStart_ + offset);
    }
    void reset() noexcept override {
        std::lock_guard<std::mutex> lock(system_.lock_);
        ++system_.resets_[device_];
    }
    bool connected() noexcept override {
        std::lock_guard<std::mutex> lock(system_.lock_);
        // A device added once counts 1, and removal leaves that 1, so the handle still matches;
        // adding the name again makes it 2 and the handle is stale. The default output has no
        // entry and compares 0 with 0.
        return comingOf(system_.outputComings_, device_) == coming_;
    }

private:
    // A plain reference that the destructor still uses, so the handle must be destroyed before the
    // system.
    MemoryMidiSystem& system_;
    const int device_;
    const int coming_;  // the device as it was listed when opened
};

class MemoryMidiSystem::Input : public MidiInputDevice {
public:
    Input(MemoryMidiSystem& system, int device, MidiInputCallback callback)
        : system_(system),
          device_(device),
          coming_(comingOf(system.inputComings_, device)),
          callback_(std::move(callback)) {}
    // Takes the two locks in the same order as deliverTo, since the reverse could deadlock. A
    // callback run by inject() must not destroy an input, because its thread already holds
    // injectLock_.
    ~Input() override {
        // Waits for a callback in progress; none follows.
        std::lock_guard<std::mutex> inject(system_.injectLock_);
        std::lock_guard<std::mutex> lock(system_.lock_);
        // The entry can only be this handle's: openInputLocked refuses a second handle while one
        // stands.
        system_.inputs_.erase(device_);
    }
    void deliver(uint32_t message) { callback_(message); }
    void deliverBytes(const std::vector<uint8_t>& bytes) {
        size_t pos = 0;
        uint32_t message = 0;
        while (check_.next(bytes.data(), bytes.size(), pos, message)) callback_(message);
    }
    uint64_t malformedMessages() const noexcept override { return check_.malformed(); }
    bool connected() noexcept override {
        std::lock_guard<std::mutex> lock(system_.lock_);
        return connectedLocked();
    }
    // For callers that already hold lock_, such as deliverTo and runPeriods; connected() would
    // lock it again.
    bool connectedLocked() const { return comingOf(system_.inputComings_, device_) == coming_; }

private:
    MemoryMidiSystem& system_;
    const int device_;
    const int coming_;  // the device as it was listed when opened
    MidiInputCallback callback_;
    IncomingCheck check_;  // injectBytes, under the inject lock
};

MemoryMidiSystem::MemoryMidiSystem(int outputs, int inputs) {
    for (int i = 0; i < outputs; ++i) addOutput("Memory Out " + std::to_string(i));
    for (int i = 0; i < inputs; ++i) addInput("Memory In " + std::to_string(i));
}

MemoryMidiSystem::~MemoryMidiSystem() = default;

int MemoryMidiSystem::add(std::vector<Listed>& list, std::map<std::string, int>& ids, int& nextId,
                          const std::string& name, int position) {
    auto known = ids.find(name);
    // A known name gets its old id back. With A as 0 and B as 1, removing A and adding it again
    // gives 0, and nextId stays 2 for the next new name.
    const int id = known != ids.end() ? known->second : nextId++;
    ids[name] = id;
    const Listed entry{name, id};
    // A position equal to the size also appends, so insert() only sees places before an existing
    // entry.
    if (position < 0 || position >= static_cast<int>(list.size())) {
        list.push_back(entry);
    } else {
        list.insert(list.begin() + position, entry);
    }
    return id;
}

int MemoryMidiSystem::comingOf(const std::map<int, int>& comings, int id) {
    auto it = comings.find(id);
    return it == comings.end() ? 0 : it->second;
}

int MemoryMidiSystem::addOutput(const std::string& name, int position) {
    std::lock_guard<std::mutex> lock(lock_);
    const int id = add(outputs_, outputIds_, nextOutputId_, name, position);
    // Raising the count cuts off handles opened earlier, as their coming_ no longer matches. It
    // shares one lock with the listing, so no open can see the new entry with the old count.
    ++outputComings_[id];
    return id;
}

int MemoryMidiSystem::addInput(const std::string& name, int position) {
    std::lock_guard<std::mutex> lock(lock_);
    const int id = add(inputList_, inputIds_, nextInputId_, name, position);
    ++inputComings_[id];
    return id;
}

void MemoryMidiSystem::removeOutput(const std::string& name) {
    std::lock_guard<std::mutex> lock(lock_);
    // Only the list entry goes. The id and the count of additions stay, so open handles still
    // match in record() and the name keeps its id.
    std::erase_if(outputs_, [&](const Listed& l) { return l.name == name; });
}

void MemoryMidiSystem::removeInput(const std::string& name) {
    std::lock_guard<std::mutex> lock(lock_);
    std::erase_if(inputList_, [&](const Listed& l) { return l.name == name; });
}

void MemoryMidiSystem::setOutputOrder(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<Listed> ordered;
    // Copies entries with their ids, so a move changes only device numbers. A device left out is
    // unlisted just as by removeOutput, and its open handles go on recording.
    for (const std::string& name : names) {
        for (const Listed& l : outputs_) {
            if (l.name == name) ordered.push_back(l);
        }
    }
    outputs_ = std::move(ordered);
}

int MemoryMidiSystem::outputId(const std::string& name) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = outputIds_.find(name);
    // Not -1, which is the id of the default output.
    return it == outputIds_.end() ? -2 : it->second;
}

int MemoryMidiSystem::inputId(const std::string& name) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = inputIds_.find(name);
    return it == inputIds_.end() ? -2 : it->second;
}

std::string MemoryMidiSystem::clientOf(int id) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = clients_.find(id);
    return it == clients_.end() ? std::string() : it->second;
}

std::string MemoryMidiSystem::inputClientOf(int id) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = inputClients_.find(id);
    return it == inputClients_.end() ? std::string() : it->second;
}

std::vector<std::string> MemoryMidiSystem::inputNames() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::string> names;
    for (const Listed& l : inputList_) names.push_back(l.name);
    return names;
}

std::vector<std::string> MemoryMidiSystem::outputNames() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::string> names;
    for (const Listed& l : outputs_) names.push_back(l.name);
    return names;
}

std::string MemoryMidiSystem::defaultOutputName() {
    return "Memory default output";
}

// The caller holds lock_. Several handles may share one id; open_ falls again as they close, while
// opened_ only grows.
std::unique_ptr<MidiOutputDevice> MemoryMidiSystem::openOutputLocked(int id) {
    if (unopenable_.count(id) != 0) return nullptr;
    ++open_[id];
    ++opened_[id];
    return std::make_unique<Output>(*this, id);
}

std::unique_ptr<MidiOutputDevice> MemoryMidiSystem::openOutput(int device) {
    std::lock_guard<std::mutex> lock(lock_);
    if (device == -1) return openOutputLocked(-1);
    if (device < 0 || device >= static_cast<int>(outputs_.size())) return nullptr;
    // Turns the place in the list into the lasting id. If the device with id 3 now stands first,
    // openOutput(0) opens it and its records carry 3.
    return openOutputLocked(outputs_[static_cast<size_t>(device)].id);
}

std::unique_ptr<MidiOutputDevice> MemoryMidiSystem::openOutputNamed(const std::string& name,
                                                                    const std::string& client) {
    std::lock_guard<std::mutex> lock(lock_);
    if (name.empty()) {  // the default output, from a slot that names its end
        auto opened = openOutputLocked(-1);
        // Stored only after a successful open, so a refused one leaves the earlier client name in
        // place.
        if (opened) clients_[-1] = client;
        return opened;
    }
    for (const Listed& l : outputs_) {
        if (l.name != name) continue;
        auto opened = openOutputLocked(l.id);
        if (opened) clients_[l.id] = client;
        return opened;
    }
    return nullptr;
}

std::unique_ptr<MidiInputDevice> MemoryMidiSystem::openInputLocked(int id,
                                                                   MidiInputCallback callback) {
    // inputs_ holds one pointer per id. A second handle would replace the first, and whichever
    // closed first would erase the other's entry.
    if (inputs_.count(id) != 0) return nullptr;
    auto input = std::make_unique<Input>(*this, id, std::move(callback));
    // The caller owns the input; this pointer is borrowed and stays valid because ~Input removes
    // it.
    inputs_[id] = input.get();
    return input;
}

std::unique_ptr<MidiInputDevice> MemoryMidiSystem::openInput(int device,
                                                             MidiInputCallback callback) {
    std::lock_guard<std::mutex> lock(lock_);
    if (device < 0 || device >= static_cast<int>(inputList_.size())) return nullptr;
    return openInputLocked(inputList_[static_cast<size_t>(device)].id, std::move(callback));
}

std::unique_ptr<MidiInputDevice> MemoryMidiSystem::openInputNamed(const std::string& name,
                                                                  const std::string& client,
                                                                  MidiInputCallback callback) {
    std::lock_guard<std::mutex> lock(lock_);
    for (const Listed& l : inputList_) {
        if (l.name != name) continue;
        // The callback is moved away here, so the loop must return after the first match whether
        // or not the open succeeded.
        auto opened = openInputLocked(l.id, std::move(callback));
        if (opened) inputClients_[l.id] = client;
        return opened;
    }
    return nullptr;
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
    // Replaces any count still running instead of adding to it.
    failing_[device] = count;
}

void MemoryMidiSystem::reserveRecords(size_t count) {
    std::lock_guard<std::mutex> lock(lock_);
    log_.reserve(count);
}

// The one way into the log, for immediate and period writes alike. The stale check comes first, so
// a cut-off handle reports success and uses up none of the failures set by failSends.
bool MemoryMidiSystem::record(int device, int coming, uint8_t status, uint8_t data1, uint8_t data2,
                              uint64_t frame) noexcept {
    std::lock_guard<std::mutex> lock(lock_);
    // Written into a connection that went with its device: nothing arrives.
    if (comingOf(outputComings_, device) != coming) return true;
    if (!failing_.empty()) {
        auto it = failing_.find(device);
        if (it != failing_.end() && it->second > 0) {
            // With a count of 2, two sends return false and the third is recorded; the entry is
            // dropped at 0.
            if (--it->second == 0) failing_.erase(it);
            return false;
        }
    }
    // Growing the log can throw, and an exception leaving a noexcept method would end the program,
    // so it becomes a failed send.
    try {
        log_.push_back(Sent{device, status, data1, data2, frame});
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
    // Copied, not moved: moving would give away the buffer that reserveRecords made, and later
    // sends would allocate again.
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

template <class Deliver>
bool MemoryMidiSystem::deliverTo(int input, Deliver&& deliver) {
    // Held while the callback runs: closing the input waits for it.
    std::lock_guard<std::mutex> inject(injectLock_);
    Input* target = nullptr;
    {
        // lock_ is released before the callback runs, so the callback can send through an output,
        // which locks it in record(). injectLock_ stays held and keeps the target alive. A
        // callback must not inject again, as that would lock injectLock_ twice.
        std::lock_guard<std::mutex> lock(lock_);
        auto it = inputs_.find(input);
        if (it != inputs_.end() && it->second->connectedLocked()) target = it->second;
    }
    if (target == nullptr) return false;
    deliver(*target);
    return true;
}

bool MemoryMidiSystem::inject(int input, uint32_t message) {
    return deliverTo(input, [&](Input& target) { target.deliver(message); });
}

bool MemoryMidiSystem::injectBytes(int input, const std::vector<uint8_t>& bytes) {
    return deliverTo(input, [&](Input& target) { target.deliverBytes(bytes); });
}

class MemoryMidiSystem::Period final : public MidiPeriod {
public:
    Period(const std::vector<Arrival>& arrivals, uint32_t frames)
        : arrivals_(arrivals), frames_(frames) {}
    uint32_t frames() const noexcept override { return frames_; }
    bool nextInput(uint32_t& offset, uint32_t& message) noexcept override {
        if (next_ == arrivals_.size()) return false;
        offset = arrivals_[next_].offset;
        message = arrivals_[next_].message;
        ++next_;
        return true;
    }

private:
    // Refers to the vector in runPeriods, so a Period must not be kept after processPeriod
    // returns.
    const std::vector<Arrival>& arrivals_;
    const uint32_t frames_;
    size_t next_ = 0;
};

void MemoryMidiSystem::runInPeriods(uint32_t rate, uint32_t frames) {
    std::lock_guard<std::mutex> lock(lock_);
    rate_ = rate;
    periodFrames_ = frames;
}

void MemoryMidiSystem::injectAt(int input, uint32_t offset, uint32_t message) {
    std::lock_guard<std::mutex> lock(lock_);
    // Queued unchecked; runPeriods decides whether the input is open and the offset fits.
    arrivals_.push_back(Arrival{input, offset, message});
}

uint64_t MemoryMidiSystem::nextPeriodFrame() const {
    std::lock_guard<std::mutex> lock(lock_);
    return frame_;
}

void MemoryMidiSystem::setPeriodProcessor(PeriodProcessor* processor) {
    // Waits for a running period, so once this returns the former processor is no longer called.
    // Calling it from processPeriod would deadlock.
    std::lock_guard<std::mutex> period(periodLock_);
    std::lock_guard<std::mutex> lock(lock_);
    processor_ = processor;
}

void MemoryMidiSystem::runPeriods(int count) {
    for (int i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> period(periodLock_);
        std::vector<Arrival> arrivals;
        PeriodProcessor* processor = nullptr;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Only what reaches an open input arrives, in the order of its frames.
            for (const Arrival& a : arrivals_) {
                auto it = inputs_.find(a.input);
                if (it != inputs_.end() && it->second->connectedLocked() &&
                    a.offset < periodFrames_) {
                    arrivals.push_back(a);
                }
            }
            // Arrivals that did not qualify are dropped too, not kept for a later period.
            arrivals_.clear();
            // Stable, so messages at the same offset keep the order they were queued in.
            std::stable_sort(
                arrivals.begin(), arrivals.end(),
                [](const Arrival& a, const Arrival& b) { return a.offset < b.offset; });
            processor = processor_;
            // Fixed before the processor runs, because writeInPeriod adds its offsets to it.
            periodStart_ = frame_;
        }
        if (processor != nullptr) {
            Period p(arrivals, periodFrames_);
            processor->processPeriod(p);
        } else {
            // The callbacks get no offset, only the order. inject() looks the input up again, so
            // one closed in the meantime is skipped.
            for (const Arrival& a : arrivals) inject(a.input, a.message);
        }
        std::lock_guard<std::mutex> lock(lock_);
        // Three periods of 128 frames from 0 start at 0, 128 and 256 and leave frame_ at 384.
        frame_ += periodFrames_;
    }
}

bool MemoryMidiSystem::waitPeriods(int count, std::chrono::milliseconds /*timeout*/) {
    // The periods run on this thread, so there is nothing to time out. With rate_ at 0 nothing
    // runs and the answer is still true.
    if (rate_ != 0) runPeriods(count);
    return true;
}

}  // namespace engine
