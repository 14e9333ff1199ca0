#include "relay/midi/jack_system.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include "relay/midi/incoming_check.h"
#include "relay/midi/short_message.h"
#include "relay/midi/spsc_ring.h"

namespace engine {

namespace {

std::atomic<void (*)(const char*)> librarySink{nullptr};

void toSink(const char* message) {
    if (auto sink = librarySink.load(std::memory_order_acquire)) sink(message);
}

// libjack prints its own complaints on stderr (no server, a connection refused, a server
// that went away: a dozen lines for one event); the programs say what matters in their
// own words, so libjack's go to the sink (none unless asked for) for the whole process.
void quietJackOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(toSink);
        jack_set_info_function(toSink);
    });
}

// What belongs to a server that went away and cannot be closed: kept for good (a few
// bytes per dead client or port), so that leak checkers see it is kept on purpose.
void leaveBehind(const void* thing) {
    static std::mutex mutex;
    // Never destroyed: leak checkers look after the static destructors have run.
    static auto* const kept = new std::vector<const void*>;
    std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(thing);
}

constexpr std::chrono::milliseconds kPortRemovalWait{2000};

}  // namespace

struct JackMidiSystem::Client {
    JackMidiSystem* system = nullptr;
    jack_client_t* handle = nullptr;
    std::string name;  // as the server gave it
    std::atomic<bool> gone{false};
    std::atomic<uint64_t> periods{0};  // periods that ended

    // JACK's process thread.
    static int process(jack_nframes_t frames, void* arg) noexcept;
    // A thread of libjack, once the server is gone. jackd's libjack calls both, PipeWire's
    // only the plain one.
    static void shutdown(jack_status_t /*code*/, const char* /*reason*/, void* arg) noexcept {
        shutdownPlain(arg);
    }
    static void shutdownPlain(void* arg) noexcept {
        auto* client = static_cast<Client*>(arg);
        client->gone.store(true, std::memory_order_release);
        client->system->lost_.store(true, std::memory_order_release);
    }
};

struct JackMidiSystem::Port {
    Client* client = nullptr;
    jack_port_t* handle = nullptr;
    std::string shortName;  // "out 2"
    std::string fullName;   // "NoteRelay:out 2"
    bool input = false;
    // An input's callback, called on the process thread while no processor runs. Set
    // before the process thread can see the port.
    MidiInputCallback callback;
    std::atomic<uint64_t> callbackFailures{0};
    // An input's bytes checked into whole short messages; process thread (its count: any).
    IncomingCheck check;
    // An output's sends from other threads: one producer (a device's sends hold its
    // lock), the process thread consumes.
    SpscRing<uint32_t, 1024> ring;
    // This period's buffer, frames and last offset written: process thread only.
    void* buffer = nullptr;
    uint32_t frames = 0;
    uint32_t lastOffset = 0;

    // Process thread, during a period.
    bool write(uint32_t offset, uint8_t status, uint8_t data1, uint8_t data2) noexcept {
        const int length = shortMessageLength(status);
        if (buffer == nullptr || length == 0 || frames == 0) return false;
        offset = std::clamp(offset, lastOffset, frames - 1);
        jack_midi_data_t* bytes =
            jack_midi_event_reserve(buffer, offset, static_cast<size_t>(length));
        if (bytes == nullptr) return false;
        // A data byte above 127 would read as a status byte at the receiver and garble
        // what follows, so it goes as 127 (a note-off then still ends its note).
        bytes[0] = status;
        if (length > 1) bytes[1] = std::min<uint8_t>(data1, 0x7F);
        if (length > 2) bytes[2] = std::min<uint8_t>(data2, 0x7F);
        lastOffset = offset;
        return true;
    }
};

namespace {

// The input messages of one period, port after port, each port's in time order (the
// engine opens one input).
class JackPeriod final : public MidiPeriod {
public:
    JackPeriod(JackMidiSystem::Port* const* inputs, int count, uint32_t frames)
        : inputs_(inputs), count_(count), frames_(frames) {}

