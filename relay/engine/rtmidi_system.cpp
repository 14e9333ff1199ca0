#include "relay/engine/rtmidi_system.h"

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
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

// Bytes in a short message with this status: 0 for what is not a short message (data
// bytes without a status, system exclusive start and end).
size_t shortMessageLength(uint8_t status) {
    if (status < 0x80 || status == 0xF0 || status == 0xF7) {
        return 0;
    }
    if (status < 0xF0) {
        uint8_t type = status & 0xF0;
        return (type == 0xC0 || type == 0xD0) ? 2 : 3;
    }
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        default:
            return 1;
    }
}

class RtOutputDevice final : public MidiOutputDevice {
public:
    explicit RtOutputDevice(std::shared_ptr<RtMidiSystem::OwnPorts> own) : own_(std::move(own)) {}
    ~RtOutputDevice() override;

    // Runs on any of the three threads with the device lock held: no allocation, no
    // waiting. A data byte above 127 would read as a status byte at the receiver and
    // garble what follows, so it is sent as 127 (a note-off then still ends its note).
    // Fails once the MIDI system is lost: nothing would arrive.
    bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept override;

    // The slot has already switched off its notes and restored its controllers; a JACK
    // or ALSA port keeps no other state that a reset would clear.
    void reset() noexcept override {}

    ErrorSink sink;  // before `midi`: RtMidi reports into it until `midi` is gone
    std::unique_ptr<RtMidiOut> midi;
    std::vector<std::string> ownNames;  // our virtual port as the input lists show it

private:
    std::shared_ptr<RtMidiSystem::OwnPorts> own_;
};

class RtInputDevice final : public MidiInputDevice {
public:
    explicit RtInputDevice(MidiInputCallback callback) : callback_(std::move(callback)) {}

    // Returns only when no callback runs and none will follow: from the store of
    // `closing_` on, a callback that starts returns without calling; one that started
    // before is counted in `inFlight_` and waited for. Must not run on the input thread.
    ~RtInputDevice() override {
        closing_.store(true, std::memory_order_seq_cst);
        while (inFlight_.load(std::memory_order_seq_cst) != 0) {
            std::this_thread::yield();
        }
        midi.reset();  // closes the port and the client: RtMidi's thread stops too
    }

    // Runs on RtMidi's input thread (JACK's process thread under JACK). Only messages of
    // one to three bytes are short messages; shorter ones get zero data bytes.
    static void onMessage(double /*timeStamp*/, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<RtInputDevice*>(user);
        self->inFlight_.fetch_add(1, std::memory_order_seq_cst);
        if (!self->closing_.load(std::memory_order_seq_cst) && message != nullptr &&
            !message->empty() && message->size() <= 3 && shortMessageLength((*message)[0]) != 0) {
            uint32_t packed = (*message)[0];
            if (message->size() > 1) {
                packed |= uint32_t{(*message)[1]} << 8;
            }
            if (message->size() > 2) {
                packed |= uint32_t{(*message)[2]} << 16;
            }
            try {
                self->callback_(packed);
            } catch (...) {
                self->callbackFailures_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        self->inFlight_.fetch_sub(1, std::memory_order_seq_cst);
    }

    uint64_t callbackExceptions() const noexcept override {
        return callbackFailures_.load(std::memory_order_relaxed);
    }

    ErrorSink sink;
    std::unique_ptr<RtMidiIn> midi;

private:
    MidiInputCallback callback_;
    std::atomic<bool> closing_{false};
    std::atomic<int> inFlight_{0};
    std::atomic<uint64_t> callbackFailures_{0};
};

}  // namespace

struct RtMidiSystem::OwnPorts {
    std::mutex mutex;                       // guards virtualNames
    std::vector<std::string> virtualNames;  // full names of our open virtual outputs
    std::atomic<bool> lost{false};          // the MIDI system went away (see Watch)

