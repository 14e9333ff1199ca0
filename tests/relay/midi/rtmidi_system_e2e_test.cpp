// RtMidiSystem over JACK MIDI, against a probe client in the same process. Runs under
// with_jack.sh (a private JACK server with the dummy backend). JACK delivers at the end
// of each period, so the tests wait for content and order, never for a time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "relay/midi/midi_system.h"
#include "relay/midi/rtmidi_system.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/jack/inbox.h"
#include "tests/support/jack/midi_probe.h"

// Counts the allocations of the thread that asks for it: a send runs on the MIDI and
// clock threads, where it must not allocate.

namespace {

using engine::MidiApiKind;
using engine::RtMidiSystem;
using probe::Bytes;
using probe::Inbox;
using probe::MidiProbe;
using namespace std::chrono_literals;

// The point at which a wait gives up. It is far longer than a delivery takes, so a slow machine
// does not fail a test, and only a failing run waits it out.
constexpr auto kDeliveryTimeout = 5s;

// The position found is the device number that openInput and openOutput take. A name that is not
// listed gives -1, which openOutput reads as the virtual output, so callers check for 0 or more
// before they open. If a name is listed twice, the first one counts.
int indexOf(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

TEST(RtMidiSystemJack, ChoosesJackWhileAServerRuns) {
    unsetenv("NOTERELAY_MIDI_API");
    EXPECT_EQ(engine::chooseMidiApi(), MidiApiKind::jack);
    RtMidiSystem system;
    EXPECT_EQ(system.api(), MidiApiKind::jack);
    EXPECT_EQ(system.defaultOutputName(), "NoteRelay (virtual output)");
}

TEST(RtMidiSystemJack, ListsShowTheProbePortsByNameAndNeverOurOwnPorts) {
    MidiProbe p("lists");
    ASSERT_TRUE(p.openInput("in"));
    ASSERT_TRUE(p.openOutput("out"));
    RtMidiSystem system(MidiApiKind::jack);
    ASSERT_EQ(system.api(), MidiApiKind::jack);

    const auto inputs = system.inputNames();
    const auto outputs = system.outputNames();
    int in = indexOf(inputs, "lists-out:out");
    int out = indexOf(outputs, "lists-in:in");
    ASSERT_GE(in, 0) << "the probe's output port is an input device";
    ASSERT_GE(out, 0) << "the probe's input port is an output device";

    // Our own ports (the virtual output, the ports behind open devices) must not shift
    // the numbers that were listed while nothing was open.
    auto input = system.openInput(in, [](uint32_t) {});
    auto output = system.openOutput(out);
    auto virtualOutput = system.openOutput(-1);
    ASSERT_TRUE(input && output && virtualOutput);
    EXPECT_EQ(system.inputNames(), inputs);
    EXPECT_EQ(system.outputNames(), outputs);

    // They do exist in JACK's own lists, so the lists above were filtered.
    const auto jackSources = p.sources();
    EXPECT_GT(jackSources.size(), inputs.size());
    EXPECT_GT(p.sinks().size(), outputs.size());
}

TEST(RtMidiSystemJack, OutputDeliversShortMessagesInOrderWithTheirOwnLengths) {
    struct Row {
        uint8_t status, data1, data2;
        bool accepted;
        Bytes expected;
        const char* why;
    };
    // Every row sends three bytes, and the status decides how many go out. Data above 127 is
    // limited, not masked: 200 and 150 both arrive as 0x7F, where masking with 0x7F would give
    // 0x48 and 0x16. Refused rows stay at the end, because the last loop uses one index for both
    // the rows and the messages received.
    const Row rows[] = {
        {0x90, 60, 100, true, {0x90, 0x3C, 0x64}, "note-on"},
        {0x80, 60, 0, true, {0x80, 0x3C, 0x00}, "note-off"},
        {0xB3, 7, 120, true, {0xB3, 0x07, 0x78}, "controller"},
        {0xC2, 5, 0, true, {0xC2, 0x05}, "a program change has one data byte"},
        {0xD0, 64, 9, true, {0xD0, 0x40}, "channel pressure has one data byte"},
        {0xE1, 0, 64, true, {0xE1, 0x00, 0x40}, "pitch bend"},
        {0x93, 200, 150, true, {0x93, 0x7F, 0x7F}, "data above 127 would read as a status byte"},
        {0xF8, 0, 0, true, {0xF8}, "timing clock is one byte"},
        {0x3C, 64, 0, false, {}, "no running status: a data byte first is refused"},
        {0xF0, 1, 2, false, {}, "system exclusive is no short message"},
        {0xF7, 0, 0, false, {}, "end of system exclusive is no short message"},
    };
    MidiProbe p("outs");
    ASSERT_TRUE(p.openInput("in"));
    RtMidiSystem system(MidiApiKind::jack);
    int out = indexOf(system.outputNames(), "outs-in:in");
    ASSERT_GE(out, 0);
    auto device = system.openOutput(out);
    ASSERT_TRUE(device);

    std::vector<Bytes> expected;
    for (const Row& row : rows) {
        EXPECT_EQ(device->send(row.status, row.data1, row.data2), row.accepted) << row.why;
        if (row.accepted) {
            expected.push_back(row.expected);
        }
    }
    // Closed at once: what was sent before the close still arrives.
    device.reset();
    ASSERT_TRUE(p.waitForCount(expected.size(), kDeliveryTimeout));
    std::this_thread::sleep_for(50ms);  // a few periods more: nothing else may follow
    auto got = p.received();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(probe::formatBytes(got[i]), probe::formatBytes(expected[i])) << rows[i].why;
    }
}

TEST(RtMidiSystemJack, SendNeitherAllocatesNorFailsOnAnOpenPort) {
    MidiProbe p("alloc");
    ASSERT_TRUE(p.openInput("in"));
    RtMidiSystem system(MidiApiKind::jack);
    int out = indexOf(system.outputNames(), "alloc-in:in");
    ASSERT_GE(out, 0);
    auto device = system.openOutput(out);
    ASSERT_TRUE(device);

    // Results are only added up inside the measured stretch. A check that fails there would build
    // its message and allocate on this thread, which would spoil the count.
    int failed = 0;
    const uint64_t before = testsupport::threadAllocationsSoFar();
    for (int i = 0; i < 100; ++i) {
        failed += device->send(0x90, static_cast<uint8_t>(i), 1) ? 0 : 1;
        failed += device->send(0xC0, static_cast<uint8_t>(i), 0) ? 0 : 1;
    }
    EXPECT_EQ(testsupport::threadAllocationsSoFar() - before, 0u);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(p.waitForCount(200, kDeliveryTimeout));
}

TEST(RtMidiSystemJack, InputCallsBackInOrderWithThePackedMessage) {
    struct Row {
        Bytes sent;
        bool delivered;
        uint32_t packed;
        const char* why;
    };
    // The packed value holds the status in bits 0 to 7, data 1 in bits 8 to 15 and data 2 in bits
    // 16 to 23: 0x90 + 0x3C00 + 0x640000 = 0x643C90. The system exclusive stands between other
    // messages, so the ones after it also show that it does not upset the stream.
    const Row rows[] = {
        {{0x90, 0x3C, 0x64}, true, 0x643C90, "status, data 1, data 2 from the low byte up"},
        {{0xC0, 0x05}, true, 0x0005C0, "a two-byte message gets a zero data 2"},
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, false, 0, "system exclusive is not delivered"},
        {{0xF8}, true, 0xF8, "timing clock passes; the engine decides"},
        {{0xFE}, true, 0xFE, "active sensing passes; the engine decides"},
        {{0xE0, 0x00, 0x40}, true, 0x4000E0, "pitch bend"},
    };
    MidiProbe p("ins");
    ASSERT_TRUE(p.openOutput("out"));
    RtMidiSystem system(MidiApiKind::jack);
    int in = indexOf(system.inputNames(), "ins-out:out");
    ASSERT_GE(in, 0);
    // Declared before the device, so it is destroyed after it: the input may call back until the
    // device is gone, and the callback needs the inbox.
    Inbox inbox;
    auto device = system.openInput(in, inbox.callback());
    ASSERT_TRUE(device);

