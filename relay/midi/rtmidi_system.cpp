#include "relay/midi/rtmidi_system.h"

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#elif defined(_WIN32)
#include <process.h>
#include <windows.h>  // with mmsystem.h
#endif
#if defined(NR_HAVE_JACK)
#include <jack/jack.h>
#endif

#include "relay/midi/incoming_check.h"
#include "relay/midi/short_message.h"

namespace engine {

namespace {

// Every RtMidi object reports its errors here instead of throwing or printing. RtMidi
// calls this on whichever thread hit the error (a send runs on a MIDI or clock thread),
// so it only counts. `user` is null for the listers, whose errors only shorten a list.
struct ErrorSink {
    std::atomic<unsigned> reports{0};
    std::atomic<bool> serious{false};
};

void onRtMidiError(RtMidiError::Type type, const std::string& /*text*/, void* user) noexcept {
    auto* sink = static_cast<ErrorSink*>(user);
    if (sink == nullptr) {
        return;
    }
    sink->reports.fetch_add(1, std::memory_order_relaxed);
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) {
        sink->serious.store(true, std::memory_order_relaxed);
    }
}

RtMidi::Api toRtApi(MidiApiKind api) {
    switch (api) {
        case MidiApiKind::alsa:
            return RtMidi::LINUX_ALSA;
        case MidiApiKind::jack:
            return RtMidi::UNIX_JACK;
        case MidiApiKind::coreMidi:
            return RtMidi::MACOSX_CORE;
        case MidiApiKind::winMm:
            return RtMidi::WINDOWS_MM;
        case MidiApiKind::none:
            break;
    }
    return RtMidi::RTMIDI_DUMMY;
}

bool compiledIn(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

long processId() {
#if defined(__unix__) || defined(__APPLE__)
    return static_cast<long>(getpid());
#elif defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return 0;
#endif
}

// Client names of this process: "NoteRelay-<pid>-<n>", unique, so no MIDI system
// renames them and the prefix tells our own ports from everyone else's.
const std::string& ownClientPrefix() {
    static const std::string prefix = "NoteRelay-" + std::to_string(processId()) + "-";
    return prefix;
}

std::string nextClientName() {
    static std::atomic<unsigned> counter{0};
    return ownClientPrefix() + std::to_string(counter.fetch_add(1));
}

enum class Direction { input, output };

// False when the API certainly has no port in that direction. WinMM then warns on
// stderr as the RtMidi object is made, before an error callback can be installed, so
// no lister is made for it: its list would be empty anyway.
bool mayHavePorts(MidiApiKind api, Direction direction) {
#if defined(_WIN32)
    if (api == MidiApiKind::winMm) {
        return (direction == Direction::input ? midiInGetNumDevs() : midiOutGetNumDevs()) > 0;
    }
#else
    (void)api;
    (void)direction;
#endif
    return true;
}

// Constructs an RtMidi object with an explicit API and installs the error callback
// before anything is opened. nullptr when the API cannot start (a constructor reports
// its own start-up failure by throwing: there is no callback to report to yet).
template <class T>
std::unique_ptr<T> makeRtMidi(MidiApiKind api, const std::string& clientName, ErrorSink* sink) {
    try {
        auto midi = std::make_unique<T>(toRtApi(api), clientName);
        midi->setErrorCallback(onRtMidiError, sink);
        return midi;
    } catch (...) {
        return nullptr;
    }
}

// Port names as the RtMidi object lists them; empty names (a port that vanished while
// we listed) are left out.
template <class T>
std::vector<std::string> rawPortNames(T& midi) {
    std::vector<std::string> names;
    try {
        unsigned count = midi.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name = midi.getPortName(i);
            if (!name.empty()) {
                names.push_back(std::move(name));
            }
        }
    } catch (...) {
        names.clear();
    }
    return names;
}

// Index of `name` in the object's own list, which may differ from the filtered list a
// device number was taken from; -1 when the port has gone.
template <class T>
int portIndex(T& midi, const std::string& name) {
    try {
        unsigned count = midi.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (midi.getPortName(i) == name) {
                return static_cast<int>(i);
            }
        }
    } catch (...) {
    }
    return -1;
}

