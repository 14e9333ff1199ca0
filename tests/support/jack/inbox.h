#pragma once
// Collects what a MIDI system's input device calls back with, for tests that wait for
// content and order (never for a time).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "relay/midi/midi_system.h"

namespace probe {

struct Inbox {
    static constexpr std::chrono::seconds kDeliveryTimeout{5};

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<uint32_t> messages;

    engine::MidiInputCallback callback() {
        return [this](uint32_t message) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(message);
            }
            arrived.notify_all();
        };
    }
    bool waitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, kDeliveryTimeout, [&] { return messages.size() >= count; });
    }
    std::vector<uint32_t> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
};

}  // namespace probe