    std::vector<uint32_t> expected;
    for (const Row& row : rows) {
        ASSERT_TRUE(p.send(row.sent)) << row.why;
        if (row.delivered) {
            expected.push_back(row.packed);
        }
    }
    ASSERT_TRUE(inbox.waitForCount(expected.size()));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(inbox.snapshot(), expected);
}

TEST(RtMidiSystemJack, VirtualOutputCanBeConnectedToAndDelivers) {
    MidiProbe p("virt");
    RtMidiSystem system(MidiApiKind::jack);
    // The client part of the port's name is not known here, so the port is found as the one that
    // is new since this list was taken.
    const auto before = p.sources();
    auto device = system.openOutput(-1);
    ASSERT_TRUE(device);

    std::string name;
    for (const std::string& source : p.sources()) {
        // ":NoteRelay" has 10 characters. The length is tested first because size() - 10 would
        // wrap round on a shorter name, and compare throws when it starts past the end.
        if (indexOf(before, source) < 0 && source.size() > 10 &&
            source.compare(source.size() - 10, 10, ":NoteRelay") == 0) {
            name = source;
        }
    }
    ASSERT_FALSE(name.empty()) << "a port named NoteRelay appears while device -1 is open";
    EXPECT_EQ(indexOf(system.inputNames(), name), -1) << "our own output is no input of ours";

    ASSERT_TRUE(p.openInput("in", name));
    ASSERT_TRUE(device->send(0x91, 64, 90));
    ASSERT_TRUE(p.waitForCount(1, kDeliveryTimeout));
    EXPECT_EQ(probe::formatBytes(p.received().at(0)), "91 40 5A");
}

