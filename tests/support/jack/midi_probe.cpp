/*
 * Sends and records MIDI through RtMidi's JACK backend, and converts messages to and from hex
 * text. The input and output are separate RtMidi clients, opened independently. Incoming messages
 * reach onMessage through a callback, which stores them with their arrival times under a mutex and
 * wakes waitForCount; the other readers take copies under the same mutex.
 */
#include "tests/support/jack/midi_probe.h"

#include <RtMidi.h>

#include <cstdio>
#include <sstream>

namespace probe {

namespace {

// RtMidi passes errors to an installed callback instead of printing or throwing them, so after
// this is set the result of openPort is read from isPortOpen().
void quietErrors(RtMidiError::Type, const std::string&, void*) {}

// Exact match on the full port name; the first of several equal names wins. Callers must test for
// -1 before casting the index to unsigned.
template <class T>
int portIndex(T& midi, const std::string& name) {
    unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (midi.getPortName(i) == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

template <class T>
std::vector<std::string> portNames(T& midi) {
    std::vector<std::string> names;
    unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        names.push_back(midi.getPortName(i));
    }
    return names;
}

}  // namespace

MidiProbe::MidiProbe(std::string client) : client_(std::move(client)) {}

MidiProbe::~MidiProbe() {
    // RtMidi's destructors close the clients; JACK stops calling onMessage first.
    in_.reset();
    out_.reset();
}

bool MidiProbe::openInput(const std::string& port, const std::string& source) {
    try {
        in_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client_ + "-in", 1000);
        in_->setErrorCallback(quietErrors);
        // Lets sysex, timing and active sensing messages through, which RtMidi drops by default.
        in_->ignoreTypes(false, false, false);
        // Set before a port opens, so no early message goes to RtMidi's own queue instead of
        // onMessage.
        in_->setCallback(&MidiProbe::onMessage, this);
        // An empty source makes a port for others to connect to; otherwise the named port must
        // already exist.
        if (source.empty()) {
            in_->openVirtualPort(port);
            return true;
        }
        int index = portIndex(*in_, source);
        if (index < 0) {
            in_.reset();
            return false;
        }
        in_->openPort(static_cast<unsigned>(index), port);
        return in_->isPortOpen();
    } catch (const RtMidiError&) {
        in_.reset();
        return false;
    }
}

bool MidiProbe::openOutput(const std::string& port, const std::string& destination) {
    try {
        out_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client_ + "-out");
        out_->setErrorCallback(quietErrors);
        if (destination.empty()) {
            out_->openVirtualPort(port);
            return true;
        }
        int index = portIndex(*out_, destination);
        if (index < 0) {
            out_.reset();
            return false;
        }
        out_->openPort(static_cast<unsigned>(index), port);
        return out_->isPortOpen();
    } catch (const RtMidiError&) {
        out_.reset();
        return false;
    }
}

bool MidiProbe::send(const Bytes& message) {
    if (!out_ || message.empty()) {
        return false;
    }
    try {
        out_->sendMessage(message.data(), message.size());
        return true;
    } catch (const RtMidiError&) {
        return false;
    }
}

void MidiProbe::onMessage(double, std::vector<unsigned char>* message, void* user) {
    // Taken before the lock, so that waiting for a reader does not add to the arrival time.
    const auto now = std::chrono::steady_clock::now();
    auto* self = static_cast<MidiProbe*>(user);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->received_.emplace_back(message->begin(), message->end());
        // Pushed under the same lock as the message, so index i in both vectors means the same
        // event.
        self->arrivedAt_.push_back(now);
    }
    self->arrived_.notify_all();
}

std::vector<Bytes> MidiProbe::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::chrono::steady_clock::time_point> MidiProbe::arrivalTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivedAt_;
}

// Counts everything since the last clearReceived, not just new arrivals, so it returns at once if
// enough is already stored. False means the timeout passed first.
bool MidiProbe::waitForCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void MidiProbe::clearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    arrivedAt_.clear();
}

// Uses a short-lived client that closes on return. An empty list can mean no ports or a failed
// client.
std::vector<std::string> MidiProbe::sources() {
    try {
        RtMidiIn lister(RtMidi::UNIX_JACK, client_ + "-list");
        lister.setErrorCallback(quietErrors);
        return portNames(lister);
    } catch (const RtMidiError&) {
        return {};
    }
}

std::vector<std::string> MidiProbe::sinks() {
    try {
        RtMidiOut lister(RtMidi::UNIX_JACK, client_ + "-list");
        lister.setErrorCallback(quietErrors);
        return portNames(lister);
    } catch (const RtMidiError&) {
        return {};
    }
}

std::string formatBytes(const Bytes& bytes) {
    std::string text;
    // Two digits and the terminator need three chars.
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        if (i > 0) {
            text += ' ';
        }
        text += hex;
    }
    return text;
}

// Takes one or two hex digits per word, in either case, and rejects the whole text on one bad
// word. Blank text gives nullopt, so formatBytes of an empty message does not parse back.
std::optional<Bytes> parseBytes(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    Bytes bytes;
    while (in >> word) {
        // Two digits at most keep the value within 255, so the cast to uint8_t loses nothing.
        if (word.size() > 2) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (char c : word) {
            // Shifts the earlier digit up: for "3C", 3 becomes 48, then 12 is added to give 60.
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace probe