void forgetOwn(RtMidiSystem::OwnPorts& own, const std::vector<std::string>& names);
bool stillConnected(RtMidiSystem::OwnPorts& own, const std::vector<std::string>& ownNames,
                    const std::string& other) noexcept;
template <class T>
void closeOrLeave(RtMidiSystem::OwnPorts& own, unsigned server, std::unique_ptr<T>& midi);

class RtOutputDevice final : public MidiOutputDevice {
public:
    explicit RtOutputDevice(std::shared_ptr<RtMidiSystem::OwnPorts> own);
    ~RtOutputDevice() override;

    // Runs on any of the three threads with the device lock held: no allocation, no
    // waiting. A data byte above 127 would read as a status byte at the receiver and
    // garble what follows, so it is sent as 127 (a note-off then still ends its note).
    // Fails once its server is gone: nothing would arrive.
    bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept override;

    // The slot has already switched off its notes and restored its controllers; a JACK
    // or ALSA port keeps no other state that a reset would clear.
    void reset() noexcept override {}

    bool connected() noexcept override { return stillConnected(*own_, ownNames, target); }

    ErrorSink sink;  // before `midi`: RtMidi reports into it until `midi` is gone
    std::unique_ptr<RtMidiOut> midi;
    std::vector<std::string> ownNames;  // our port as the other direction's list shows it
    std::string target;                 // the device's port; empty for the virtual output

private:
    std::shared_ptr<RtMidiSystem::OwnPorts> own_;
    unsigned server_;  // the server generation it was opened on
};

class RtInputDevice final : public MidiInputDevice {
public:
    RtInputDevice(MidiInputCallback callback, std::shared_ptr<RtMidiSystem::OwnPorts> own);

    // Returns only when no callback runs and none will follow: from the store of
    // `closing_` on, a callback that starts returns without calling; one that started
    // before is counted in `inFlight_` and waited for. Must not run on the input thread.
    ~RtInputDevice() override {
        closing_.store(true, std::memory_order_seq_cst);
        while (inFlight_.load(std::memory_order_seq_cst) != 0) {
            std::this_thread::yield();
        }
        closeOrLeave(*own_, server_, midi);  // RtMidi's thread stops too
        forgetOwn(*own_, ownNames);
    }

