#pragma once
// Helpers for the engine's device and clock tests: a MIDI system that tells in which
// order devices were opened and closed and stamps every send with the tick counter.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay/engine/engine.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/engine_test_util.h"

namespace relaytest {

using enginetest::Sent;

// One send as a device received it, with the tick counter read at that moment.
struct Stamped {
    Sent sent;
    uint64_t tick;
};

// Passes everything to a MemoryMidiSystem and logs "open in 0", "open out 3",
// "open out 5 failed", "close in 0", "close out 3" in order; every send is also
// logged with the engine's counter (once `relay` is set), and each event knows how
// many sends came before it.
class LoggingMidiSystem final : public engine::MidiSystem {
public:
    explicit LoggingMidiSystem(engine::MemoryMidiSystem& inner) : inner_(inner) {}

    std::vector<std::string> inputNames() override { return inner_.inputNames(); }
    std::vector<std::string> outputNames() override { return inner_.outputNames(); }
    std::string defaultOutputName() override { return inner_.defaultOutputName(); }

    std::unique_ptr<engine::MidiOutputDevice> openOutput(int device) override {
        auto opened = inner_.openOutput(device);
        note("open out " + std::to_string(device) + (opened ? "" : " failed"));
        if (!opened) return nullptr;
        return std::make_unique<Output>(*this, std::move(opened), device);
    }
    std::unique_ptr<engine::MidiInputDevice> openInput(
        int device, engine::MidiInputCallback callback) override {
        auto opened = inner_.openInput(device, std::move(callback));
        note("open in " + std::to_string(device) + (opened ? "" : " failed"));
        if (!opened) return nullptr;
        return std::make_unique<Input>(*this, std::move(opened), device);
    }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> l(lock_);
        return events_;
    }
    void clearEvents() {
        std::lock_guard<std::mutex> l(lock_);
        events_.clear();
        sendsAtEvent_.clear();
    }
    std::vector<Stamped> stamped() const {
        std::lock_guard<std::mutex> l(lock_);
        return stamped_;
    }
    // How many sends were logged when `event` (its first time since the last
    // clearEvents) was; -1 when it was not.
    long sendsBefore(const std::string& event) const {
        std::lock_guard<std::mutex> l(lock_);
        for (size_t i = 0; i < events_.size(); ++i) {
            if (events_[i] == event) return static_cast<long>(sendsAtEvent_[i]);
        }
        return -1;
    }

    engine::NoteRelayEngine* relay = nullptr;  // set before the clock runs

private:
    class Output final : public engine::MidiOutputDevice {
    public:
        Output(LoggingMidiSystem& sys, std::unique_ptr<engine::MidiOutputDevice> inner, int device)
            : sys_(sys), inner_(std::move(inner)), device_(device) {}
        ~Output() override { sys_.note("close out " + std::to_string(device_)); }
        bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept override {
            const bool ok = inner_->send(status, data1, data2);
            if (ok) {
                const uint64_t tick = sys_.relay ? sys_.relay->tickCount() : 0;
                std::lock_guard<std::mutex> l(sys_.lock_);
                sys_.stamped_.push_back({{device_, status, data1, data2}, tick});
            }
            return ok;
        }
        void reset() noexcept override { inner_->reset(); }

    private:
        LoggingMidiSystem& sys_;
        std::unique_ptr<engine::MidiOutputDevice> inner_;
        const int device_;
    };

    class Input final : public engine::MidiInputDevice {
    public:
        Input(LoggingMidiSystem& sys, std::unique_ptr<engine::MidiInputDevice> inner, int device)
            : sys_(sys), inner_(std::move(inner)), device_(device) {}
        ~Input() override {
            inner_.reset();  // returns once no callback runs
            sys_.note("close in " + std::to_string(device_));
        }

    private:
        LoggingMidiSystem& sys_;
        std::unique_ptr<engine::MidiInputDevice> inner_;
        const int device_;
    };

    void note(const std::string& event) {
        std::lock_guard<std::mutex> l(lock_);
        events_.push_back(event);
        sendsAtEvent_.push_back(stamped_.size());
    }

    engine::MemoryMidiSystem& inner_;
    mutable std::mutex lock_;  // guards the two logs
    std::vector<std::string> events_;
    std::vector<size_t> sendsAtEvent_;  // sends logged when each event was
    std::vector<Stamped> stamped_;
};

// Polls `done` every millisecond for up to 10 s: a bound for a hung test, not a timing
// requirement.
inline bool waitFor(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace relaytest
