// The native JACK system and the engine inside its process callback, against probe
// clients in the same process. Runs under with_jack.sh (a private JACK server with the
// dummy backend). Waits for content and order, never for a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "relay/engine/engine.h"
#include "relay/midi/jack_system.h"
#include "relay/midi/midi_factory.h"
#include "relay/midi/short_message.h"
#include "tests/support/engine_test_util.h"
#include "tests/support/jack/inbox.h"
#include "tests/support/jack/midi_probe.h"

namespace {

using engine::JackMidiSystem;
using probe::Bytes;
using probe::Inbox;
using probe::MidiProbe;
using namespace std::chrono_literals;

constexpr auto kDeliveryTimeout = 5s;

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Ports of the probe's clients whose full names start with `prefix`.
std::vector<std::string> portsOf(MidiProbe& p, const std::string& prefix) {
    std::vector<std::string> all = p.sources();
    for (const std::string& s : p.sinks()) all.push_back(s);
    std::vector<std::string> found;
    for (const std::string& name : all) {
        if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(JackSystem, TheFactoryPicksItWhileAServerRunsAndRtMidiWhenAskedFor) {
    unsetenv("NOTERELAY_MIDI_API");
    {
        auto midi = engine::makeMidiSystem();
        EXPECT_EQ(midi->api(), engine::MidiApiKind::jack);
        EXPECT_EQ(midi->frameRate(), 48000u) << "the native system runs in periods";
    }
    setenv("NOTERELAY_MIDI_API", "rtmidi-jack", 1);
    {
        auto midi = engine::makeMidiSystem();
        EXPECT_EQ(midi->api(), engine::MidiApiKind::jack);
        EXPECT_EQ(midi->frameRate(), 0u) << "RtMidi hands messages over one at a time";
    }
    unsetenv("NOTERELAY_MIDI_API");
}

TEST(JackSystem, OneClientWithAPortPerOpenEndNamedAfterIt) {
    MidiProbe p("ends");
    ASSERT_TRUE(p.openInput("in"));
    ASSERT_TRUE(p.openOutput("out"));
    auto system = JackMidiSystem::open();
    ASSERT_NE(system, nullptr);
    const std::string client = system->clientName();
    ASSERT_FALSE(client.empty());
    Inbox inbox;
    {
        auto out2 = system->openOutputNamed("ends-in:in", "NoteRelay Out 2");
        auto virtual3 = system->openOutputNamed("", "NoteRelay Out 3");
        auto in = system->openInputNamed("ends-out:out", "NoteRelay In", inbox.callback());
        ASSERT_NE(out2, nullptr);
        ASSERT_NE(virtual3, nullptr);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(portsOf(p, client + ":"),
                  (std::vector<std::string>{client + ":in", client + ":out 2", client + ":out 3"}));
        EXPECT_TRUE(out2->connected());
        EXPECT_TRUE(in->connected());
        // Our own ends are no devices to us.
        EXPECT_FALSE(listed(system->outputNames(), client + ":in"));
        EXPECT_FALSE(listed(system->inputNames(), client + ":out 2"));
        EXPECT_TRUE(listed(system->outputNames(), "ends-in:in"));
    }
    EXPECT_TRUE(portsOf(p, client + ":").empty()) << "a closed end takes its port with it";
}

TEST(JackSystem, SendsFromOtherThreadsArriveInOrderWithTheirOwnLengths) {
    MidiProbe p("sends");
    ASSERT_TRUE(p.openInput("in"));
    auto system = JackMidiSystem::open();
    ASSERT_NE(system, nullptr);
    auto out = system->openOutputNamed("sends-in:in", "NoteRelay Out 1");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->send(0x90, 60, 100));
    EXPECT_TRUE(out->send(0xC2, 5, 0));
    EXPECT_TRUE(out->send(0xF8, 0, 0));
    EXPECT_TRUE(out->send(0xE1, 0x00, 0xC0)) << "a data byte above 127 goes as 127";
    ASSERT_TRUE(p.waitForCount(4, kDeliveryTimeout));
    EXPECT_EQ(p.received(),
              (std::vector<Bytes>{{0x90, 60, 100}, {0xC2, 5}, {0xF8}, {0xE1, 0, 0x7F}}));
    EXPECT_FALSE(out->send(0xF0, 0, 0)) << "system exclusive is no short message";
}

TEST(JackSystem, AnInputCallsBackWithCompleteShortMessagesOnly) {
    MidiProbe p("keys");
    ASSERT_TRUE(p.openOutput("out"));
    auto system = JackMidiSystem::open();
    ASSERT_NE(system, nullptr);
    Inbox inbox;
    auto in = system->openInputNamed("keys-out:out", "NoteRelay In", inbox.callback());
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(p.send({0x90, 60, 100}));
    ASSERT_TRUE(p.send({0xB0, 7})) << "cut short: no message of its own";
    ASSERT_TRUE(p.send({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    ASSERT_TRUE(p.send({0xC0, 3}));
    ASSERT_TRUE(inbox.waitForCount(2));
    std::this_thread::sleep_for(100ms);  // anything wrongly let through would be here by now
    EXPECT_EQ(inbox.snapshot(), (std::vector<uint32_t>{engine::packShortMessage(0x90, 60, 100),
                                                       engine::packShortMessage(0xC0, 3)}));
}

TEST(JackSystem, AConnectionThatWentWithItsDeviceIsNoLongerConnected) {
    auto system = JackMidiSystem::open();
    ASSERT_NE(system, nullptr);
    std::unique_ptr<engine::MidiOutputDevice> out;
    {
        MidiProbe p("leaving");
        ASSERT_TRUE(p.openInput("in"));
        out = system->openOutputNamed("leaving-in:in", "NoteRelay Out 1");
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->connected());
    }
    EXPECT_FALSE(out->connected());
    EXPECT_FALSE(listed(system->outputNames(), "leaving-in:in"));
    EXPECT_EQ(system->openOutputNamed("leaving-in:in", "NoteRelay Out 1"), nullptr);
}

// The engine in JACK's process callback while the window thread loads maps, sends,
// panics, changes a slot's device and stops and starts the clock, with a keyboard
// playing all along. Under ThreadSanitizer it shows state the two threads share
// without the ring or an atomic; in any build, that no note is left sounding.
TEST(JackEngineThreads, WindowOperationsMeetTheProcessCallback) {
    MidiProbe synthA("thrA");
    MidiProbe synthB("thrB");
    MidiProbe keys("thrKeys");
    ASSERT_TRUE(synthA.openInput("in"));
    ASSERT_TRUE(synthB.openInput("in"));
    ASSERT_TRUE(keys.openOutput("out"));
    auto system = JackMidiSystem::open();
    ASSERT_NE(system, nullptr);
    engine::NoteRelayEngine relay(*system);
    ASSERT_TRUE(relay.runsInPeriods());
    relay.MidiInDeviceName = "thrKeys-out:out";
    relay.MidiOutDeviceName1 = "thrA-in:in";
    relay.MidiOutDeviceName2 = "thrB-in:in";
    relay.MidiOutDeviceId3 = engine::kVirtualOutput;
    relay.MidiOutDeviceId4 = engine::kOutputNotUsed;
    // Rows for 0..127 on channel 1: slots 1-3 in turn, some delayed, some with a controller.
    maps::MapTable map;
    for (int note = 0; note < 128; ++note) {
        enginetest::setEntry(
            map, 0, note,
            enginetest::Entry{note, 1, 1 + note % 3, 100, note % 4 == 0 ? 0 : note % 30, -1,
                              note % 5 == 0 ? 7 : -1, note});
    }
    relay.publishMap(map);
    ASSERT_TRUE(relay.procStartTimer().empty());
    std::atomic<bool> playing{true};
    std::thread keyboard([&] {
        for (int n = 0; playing.load(); ++n) {
            keys.send({static_cast<uint8_t>(n % 2 ? 0x80 : 0x90),
                       static_cast<uint8_t>((n / 2) % 128), 100});
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 40; ++round) {
        relay.publishMap(map);
        relay.sendToSlot(1 + round % 3, 0x90, 100, 90);
        relay.sendToSlot(1 + round % 3, 0x80, 100, 0);
        if (round % 8 == 3) relay.AllNotesOff();
        if (round % 10 == 9) {
            relay.procStopTimer();
            std::swap(relay.MidiOutDeviceName1, relay.MidiOutDeviceName2);
            ASSERT_TRUE(relay.procStartTimer().empty());
        }
        relay.pollDevices();
        std::this_thread::sleep_for(20ms);
    }
    playing.store(false);
    keyboard.join();
    relay.procStopTimer();
    std::this_thread::sleep_for(200ms);  // the probes read what the last period wrote
    // Every note a synth got was switched off by the time the slots closed. A note-off
    // ends its key on its channel however often the key was struck: on a busy machine
    // the server may drop a keyboard's note-off in an xrun, and the relay then passes
    // the next strike of that key on the same route as a second note-on, which its
    // one note-off at the end still ends.
    for (MidiProbe* synth : {&synthA, &synthB}) {
        std::map<std::pair<int, int>, bool> sounding;
        for (const Bytes& m : synth->received()) {
            if (m.size() != 3) continue;
            const auto key = std::make_pair(m[0] & 0x0F, int{m[1]});
            if ((m[0] & 0xF0) == 0x90 && m[2] > 0) sounding[key] = true;
            if ((m[0] & 0xF0) == 0x80) sounding[key] = false;
        }
        for (const auto& [key, on] : sounding) {
            EXPECT_FALSE(on) << "note " << key.second << " on channel " << key.first + 1;
        }
    }
}

}  // namespace