TEST(RtMidiSystemJack, NumbersThatNameNoPortGiveNullptr) {
    RtMidiSystem system(MidiApiKind::jack);
    // Counted at run time, since the server may have ports of other clients. Valid numbers run
    // from 0 to the count minus 1, so the count itself is the first that names nothing.
    const int inputs = static_cast<int>(system.inputNames().size());
    const int outputs = static_cast<int>(system.outputNames().size());
    EXPECT_EQ(system.openOutput(outputs), nullptr) << "one past the last output";
    EXPECT_EQ(system.openOutput(-2), nullptr) << "what the dialog stores for no selection";
    EXPECT_EQ(system.openInput(inputs, [](uint32_t) {}), nullptr) << "one past the last input";
    EXPECT_EQ(system.openInput(-1, [](uint32_t) {}), nullptr) << "no input selected";
}

TEST(RtMidiSystemJack, DestroyingAnInputWhileMessagesStreamNeverCallsBackAfterwards) {
    MidiProbe p("stream");
    ASSERT_TRUE(p.openOutput("out"));
    RtMidiSystem system(MidiApiKind::jack);
    int in = indexOf(system.inputNames(), "stream-out:out");
    ASSERT_GE(in, 0);

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        uint8_t note = 0;
        while (!stop.load()) {
            p.send({0x90, static_cast<uint8_t>(note++ & 0x7F), 100});
            std::this_thread::sleep_for(200us);
        }
    });
    for (int round = 0; round < 5; ++round) {
        // These three are declared before the device, so a callback that runs while the device is
        // being destroyed still finds them.
        std::atomic<int> calls{0};
        std::atomic<bool> destroyed{false};
        std::atomic<int> late{0};
        auto device = system.openInput(in, [&](uint32_t) {
            if (destroyed.load()) {
                late.fetch_add(1);
            }
            calls.fetch_add(1);
            std::this_thread::sleep_for(50us);  // widen the window a close can hit
        });
        ASSERT_TRUE(device);
        auto deadline = std::chrono::steady_clock::now() + kDeliveryTimeout;
        while (calls.load() < 20 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        // Without calls before the close, finding none after it would prove nothing.
        ASSERT_GE(calls.load(), 20) << "the stream reaches the input";
        device.reset();
        // Set only after reset() has returned. A callback that runs while reset() is still at work
        // is allowed and must not count as late.
        destroyed.store(true);
        std::this_thread::sleep_for(60ms);  // several periods of the stream
        EXPECT_EQ(late.load(), 0) << "round " << round;
    }
    stop.store(true);
    sender.join();
}