    // Runs on RtMidi's input thread (JACK's process thread under JACK). The bytes are
    // checked into whole short messages: one cut short is dropped, never padded.
    static void onMessage(double /*timeStamp*/, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<RtInputDevice*>(user);
        self->inFlight_.fetch_add(1, std::memory_order_seq_cst);
        if (!self->closing_.load(std::memory_order_seq_cst) && message != nullptr) {
            size_t pos = 0;
            uint32_t packed = 0;
            while (self->check_.next(message->data(), message->size(), pos, packed)) {
                try {
                    self->callback_(packed);
                } catch (...) {
                    self->callbackFailures_.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        self->inFlight_.fetch_sub(1, std::memory_order_seq_cst);
    }

    uint64_t callbackExceptions() const noexcept override {
        return callbackFailures_.load(std::memory_order_relaxed);
    }
    uint64_t malformedMessages() const noexcept override { return check_.malformed(); }

    bool connected() noexcept override { return stillConnected(*own_, ownNames, source); }

    ErrorSink sink;
    std::unique_ptr<RtMidiIn> midi;
    std::vector<std::string> ownNames;  // our port as the output list shows it
    std::string source;                 // the device's port

private:
    MidiInputCallback callback_;
    std::shared_ptr<RtMidiSystem::OwnPorts> own_;
    unsigned server_;  // the server generation it was opened on
    std::atomic<bool> closing_{false};
    std::atomic<int> inFlight_{0};
    std::atomic<uint64_t> callbackFailures_{0};
    IncomingCheck check_;  // RtMidi's input thread (its count: any)
};

}  // namespace

// Our own ports are recognised by what this process registered, not by their names:
// a second NoteRelay has ports of the same names (with the suffix the MIDI system gave
// it), and those are devices like any other to us.
struct RtMidiSystem::OwnPorts {
    std::mutex mutex;                // guards names
    std::vector<std::string> names;  // full names of our open ports, as lists show them
    // Counts the JACK servers (or the ALSA sequencer) that went away under us. A device
    // opened on an earlier server sends nothing, and it is not closed (libjack crashes
    // unregistering the port of a gone server): it is left as it is.
    std::atomic<unsigned> serverGeneration{0};
    std::atomic<bool> lost{false};  // the first server went away (see systemLost)
#if defined(NR_HAVE_JACK)
    // The lister's client while its server runs (null otherwise): asks whether the
    // connection of an open device still stands.
    std::atomic<jack_client_t*> jackClient{nullptr};
#endif

    bool isOwn(const std::string& name) {
        // The listers and probes have no ports; their clients are told by this prefix.
        if (name.compare(0, ownClientPrefix().size(), ownClientPrefix()) == 0) {
            return true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

bool RtOutputDevice::send(uint8_t status, uint8_t data1, uint8_t data2) noexcept {
    const int length = shortMessageLength(status);
    if (length == 0 || !midi || own_->serverGeneration.load(std::memory_order_relaxed) != server_) {
        return false;
    }
    const unsigned char bytes[3] = {status, std::min<uint8_t>(data1, 0x7F),
                                    std::min<uint8_t>(data2, 0x7F)};
    unsigned before = sink.reports.load(std::memory_order_relaxed);
    try {
        midi->sendMessage(bytes, static_cast<size_t>(length));
    } catch (...) {
        return false;
    }
    return sink.reports.load(std::memory_order_relaxed) == before;
}

namespace {

void forgetOwn(RtMidiSystem::OwnPorts& own, const std::vector<std::string>& names) {
    if (names.empty()) return;
    std::lock_guard<std::mutex> lock(own.mutex);
    for (const std::string& name : names) {
        auto it = std::find(own.names.begin(), own.names.end(), name);
        if (it != own.names.end()) own.names.erase(it);
    }
}

// The ports among `now` that were not there `before` and belong to `client` (whose
// name the MIDI system may have given a suffix): ours. Recorded in `own` and returned.
std::vector<std::string> claimNewPorts(RtMidiSystem::OwnPorts& own, std::vector<std::string> now,
                                       const std::vector<std::string>& before,
                                       const std::string& client) {
    std::vector<std::string> mine;
    for (std::string& name : now) {
        if (name.compare(0, client.size(), client) == 0 &&
            std::find(before.begin(), before.end(), name) == before.end()) {
            mine.push_back(std::move(name));
        }
    }
    std::lock_guard<std::mutex> lock(own.mutex);
    own.names.insert(own.names.end(), mine.begin(), mine.end());
    return mine;
}

// Under JACK: whether our port (the first of `ownNames`) is still connected to the
// device's port `other`. When a device goes, JACK takes its connections with it, and a
// device of the same name that comes back has none. True where it cannot be told.
bool stillConnected(RtMidiSystem::OwnPorts& own, const std::vector<std::string>& ownNames,
                    const std::string& other) noexcept {
#if defined(NR_HAVE_JACK)
    jack_client_t* client = own.jackClient.load(std::memory_order_acquire);
    if (client == nullptr || ownNames.empty() || other.empty()) return true;
    const jack_port_t* mine = jack_port_by_name(client, ownNames.front().c_str());
    if (mine == nullptr) return true;
    return jack_port_connected_to(mine, other.c_str()) != 0;
#else
    (void)own;
    (void)ownNames;
    (void)other;
    return true;
#endif
}

// What belongs to a server that went away and cannot be closed: kept here for good (a
// few bytes per dead connection), so that leak checkers see it is kept on purpose.
void leaveBehind(const void* thing) {
    static std::mutex mutex;
    // Never destroyed: leak checkers look after the static destructors have run.
    static auto* const kept = new std::vector<const void*>;
    std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(thing);
}

// Closes an RtMidi object, unless its server went away since it was opened: then it
// is left unclosed, since closing it would crash.
template <class T>
void closeOrLeave(RtMidiSystem::OwnPorts& own, unsigned server, std::unique_ptr<T>& midi) {
    if (own.serverGeneration.load(std::memory_order_acquire) != server) {
        leaveBehind(midi.release());
    }
    midi.reset();
}

// RtMidi's JACK output frees its ring buffer before it closes its client, so a process
// callback that began before the close may still be reading the freed buffer: a crash at
// shutdown, seen about once in hundreds of stops while other JACK clients came and went.
// So the port is closed first (a callback that begins later returns at once), and one
// that is under way gets time to end before the rest goes.
void closeJackOutputPort(RtMidiOut* midi) {
    if (midi == nullptr || midi->getCurrentApi() != RtMidi::UNIX_JACK) return;
    midi->closePort();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

RtOutputDevice::RtOutputDevice(std::shared_ptr<RtMidiSystem::OwnPorts> own)
    : own_(std::move(own)), server_(own_->serverGeneration.load(std::memory_order_acquire)) {}

RtOutputDevice::~RtOutputDevice() {
    // A server that went away is not touched at all (see closeOrLeave).
    if (own_->serverGeneration.load(std::memory_order_acquire) == server_) {
        closeJackOutputPort(midi.get());
    }
    closeOrLeave(*own_, server_, midi);
    forgetOwn(*own_, ownNames);
}

RtInputDevice::RtInputDevice(MidiInputCallback callback,
                             std::shared_ptr<RtMidiSystem::OwnPorts> own)
    : callback_(std::move(callback)),
      own_(std::move(own)),
      server_(own_->serverGeneration.load(std::memory_order_acquire)) {}

#if defined(NR_HAVE_JACK)
namespace {
void quietJack(const char*) {}

// JACK prints its connection failures itself; they are kept quiet while we only ask.
class QuietJack {
public:
    QuietJack() : lock_(mutex()) {
        oldError_ = jack_error_callback;
        oldInfo_ = jack_info_callback;
        jack_set_error_function(quietJack);
        jack_set_info_function(quietJack);
    }
    ~QuietJack() {
        jack_set_error_function(oldError_);
        jack_set_info_function(oldInfo_);
    }
    QuietJack(const QuietJack&) = delete;
    QuietJack& operator=(const QuietJack&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> lock_;
    void (*oldError_)(const char*) = nullptr;
    void (*oldInfo_)(const char*) = nullptr;
};

// The server that JACK clients made now would join: JACK_DEFAULT_SERVER, else "default".
std::string jackServerName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return (name != nullptr && *name != '\0') ? name : "default";
}

// A JACK server this process asks, through the one client it has there: no ports,
// never activated, so the server never wakes it. Every MIDI system of the process
// shares it, and it stays open until the process ends: closing a client that was never
// activated now and then hangs for good inside libjack (seen at start-up and at exit,
// once in some hundreds of runs while other clients came and went), so it is closed
// only once, at exit, where a hang cannot keep the process for more than ten seconds
// (see closeAtExit). When its server goes away it stays as it is (closing it then
// would crash), and the next question makes a client on whichever server then runs.
// Never freed: a late shutdown callback may still come.
class JackServer {
public:
    JackServer(std::string name, jack_client_t* client) : name_(std::move(name)), client_(client) {
        jack_on_info_shutdown(client_, &JackServer::onShutdown, this);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // The server that JACK clients made now would join, while it runs; nullptr when
    // none answers.
    static JackServer* current() {
        std::lock_guard<std::mutex> lock(mutex());
        const std::string name = jackServerName();
        for (JackServer* server : servers()) {
            if (server->name_ == name && !server->gone()) return server;
        }
        jack_client_t* client = nullptr;
        {
            QuietJack quiet;
            jack_status_t status{};
            client = jack_client_open(nextClientName().c_str(), JackNoStartServer, &status);
        }
        if (client == nullptr) return nullptr;
        if (servers().empty()) std::atexit(&JackServer::closeAtExit);
        servers().push_back(new JackServer(name, client));
        return servers().back();
    }

    jack_client_t* client() const { return client_; }
    bool gone() const { return gone_.load(std::memory_order_acquire); }

    // Whether the server still answers (one request; it notices a server that went
    // away before libjack has called back).
    bool answers() {
        if (gone()) return false;
        char* uuid = nullptr;
        {
            QuietJack quiet;
            uuid = jack_get_uuid_for_client_name(client_, jack_get_client_name(client_));
        }
        if (uuid == nullptr) {
            wentAway();
            return false;
        }
        jack_free(uuid);
        return true;
    }

    // `own` hears when this server goes away; `generation` is its server generation
    // now. False when the server is already gone.
    bool listen(const std::shared_ptr<RtMidiSystem::OwnPorts>& own, unsigned generation);

private:
    struct Listener {
        std::weak_ptr<RtMidiSystem::OwnPorts> own;
        unsigned generation;
    };

    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<JackServer*>& servers() {
        static auto* const all = new std::vector<JackServer*>;  // never destroyed
        return *all;
    }

    // As the process ends, the clients of servers that still run are closed: the last
    // client of a process to close also closes libjack's metadata database, whose
    // locks would otherwise stay taken in the shared database of every JACK program of
    // the user. Since that close can hang, it runs on a thread of its own, waited for
    // ten seconds (a loaded server answers well within that): then the process ends at
    // once, with exit code 1 and a line that says why, since going on with the exit
    // while libjack is inside the close could hang in libjack's own clean-up.
    static void closeAtExit() {
        std::vector<jack_client_t*> clients;
        {
            std::lock_guard<std::mutex> lock(mutex());
            for (JackServer* server : servers()) {
                if (server->gone_.exchange(true, std::memory_order_acq_rel)) continue;
                // From now on no one asks it anything.
                std::lock_guard<std::mutex> listeners(server->mutex_);
                for (const Listener& listener : server->listeners_) server->unpublish(listener);
                clients.push_back(server->client_);
            }
        }
        if (clients.empty()) return;
        struct Closing {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
        };
        // Shared with the thread, which may outlive this function.
        auto closing = std::make_shared<Closing>();
        std::thread([closing, clients] {
            for (jack_client_t* client : clients) jack_client_close(client);
            std::lock_guard<std::mutex> lock(closing->mutex);
            closing->finished = true;
            closing->done.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(closing->mutex);
        if (closing->done.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return closing->finished; })) {
            return;
        }
        std::fputs("JACK did not close our client within 10 s; ending without it\n", stderr);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }

    // Once, whoever notices first (libjack's callback or a question that found no
    // server): every MIDI system that asked here learns that its server went away.
    void wentAway();

    // The listener's system no longer asks our client about its devices' connections
    // (unless it has since moved to another server's). Returns the system, if it lives.
    std::shared_ptr<RtMidiSystem::OwnPorts> unpublish(const Listener& listener) {
        std::shared_ptr<RtMidiSystem::OwnPorts> own = listener.own.lock();
        if (!own) return own;
        jack_client_t* published = client_;
        own->jackClient.compare_exchange_strong(published, nullptr, std::memory_order_acq_rel);
        return own;
    }

    // Runs on a thread of libjack once the server is gone.
    static void onShutdown(jack_status_t /*code*/, const char* /*reason*/, void* arg) {
        static_cast<JackServer*>(arg)->wentAway();
    }

    const std::string name_;
    jack_client_t* const client_;
    std::atomic<bool> gone_{false};
    std::mutex mutex_;                 // guards listeners_
    std::vector<Listener> listeners_;  // systems that asked here (expired ones are pruned)
};

bool JackServer::listen(const std::shared_ptr<RtMidiSystem::OwnPorts>& own, unsigned generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone()) return false;
    std::erase_if(listeners_, [](const Listener& listener) { return listener.own.expired(); });
    listeners_.push_back({own, generation});
    return true;
}

void JackServer::wentAway() {
    std::vector<Listener> told;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (gone_.exchange(true, std::memory_order_acq_rel)) return;
        told.swap(listeners_);
    }
    for (const Listener& listener : told) {
        std::shared_ptr<RtMidiSystem::OwnPorts> own = unpublish(listener);
        if (!own) continue;
        own->lost.store(true, std::memory_order_release);
        unsigned expected = listener.generation;
        own->serverGeneration.compare_exchange_strong(expected, listener.generation + 1,
                                                      std::memory_order_acq_rel);
    }
}

}  // namespace

bool jackServerRunning() {
    JackServer* server = JackServer::current();
    // One that went away unnoticed makes way for whichever server now runs.
    if (server != nullptr && !server->answers()) server = JackServer::current();
    return server != nullptr;
}

// Lists the MIDI ports of the JACK server, in the order RtMidi's JACK backend lists
// them, through the process's asking client of that server (see JackServer): a list is
// one request to the server (RtMidi would make and activate a client of its own for
// each list). The server tells when it shuts down (or a list finds it gone), and every
// device opened on it then counts as belonging to a gone server. The next list asks
// whichever server then answers.
class RtMidiSystem::JackLister {
public:
    explicit JackLister(std::shared_ptr<OwnPorts> own) : own_(std::move(own)) { connect(); }
    // The client stays: it belongs to the process, and open devices may still ask it
    // about their connections.
    ~JackLister() = default;
    JackLister(const JackLister&) = delete;
    JackLister& operator=(const JackLister&) = delete;

    // Full names of the MIDI ports with `flags` (JackPortIsOutput: what an input can
    // listen to; JackPortIsInput: what an output can play to). Empty when no server
    // answers. listMutex_ held.
    std::vector<std::string> list(unsigned long flags) {
        std::vector<std::string> names;
        if (server_ != nullptr && server_->gone()) server_ = nullptr;
        if (server_ == nullptr && !connect()) return names;
        const char** ports =
            jack_get_ports(server_->client(), nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
        if (ports == nullptr) {
            // No such port, or no server: asking tells.
            if (!server_->answers()) server_ = nullptr;
            return names;
        }
        for (size_t i = 0; ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
        jack_free(ports);
        return names;
    }

private:
    bool connect() {
        JackServer* server = JackServer::current();
        if (server == nullptr ||
            !server->listen(own_, own_->serverGeneration.load(std::memory_order_acquire))) {
            return false;
        }
        server_ = server;
        own_->jackClient.store(server->client(), std::memory_order_release);
        return true;
    }

    std::shared_ptr<OwnPorts> own_;
    JackServer* server_ = nullptr;  // the process's, never freed
};
#else
bool jackServerRunning() {
    return false;
}

class RtMidiSystem::JackLister {};
#endif

bool RtMidiSystem::systemLost() const noexcept {
#if defined(__linux__)
    // The sequencer device goes with the sound drivers (the system's MIDI is gone); the
    // devices opened on it go with it.
    if (api_ == MidiApiKind::alsa && !own_->lost.load(std::memory_order_acquire) &&
        access("/dev/snd/seq", F_OK) != 0) {
        own_->lost.store(true, std::memory_order_release);
        own_->serverGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
#endif
    return own_->lost.load(std::memory_order_acquire);
}

MidiApiKind chooseMidiApi() {
    if (const char* env = std::getenv("NOTERELAY_MIDI_API")) {
        std::string value(env);
        for (char& c : value) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (value == "alsa") {
            return MidiApiKind::alsa;
        }
        if (value == "jack") {
            return MidiApiKind::jack;
        }
    }
#if defined(__APPLE__)
    return MidiApiKind::coreMidi;
#elif defined(_WIN32)
    return MidiApiKind::winMm;
#else
    return jackServerRunning() ? MidiApiKind::jack : MidiApiKind::alsa;
#endif
}

RtMidiSystem::RtMidiSystem() : RtMidiSystem(chooseMidiApi()) {}

RtMidiSystem::RtMidiSystem(MidiApiKind api) : own_(std::make_shared<OwnPorts>()) {
    if (api == MidiApiKind::none || !compiledIn(toRtApi(api))) {
        return;
    }
#if defined(__linux__)
    // Without a sequencer device ALSA fails anyway, after printing its own complaints.
    if (api == MidiApiKind::alsa && access("/dev/snd/seq", F_OK) != 0) {
        return;
    }
#endif
    // Asked first so that RtMidi does not print "JACK server not running?".
    if (api == MidiApiKind::jack && !jackServerRunning()) {
        return;
    }
    api_ = api;
#if defined(NR_HAVE_JACK)
    // The asking client lists; a client of RtMidi's would only be made and closed again.
    if (api_ == MidiApiKind::jack) {
        jackLister_ = std::make_unique<JackLister>(own_);
        return;
    }
#endif
    // The listers prove that the API works; they are made again for each listing.
    if (!makeListers()) {
        api_ = MidiApiKind::none;
        return;
    }
    dropListers();
}

bool RtMidiSystem::makeListers() {
    const bool inputs = mayHavePorts(api_, Direction::input);
    const bool outputs = mayHavePorts(api_, Direction::output);
    if (!inLister_ && inputs) inLister_ = makeRtMidi<RtMidiIn>(api_, nextClientName(), nullptr);
    if (!outLister_ && outputs) {
        outLister_ = makeRtMidi<RtMidiOut>(api_, nextClientName(), nullptr);
    }
    // A lister not made lists nothing.
    if ((inLister_ || !inputs) && (outLister_ || !outputs)) return true;
    dropListers();
    return false;
}

void RtMidiSystem::dropListers() {
    inLister_.reset();
    outLister_.reset();
}

// Listers are live clients of the MIDI system (a JACK client is woken every period),
// so they exist only while a list or an open needs them: idle relaying costs no CPU
// for them. Under JACK the asking client lists, and none is made.
class RtMidiSystem::ListerScope {
public:
    explicit ListerScope(RtMidiSystem& system) : system_(system) {
        if (system_.api_ != MidiApiKind::none && !system_.jackLister_) system_.makeListers();
    }
    ~ListerScope() { system_.dropListers(); }
    ListerScope(const ListerScope&) = delete;
    ListerScope& operator=(const ListerScope&) = delete;

private:
    RtMidiSystem& system_;
};

RtMidiSystem::~RtMidiSystem() = default;

std::vector<std::string> RtMidiSystem::sourcesLocked() {
#if defined(NR_HAVE_JACK)
    if (jackLister_) return jackLister_->list(JackPortIsOutput);
#endif
    return inLister_ ? rawPortNames(*inLister_) : std::vector<std::string>{};
}

std::vector<std::string> RtMidiSystem::destinationsLocked() {
#if defined(NR_HAVE_JACK)
    if (jackLister_) return jackLister_->list(JackPortIsInput);
#endif
    return outLister_ ? rawPortNames(*outLister_) : std::vector<std::string>{};
}

namespace {

std::vector<std::string> othersOnly(std::vector<std::string> names, RtMidiSystem::OwnPorts& own) {
    std::erase_if(names, [&](const std::string& name) { return own.isOwn(name); });
    return names;
}

}  // namespace

std::vector<std::string> RtMidiSystem::listInputsLocked() {
    return othersOnly(sourcesLocked(), *own_);
}

std::vector<std::string> RtMidiSystem::listOutputsLocked() {
    return othersOnly(destinationsLocked(), *own_);
}

std::vector<std::string> RtMidiSystem::inputNames() {
    std::lock_guard<std::mutex> lock(listMutex_);
    ListerScope listers(*this);
    return listInputsLocked();
}

std::vector<std::string> RtMidiSystem::outputNames() {
    std::lock_guard<std::mutex> lock(listMutex_);
    ListerScope listers(*this);
    return listOutputsLocked();
}

std::string RtMidiSystem::defaultOutputName() {
    return hasVirtualOutput() ? kDefaultOutputName : kNoVirtualOutputName;
}

std::unique_ptr<MidiOutputDevice> RtMidiSystem::openOutput(int device) {
    // WinMM only warns that it has no virtual port and then sends nowhere.
    if (api_ == MidiApiKind::none || device < -1 || (device == -1 && !hasVirtualOutput())) {
        return nullptr;
    }
    if (device >= 0) {
        std::vector<std::string> names = outputNames();
        if (device >= static_cast<int>(names.size())) {
            return nullptr;
        }
        return openOutputNamed(names[static_cast<size_t>(device)], "NoteRelay Out");
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    ListerScope listers(*this);
    auto out = std::make_unique<RtOutputDevice>(own_);
    // The virtual port shows up among the inputs; which entry is ours is what appeared
    // while we opened it (the client name is the plain "NoteRelay", which JACK may
    // change when another instance has it).
    std::vector<std::string> before = sourcesLocked();
    out->midi = makeRtMidi<RtMidiOut>(api_, kVirtualOutputPort, &out->sink);
    if (!out->midi) {
        return nullptr;
    }
    try {
        out->midi->openVirtualPort(kVirtualOutputPort);
    } catch (...) {
        return nullptr;
    }
    if (out->sink.serious.load()) {
        return nullptr;
    }
    out->ownNames = claimNewPorts(*own_, sourcesLocked(), before, kVirtualOutputPort);
    return out;
}

std::unique_ptr<MidiOutputDevice> RtMidiSystem::openOutputNamed(const std::string& name,
                                                                const std::string& client) {
    if (api_ == MidiApiKind::none) {
        return nullptr;
    }
    // The virtual output keeps its one name, whichever slot opens it.
    if (name.empty()) return openOutput(-1);
    std::lock_guard<std::mutex> lock(listMutex_);
    ListerScope listers(*this);
    std::vector<std::string> names = listOutputsLocked();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        return nullptr;
    }
    const std::string ownClient = client.empty() ? "NoteRelay Out" : client;
    // Our output port shows up among the inputs.
    std::vector<std::string> before = sourcesLocked();
    auto out = std::make_unique<RtOutputDevice>(own_);
    out->midi = makeRtMidi<RtMidiOut>(api_, ownClient, &out->sink);
    if (!out->midi) {
        return nullptr;
    }
    int index = portIndex(*out->midi, name);
    if (index < 0) {
        return nullptr;
    }
    try {
        out->midi->openPort(static_cast<unsigned>(index), "out");
    } catch (...) {
        return nullptr;
    }
    if (out->sink.serious.load() || !out->midi->isPortOpen()) {
        return nullptr;
    }
    out->ownNames = claimNewPorts(*own_, sourcesLocked(), before, ownClient);
    out->target = name;
    return out;
}

std::unique_ptr<MidiInputDevice> RtMidiSystem::openInput(int device, MidiInputCallback callback) {
    if (api_ == MidiApiKind::none || device < 0 || !callback) {
        return nullptr;
    }
    std::vector<std::string> names = inputNames();
    if (device >= static_cast<int>(names.size())) {
        return nullptr;
    }
    return openInputNamed(names[static_cast<size_t>(device)], "NoteRelay In", std::move(callback));
}

std::unique_ptr<MidiInputDevice> RtMidiSystem::openInputNamed(const std::string& name,
                                                              const std::string& client,
                                                              MidiInputCallback callback) {
    if (api_ == MidiApiKind::none || !callback) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    ListerScope listers(*this);
    std::vector<std::string> names = listInputsLocked();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        return nullptr;
    }
    const std::string ownClient = client.empty() ? "NoteRelay In" : client;
    // Our input port shows up among the outputs.
    std::vector<std::string> before = destinationsLocked();
    auto in = std::make_unique<RtInputDevice>(std::move(callback), own_);
    in->midi = makeRtMidi<RtMidiIn>(api_, ownClient, &in->sink);
    if (!in->midi) {
        return nullptr;
    }
    int index = portIndex(*in->midi, name);
    if (index < 0) {
        return nullptr;
    }
    try {
        // System exclusive is never delivered; timing clock and active sensing are, and
        // the engine decides what to do with them.
        in->midi->ignoreTypes(true, false, false);
        in->midi->setCallback(&RtInputDevice::onMessage, in.get());
        in->midi->openPort(static_cast<unsigned>(index), "in");
    } catch (...) {
        return nullptr;
    }
    if (in->sink.serious.load() || !in->midi->isPortOpen()) {
        return nullptr;
    }
    in->ownNames = claimNewPorts(*own_, destinationsLocked(), before, ownClient);
    in->source = name;
    return in;
}

}  // namespace engine