    bool isOwn(const std::string& name) {
        if (name.compare(0, ownClientPrefix().size(), ownClientPrefix()) == 0) {
            return true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(virtualNames.begin(), virtualNames.end(), name) != virtualNames.end();
    }
};

bool RtOutputDevice::send(uint8_t status, uint8_t data1, uint8_t data2) noexcept {
    size_t length = shortMessageLength(status);
    if (length == 0 || !midi || own_->lost.load(std::memory_order_relaxed)) {
        return false;
    }
    const unsigned char bytes[3] = {status, std::min<uint8_t>(data1, 0x7F),
                                    std::min<uint8_t>(data2, 0x7F)};
    unsigned before = sink.reports.load(std::memory_order_relaxed);
    try {
        midi->sendMessage(bytes, length);
    } catch (...) {
        return false;
    }
    return sink.reports.load(std::memory_order_relaxed) == before;
}

namespace {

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

RtOutputDevice::~RtOutputDevice() {
    closeJackOutputPort(midi.get());
    midi.reset();
    if (!ownNames.empty()) {
        std::lock_guard<std::mutex> lock(own_->mutex);
        for (const std::string& name : ownNames) {
            auto it = std::find(own_->virtualNames.begin(), own_->virtualNames.end(), name);
            if (it != own_->virtualNames.end()) {
                own_->virtualNames.erase(it);
            }
        }
    }
}

const char* midiApiName(MidiApiKind api) {
    switch (api) {
        case MidiApiKind::alsa:
            return "alsa";
        case MidiApiKind::jack:
            return "jack";
        case MidiApiKind::coreMidi:
            return "coremidi";
        case MidiApiKind::winMm:
            return "winmm";
        case MidiApiKind::none:
            break;
    }
    return "none";
}

#if defined(NR_HAVE_JACK)
namespace {
void quietJack(const char*) {}
}  // namespace

bool jackServerRunning() {
    // JACK prints its connection failures itself; keep them quiet while we only ask.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    auto* oldError = jack_error_callback;
    auto* oldInfo = jack_info_callback;
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
    jack_status_t status{};
    std::string name = nextClientName();
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client != nullptr) {
        jack_client_close(client);
    }
    jack_set_error_function(oldError);
    jack_set_info_function(oldInfo);
    return client != nullptr;
}
#else
bool jackServerRunning() {
    return false;
}
#endif

// Learns that the MIDI system went away. Under JACK a client of ours without ports,
// never activated (so the server never wakes it), asks the server to call back when it
// shuts down; libjack calls from its own thread, which only sets the flag.
class RtMidiSystem::Watch {
public:
    Watch(MidiApiKind api, std::shared_ptr<OwnPorts> own) : api_(api), own_(std::move(own)) {
#if defined(NR_HAVE_JACK)
        if (api_ == MidiApiKind::jack) {
            jack_status_t status{};
            client_ = jack_client_open(nextClientName().c_str(), JackNoStartServer, &status);
            if (client_ != nullptr)
                jack_on_info_shutdown(client_, &Watch::onJackShutdown, own_.get());
        }
#endif
    }
    ~Watch() {
#if defined(NR_HAVE_JACK)
        if (client_ != nullptr) jack_client_close(client_);
#endif
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool lost() const noexcept {
#if defined(__linux__)
        // The sequencer device goes with the sound drivers (the system's MIDI is gone).
        if (api_ == MidiApiKind::alsa && !own_->lost.load(std::memory_order_relaxed) &&
            access("/dev/snd/seq", F_OK) != 0) {
            own_->lost.store(true, std::memory_order_relaxed);
        }
#endif
        return own_->lost.load(std::memory_order_relaxed);
    }

private:
#if defined(NR_HAVE_JACK)
    // Runs on a thread of libjack once the server is gone.
    static void onJackShutdown(jack_status_t /*code*/, const char* /*reason*/, void* arg) {
        static_cast<OwnPorts*>(arg)->lost.store(true, std::memory_order_relaxed);
    }
    jack_client_t* client_ = nullptr;
#endif
    MidiApiKind api_;
    std::shared_ptr<OwnPorts> own_;
};

bool RtMidiSystem::systemLost() const noexcept {
    return watch_ != nullptr && watch_->lost();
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
    // The listers prove that the API works; they are made again for each listing.
    api_ = api;
    if (!makeListers()) {
        api_ = MidiApiKind::none;
        return;
    }
    dropListers();
    watch_ = std::make_unique<Watch>(api_, own_);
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
// so they exist only while a list is needed: idle relaying costs no CPU for them.
class RtMidiSystem::ListerScope {
public:
    explicit ListerScope(RtMidiSystem& system) : system_(system) {
        if (system_.api_ != MidiApiKind::none) system_.makeListers();
    }
    ~ListerScope() { system_.dropListers(); }
    ListerScope(const ListerScope&) = delete;
    ListerScope& operator=(const ListerScope&) = delete;

private:
    RtMidiSystem& system_;
};

// The watch goes first: its JACK client must be closed before the flag it sets.
RtMidiSystem::~RtMidiSystem() {
    watch_.reset();
}

std::vector<std::string> RtMidiSystem::listInputsLocked() {
    std::vector<std::string> names;
    if (inLister_) {
        for (std::string& name : rawPortNames(*inLister_)) {
            if (!own_->isOwn(name)) {
                names.push_back(std::move(name));
            }
        }
    }
    return names;
}

std::vector<std::string> RtMidiSystem::listOutputsLocked() {
    std::vector<std::string> names;
    if (outLister_) {
        for (std::string& name : rawPortNames(*outLister_)) {
            if (!own_->isOwn(name)) {
                names.push_back(std::move(name));
            }
        }
    }
    return names;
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
    std::lock_guard<std::mutex> lock(listMutex_);
    ListerScope listers(*this);
    auto out = std::make_unique<RtOutputDevice>(own_);
    if (device == -1) {
        // The virtual port shows up among the inputs; which entry is ours is what
        // appeared while we opened it (the client name is the plain "NoteRelay", which
        // JACK may change when another instance has it).
        std::vector<std::string> before =
            inLister_ ? rawPortNames(*inLister_) : std::vector<std::string>{};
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
        for (std::string& name :
             inLister_ ? rawPortNames(*inLister_) : std::vector<std::string>{}) {
            if (name.find(kVirtualOutputPort) != std::string::npos &&
                std::find(before.begin(), before.end(), name) == before.end()) {
                out->ownNames.push_back(std::move(name));
            }
        }
        std::lock_guard<std::mutex> ownLock(own_->mutex);
        own_->virtualNames.insert(own_->virtualNames.end(), out->ownNames.begin(),
                                  out->ownNames.end());
        return out;
    }
    std::vector<std::string> names = listOutputsLocked();
    if (device >= static_cast<int>(names.size())) {
        return nullptr;
    }
    out->midi = makeRtMidi<RtMidiOut>(api_, nextClientName(), &out->sink);
    if (!out->midi) {
        return nullptr;
    }
    int index = portIndex(*out->midi, names[device]);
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
    return out;
}

std::unique_ptr<MidiInputDevice> RtMidiSystem::openInput(int device, MidiInputCallback callback) {
    if (api_ == MidiApiKind::none || device < 0 || !callback) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    ListerScope listers(*this);
    std::vector<std::string> names = listInputsLocked();
    if (device >= static_cast<int>(names.size())) {
        return nullptr;
    }
    auto in = std::make_unique<RtInputDevice>(std::move(callback));
    in->midi = makeRtMidi<RtMidiIn>(api_, nextClientName(), &in->sink);
    if (!in->midi) {
        return nullptr;
    }
    int index = portIndex(*in->midi, names[device]);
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
    return in;
}

}  // namespace engine