// A JACK server of this test's own, under a name of its own, which it stops and starts
// again. The server name of every JACK client made meanwhile is this one.
class OwnJackServer {
public:
    // The process id keeps test runs at the same time from sharing a server. The old name is
    // copied before setenv, which may invalidate the pointer that getenv gave. The variable must
    // be set before a client is made, so a test declares this object first.
    OwnJackServer() : name_("nrrestart-" + std::to_string(getpid())) {
        if (const char* old = std::getenv("JACK_DEFAULT_SERVER")) old_ = old;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    }
    ~OwnJackServer() {
        stop();
        if (old_.empty()) {
            unsetenv("JACK_DEFAULT_SERVER");
        } else {
            setenv("JACK_DEFAULT_SERVER", old_.c_str(), 1);
        }
    }
    // True once it answers (up to 10 s).
    bool start() {
        std::string server = name_;
        // The dummy backend needs no sound card. At 48000 frames a second, 512 frames make a
        // period of about 10.7 ms.
        const char* argv[] = {"jackd", "-n",    server.c_str(), "-d",  "dummy",
                              "-r",    "48000", "-p",           "512", nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int failed =
            posix_spawnp(&pid_, "jackd", &quiet, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (failed != 0) return false;
        // Once the process runs, its server still needs a while to answer: 100 tries, 100 ms
        // apart. If none succeeds, pid_ stays set, so the destructor still ends the process.
        for (int i = 0; i < 100; ++i) {
            if (engine::jackServerRunning()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    void stop() {
        // Lets the destructor call this after a test already has. It also keeps kill from getting
        // 0, which would signal the whole process group of the test.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Waits until the process has ended, so no zombie is left and a new server of the same
        // name does not meet the old one.
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    std::string name_;
    std::string old_;
    pid_t pid_ = 0;
};

// Asks the condition before it looks at the clock, so it is tried at least once, and once more
// after the last sleep, even if the time ran out meanwhile.
template <class Condition>
bool within(std::chrono::milliseconds timeout, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(RtMidiSystemJack, AServerThatGoesIsNoticedAndOneStartedSinceServesAgain) {
    // Comes before every client here: it names the server they connect to, and as the first local
    // it is destroyed last, after the clients of the second server have closed.
    OwnJackServer server;
    ASSERT_TRUE(server.start());
    // The probe of the first server cannot be closed once the server is gone (libjack
    // crashes unregistering its port): it is kept for good.
    static MidiProbe* const gone = new MidiProbe("synth");
    ASSERT_TRUE(gone->openInput("in"));
    RtMidiSystem system(MidiApiKind::jack);
    ASSERT_EQ(system.api(), MidiApiKind::jack);
    auto out = system.openOutputNamed("synth-in:in", "NoteRelay Out 1");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->send(0x90, 60, 100));
    ASSERT_TRUE(gone->waitForCount(1, kDeliveryTimeout));
    EXPECT_FALSE(system.systemLost());

    server.stop();
    EXPECT_TRUE(within(5s, [&] { return system.systemLost(); })) << "the server told us";
    EXPECT_FALSE(out->send(0x80, 60, 0)) << "a send to a gone server is no send";
    EXPECT_TRUE(system.outputNames().empty());
    out.reset();  // left as it is, not closed: no crash

    ASSERT_TRUE(server.start());
    // Takes the name of the first probe, so its port is again synth-in:in and the same call can
    // find it on the new server.
    MidiProbe synth("synth");
    ASSERT_TRUE(synth.openInput("in"));
    EXPECT_TRUE(within(5s, [&] { return indexOf(system.outputNames(), "synth-in:in") >= 0; }));
    out = system.openOutputNamed("synth-in:in", "NoteRelay Out 1");
    ASSERT_TRUE(out) << "the device of the new server opens";
    EXPECT_TRUE(out->send(0x90, 62, 100));
    ASSERT_TRUE(synth.waitForCount(1, kDeliveryTimeout));
    EXPECT_EQ(synth.received().front(), (Bytes{0x90, 0x3E, 0x64}));
    // The loss stays reported even though the lists and opens work again, so a caller cannot read
    // it as the present state of the server.
    EXPECT_TRUE(system.systemLost()) << "it tells that the first server went away";
    out.reset();
}

}  // namespace
