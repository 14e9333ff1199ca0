#pragma once
// A small JACK MIDI client for end-to-end tests: ports of its own, a scripted list of
// messages to send, a record of what arrives. Used in-process by the gtests and as the
// `midi_probe` program by the shell tests.
//
// RtMidi gives each port a JACK client of its own: the input port is "<client>-in:<port>",
// the output port "<client>-out:<port>".

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RtMidiIn;
class RtMidiOut;

namespace probe {

using Bytes = std::vector<uint8_t>;

class MidiProbe {
public:
    explicit MidiProbe(std::string client);
    ~MidiProbe();

    // Creates the input port; with `source` (a full "client:port" name) it is connected
    // from that port. Everything that arrives is recorded, system exclusive included.
    // False when the port cannot be made or `source` does not exist.
    bool openInput(const std::string& port, const std::string& source = {});
    // Creates the output port; with `destination` it is connected to that port.
    bool openOutput(const std::string& port, const std::string& destination = {});

    // Sends one message through the output port.
    bool send(const Bytes& message);

    // What arrived so far, in order.
    std::vector<Bytes> received() const;
    // When each of them arrived: the steady clock as the receiving callback began.
    std::vector<std::chrono::steady_clock::time_point> arrivalTimes() const;
    // Waits until at least `count` messages arrived or `timeout` passed.
    bool waitForCount(size_t count, std::chrono::milliseconds timeout) const;
    void clearReceived();

    // Full names of the JACK MIDI ports that send (sources) and receive (sinks).
    std::vector<std::string> sources();
    std::vector<std::string> sinks();

private:
    static void onMessage(double, std::vector<unsigned char>* message, void* user);

    std::string client_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    mutable std::mutex mutex_;  // guards received_
    mutable std::condition_variable arrived_;
    std::vector<Bytes> received_;
    std::vector<std::chrono::steady_clock::time_point> arrivedAt_;  // one for each of received_
};

// "90 3C 64": two uppercase hex digits per byte, one space between.
std::string formatBytes(const Bytes& bytes);
// Hex bytes separated by blanks; nullopt for anything else or an empty text.
std::optional<Bytes> parseBytes(const std::string& text);

}  // namespace probe