    uint32_t frames() const noexcept override { return frames_; }

    bool nextInput(uint32_t& offset, uint32_t& message) noexcept override {
        while (port_ < count_) {
            JackMidiSystem::Port& port = *inputs_[port_];
            const uint32_t events = jack_midi_get_event_count(port.buffer);
            for (;;) {
                // What is left of the event under way first: one event may hold more
                // than one message (real time inside a sysex).
                if (port.check.next(current_.buffer, current_.size, pos_, message)) {
                    offset = std::min<uint32_t>(current_.time, frames_ - 1);
                    return true;
                }
                if (event_ >= events) break;
                if (jack_midi_event_get(&current_, port.buffer, event_++) != 0 ||
                    current_.buffer == nullptr) {
                    current_ = {};
                }
                pos_ = 0;
            }
            ++port_;
            event_ = 0;
            current_ = {};
            pos_ = 0;
        }
        return false;
    }

private:
    JackMidiSystem::Port* const* inputs_;
    const int count_;
    const uint32_t frames_;
    int port_ = 0;
    uint32_t event_ = 0;
    jack_midi_event_t current_{};  // the event being read, from byte pos_ on
    size_t pos_ = 0;
};

}  // namespace

int JackMidiSystem::Client::process(jack_nframes_t frames, void* arg) noexcept {
    auto& self = *static_cast<Client*>(arg);
    JackMidiSystem& system = *self.system;
    std::array<Port*, kMaxPorts> inputs{};
    std::array<Port*, kMaxPorts> used{};
    int inputCount = 0;
    int usedCount = 0;
    for (std::atomic<Port*>& cell : system.ports_) {
        Port* port = cell.load(std::memory_order_acquire);
        if (port == nullptr || port->client != &self) continue;
        port->buffer = jack_port_get_buffer(port->handle, frames);
        if (port->buffer == nullptr) continue;
        port->frames = frames;
        port->lastOffset = 0;
        used[static_cast<size_t>(usedCount++)] = port;
        if (port->input) {
            inputs[static_cast<size_t>(inputCount++)] = port;
            continue;
        }
        jack_midi_clear_buffer(port->buffer);
        // What other threads sent since the last period leaves first, at its start.
        uint32_t message = 0;
        while (port->ring.pop(message)) {
            const ShortMessage m = unpackShortMessage(message);
            port->write(0, m.status, m.data1, m.data2);
        }
    }
    if (PeriodProcessor* processor = system.processor_.load(std::memory_order_acquire)) {
        JackPeriod period(inputs.data(), inputCount, frames);
        processor->processPeriod(period);
    } else {
        for (int i = 0; i < inputCount; ++i) {
            Port& port = *inputs[static_cast<size_t>(i)];
            if (!port.callback) continue;
            JackPeriod period(&inputs[static_cast<size_t>(i)], 1, frames);
            uint32_t offset = 0;
            uint32_t message = 0;
            while (period.nextInput(offset, message)) {
                try {
                    port.callback(message);
                } catch (...) {
                    port.callbackFailures.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    }
    // Nothing writes into a buffer once its period is over.
    for (int i = 0; i < usedCount; ++i) used[static_cast<size_t>(i)]->buffer = nullptr;
    self.periods.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

class JackOutputDevice final : public MidiOutputDevice {
public:
    JackOutputDevice(JackMidiSystem& system, JackMidiSystem::Port* port, std::string target)
        : system_(system), port_(port), target_(std::move(target)) {}
    ~JackOutputDevice() override { system_.removePort(port_); }

    // Any thread but the process thread, one at a time (the caller's device lock): into
    // the ring, out at the start of the next period. Fails once the server went away.
    bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept override {
        if (shortMessageLength(status) == 0 ||
            port_->client->gone.load(std::memory_order_acquire)) {
            return false;
        }
        return port_->ring.push(packShortMessage(status, data1, data2));
    }

    bool writeInPeriod(uint32_t offset, uint8_t status, uint8_t data1,
                       uint8_t data2) noexcept override {
        return port_->write(offset, status, data1, data2);
    }

    // JACK takes a port's connections with it when it goes, and a device of the same
    // name that comes back has none: so "still connected" tells both.
    bool connected() noexcept override {
        if (target_.empty() || port_->client->gone.load(std::memory_order_acquire)) return true;
        return jack_port_connected_to(port_->handle, target_.c_str()) != 0;
    }

private:
    JackMidiSystem& system_;
    JackMidiSystem::Port* const port_;
    const std::string target_;  // the device's port; empty for the virtual output
};

class JackInputDevice final : public MidiInputDevice {
public:
    JackInputDevice(JackMidiSystem& system, JackMidiSystem::Port* port, std::string source)
        : system_(system), port_(port), source_(std::move(source)) {}
    // Once the port is out of the process thread's view and the period under way has
    // ended, no callback runs and none will follow.
    ~JackInputDevice() override { system_.removePort(port_); }

    uint64_t callbackExceptions() const noexcept override {
        return port_->callbackFailures.load(std::memory_order_relaxed);
    }
    uint64_t malformedMessages() const noexcept override { return port_->check.malformed(); }

    bool connected() noexcept override {
        if (port_->client->gone.load(std::memory_order_acquire)) return true;
        return jack_port_connected_to(port_->handle, source_.c_str()) != 0;
    }

private:
    JackMidiSystem& system_;
    JackMidiSystem::Port* const port_;
    const std::string source_;
};

void JackMidiSystem::setLibraryMessageSink(void (*sink)(const char* message)) {
    librarySink.store(sink, std::memory_order_release);
    quietJackOnce();
}

JackMidiSystem::JackMidiSystem(std::string clientName) : wantedName_(std::move(clientName)) {}

std::unique_ptr<JackMidiSystem> JackMidiSystem::open(const std::string& clientName) {
    std::unique_ptr<JackMidiSystem> system(new JackMidiSystem(clientName));
    std::lock_guard<std::mutex> lock(system->lock_);
    if (system->clientLocked() == nullptr) return nullptr;
    return system;
}

JackMidiSystem::~JackMidiSystem() {
    processor_.store(nullptr, std::memory_order_release);
    std::lock_guard<std::mutex> lock(lock_);
    for (std::unique_ptr<Client>& client : clients_) {
        if (client->gone.load(std::memory_order_acquire)) {
            leaveBehind(client.release());  // its server went away: closing it would crash
            continue;
        }
        jack_deactivate(client->handle);
        jack_client_close(client->handle);
    }
}

JackMidiSystem::Client* JackMidiSystem::clientLocked() {
    if (client_ != nullptr && !client_->gone.load(std::memory_order_acquire)) return client_;
    client_ = nullptr;
    quietJackOnce();
    jack_client_t* handle = nullptr;
    // PipeWire's libjack now and then refuses an open while other clients come and go
    // (about once in 60): a second try gets through. Without a server all fail at once.
    for (int attempt = 0; attempt < 3 && handle == nullptr; ++attempt) {
        jack_status_t status{};
        handle = jack_client_open(wantedName_.c_str(), JackNoStartServer, &status);
        if (handle == nullptr && (status & JackServerFailed) != 0) break;
    }
    if (handle == nullptr) return nullptr;
    auto client = std::make_unique<Client>();
    client->system = this;
    client->handle = handle;
    client->name = jack_get_client_name(handle);
    jack_set_process_callback(handle, &Client::process, client.get());
    jack_on_info_shutdown(handle, &Client::shutdown, client.get());
    jack_on_shutdown(handle, &Client::shutdownPlain, client.get());
    if (jack_activate(handle) != 0) {
        jack_client_close(handle);
        return nullptr;
    }
    rate_.store(jack_get_sample_rate(handle), std::memory_order_release);
    clients_.push_back(std::move(client));
    client_ = clients_.back().get();
    return client_;
}

uint32_t JackMidiSystem::frameRate() const noexcept {
    const uint32_t rate = rate_.load(std::memory_order_acquire);
    return rate != 0 ? rate : 48000;
}

bool JackMidiSystem::systemLost() const noexcept {
    return lost_.load(std::memory_order_acquire);
}

std::string JackMidiSystem::clientName() {
    std::lock_guard<std::mutex> lock(lock_);
    Client* client = clientLocked();
    return client ? client->name : std::string();
}

void JackMidiSystem::setPeriodProcessor(PeriodProcessor* processor) {
    processor_.store(processor, std::memory_order_release);
    waitPeriods(2, std::chrono::milliseconds(1000));
}

bool JackMidiSystem::waitPeriods(int count, std::chrono::milliseconds timeout) {
    Client* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        client = client_;
    }
    if (client == nullptr || client->gone.load(std::memory_order_acquire)) return false;
    const uint64_t target =
        client->periods.load(std::memory_order_acquire) + static_cast<uint64_t>(count);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (client->periods.load(std::memory_order_acquire) < target) {
        if (client->gone.load(std::memory_order_acquire) ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

std::string JackMidiSystem::portNameFor(const std::string& client, bool input) {
    std::string name = client;
    const std::string prefix = std::string(kClientName) + " ";
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    if (name.empty() || name == kClientName) name = input ? "in" : "out";
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::vector<std::string> JackMidiSystem::listLocked(unsigned long flags) {
    std::vector<std::string> names;
    Client* client = clientLocked();
    if (client == nullptr) return names;
    const char** ports = jack_get_ports(client->handle, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) return names;
    // Ours are the ends, not devices; another NoteRelay's are devices like any other.
    // Told by the port, not by its name: PipeWire's libjack names a second NoteRelay
    // "NoteRelay-30" but tells it its name is "NoteRelay".
    for (size_t i = 0; ports[i] != nullptr; ++i) {
        const jack_port_t* port = jack_port_by_name(client->handle, ports[i]);
        if (port == nullptr || !jack_port_is_mine(client->handle, port)) {
            names.emplace_back(ports[i]);
        }
    }
    jack_free(ports);
    return names;
}

std::vector<std::string> JackMidiSystem::inputNames() {
    std::lock_guard<std::mutex> lock(lock_);
    return listLocked(JackPortIsOutput);
}

std::vector<std::string> JackMidiSystem::outputNames() {
    std::lock_guard<std::mutex> lock(lock_);
    return listLocked(JackPortIsInput);
}

JackMidiSystem::Port* JackMidiSystem::addPortLocked(Client& client, std::string shortName,
                                                    bool input, MidiInputCallback callback) {
    auto cell = std::find_if(ports_.begin(), ports_.end(), [](const std::atomic<Port*>& c) {
        return c.load(std::memory_order_relaxed) == nullptr;
    });
    if (cell == ports_.end()) return nullptr;
    // Two ends of the same name (not the engine's way) get "out 2 (2)" and so on. Asked of
    // our own ports, not of the server by name: PipeWire's libjack tells a second
    // NoteRelay the first one's name.
    const auto taken = [&](const std::string& name) {
        return std::any_of(ports_.begin(), ports_.end(), [&](const std::atomic<Port*>& c) {
            const Port* p = c.load(std::memory_order_relaxed);
            return p != nullptr && p->client == &client && p->shortName == name;
        });
    };
    const std::string base = shortName;
    for (int n = 2; taken(shortName); ++n) shortName = base + " (" + std::to_string(n) + ")";
    jack_port_t* handle =
        jack_port_register(client.handle, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                           input ? JackPortIsInput : JackPortIsOutput, 0);
    if (handle == nullptr) return nullptr;
    auto* port = new Port;
    port->client = &client;
    port->handle = handle;
    port->shortName = shortName;
    port->fullName = jack_port_name(handle);
    port->input = input;
    port->callback = std::move(callback);
    // Release: the port is complete before the process thread can load it.
    cell->store(port, std::memory_order_release);
    return port;
}

void JackMidiSystem::removePort(Port* port) {
    std::lock_guard<std::mutex> lock(lock_);
    for (std::atomic<Port*>& cell : ports_) {
        if (cell.load(std::memory_order_relaxed) == port)
            cell.store(nullptr, std::memory_order_release);
    }
    Client& client = *port->client;
    if (client.gone.load(std::memory_order_acquire)) {
        leaveBehind(port);
        return;
    }
    // The period under way may still hold the port: wait for it (and one more) to end.
    bool quiet = false;
    const uint64_t target = client.periods.load(std::memory_order_acquire) + 2;
    const auto deadline = std::chrono::steady_clock::now() + kPortRemovalWait;
    while (!(quiet = client.periods.load(std::memory_order_acquire) >= target) &&
           !client.gone.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (client.gone.load(std::memory_order_acquire)) {
        leaveBehind(port);
        return;
    }
    jack_port_unregister(client.handle, port->handle);  // takes its connections with it
    if (quiet) {
        delete port;
    } else {
        // A server that ran no period for seconds: the process thread may yet come back
        // to it, so it is kept.
        leaveBehind(port);
    }
}

std::unique_ptr<MidiOutputDevice> JackMidiSystem::openOutput(int device) {
    if (device == -1) return openOutputNamed(std::string(), std::string());
    if (device < 0) return nullptr;
    const std::vector<std::string> names = outputNames();
    if (device >= static_cast<int>(names.size())) return nullptr;
    return openOutputNamed(names[static_cast<size_t>(device)], "NoteRelay Out");
}

std::unique_ptr<MidiOutputDevice> JackMidiSystem::openOutputNamed(const std::string& name,
                                                                  const std::string& client) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!name.empty()) {
        const std::vector<std::string> names = listLocked(JackPortIsInput);
        if (std::find(names.begin(), names.end(), name) == names.end()) return nullptr;
    }
    Client* jack = clientLocked();
    if (jack == nullptr) return nullptr;
    Port* port = addPortLocked(*jack, portNameFor(client, false), false, nullptr);
    if (port == nullptr) return nullptr;
    auto device = std::make_unique<JackOutputDevice>(*this, port, name);
    if (!name.empty() && jack_connect(jack->handle, port->fullName.c_str(), name.c_str()) != 0) {
        lock.unlock();
        return nullptr;  // the device's destructor takes the port away again
    }
    return device;
}

std::unique_ptr<MidiInputDevice> JackMidiSystem::openInput(int device, MidiInputCallback callback) {
    if (device < 0) return nullptr;
    const std::vector<std::string> names = inputNames();
    if (device >= static_cast<int>(names.size())) return nullptr;
    return openInputNamed(names[static_cast<size_t>(device)], "NoteRelay In", std::move(callback));
}

std::unique_ptr<MidiInputDevice> JackMidiSystem::openInputNamed(const std::string& name,
                                                                const std::string& client,
                                                                MidiInputCallback callback) {
    std::unique_lock<std::mutex> lock(lock_);
    const std::vector<std::string> names = listLocked(JackPortIsOutput);
    if (std::find(names.begin(), names.end(), name) == names.end()) return nullptr;
    Client* jack = clientLocked();
    if (jack == nullptr) return nullptr;
    Port* port = addPortLocked(*jack, portNameFor(client, true), true, std::move(callback));
    if (port == nullptr) return nullptr;
    auto device = std::make_unique<JackInputDevice>(*this, port, name);
    if (jack_connect(jack->handle, name.c_str(), port->fullName.c_str()) != 0) {
        lock.unlock();
        return nullptr;
    }
    return device;
}

}  // namespace engine
