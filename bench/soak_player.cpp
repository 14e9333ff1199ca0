// soak_player: a scripted evening played through a device under test (the relay) on
// JACK, for the soak (bench/soak.sh).
//
//   soak_player prepare DIR SECONDS SEED
//       writes DIR/evening.events (`notemap play` lines: "TICK STATUS DATA1 DATA2") and
//       the four maps of its map set, DIR/a.map .. DIR/d.map
//   soak_player play EVENTS DIR [--to PORT] [--from-prefix PREFIX]
//       plays EVENTS through the output port "soak_player:keys", each message at its
//       millisecond on JACK's frame clock, and records what arrives on a second client's
//       ports "soak_player-recv:slot1" .. "slot4" (connected from PREFIX1 .. PREFIX4,
//       e.g. "NoteRelay:out "; with an empty PREFIX the device connects them itself) and
//       "soak_player-recv:direct", connected straight to the keyboard port: a second,
//       direct reader of what the keyboard sent. Writes DIR/slot1.got .. slot4.got
//       ("STATUS DATA1 DATA2" lines, in the order of arrival), DIR/direct.got, and prints
//       "sent=N direct=N xruns=N".
//
// The evening itself is made in bench/soak_evening.cpp.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/soak_evening.h"

namespace {

using soak::Event;

int prepare(const std::string& dir, int seconds, unsigned seed) {
    const soak::Evening evening = soak::makeEvening(seconds, seed);
    if (!soak::writeEvening(evening, dir)) {
        std::fprintf(stderr, "soak_player: cannot write the evening to %s\n", dir.c_str());
        return 2;
    }
    std::printf("%zu events over %d s\n", evening.events.size(), seconds);
    return 0;
}

struct Player {
    // Two clients, so that the graph keyboard -> relay -> slots has no loop back into the
    // client that sends (JACK would carry a loop's data a period later).
    jack_client_t* client = nullptr;    // "soak_player": keys
    jack_client_t* receiver = nullptr;  // "soak_player-recv": slot1-4, direct
    jack_port_t* keys = nullptr;
    std::array<jack_port_t*, 5> ins{};  // slot1..4, direct
    std::vector<Event> events;
    size_t next = 0;
    uint32_t rate = 48000;
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    bool started = false;
    jack_nframes_t startFrame = 0;
    std::atomic<uint32_t> xruns{0};

    struct Arrival {
        uint8_t status, data1, data2;
    };
    std::array<std::vector<Arrival>, 5> got;
    std::array<std::atomic<size_t>, 5> count{};
};

// The receiving client: slot1-4 and direct.
int receive(jack_nframes_t frames, void* arg) {
    auto& p = *static_cast<Player*>(arg);
    for (size_t i = 0; i < p.ins.size(); ++i) {
        void* buffer = jack_port_get_buffer(p.ins[i], frames);
        const uint32_t n = jack_midi_get_event_count(buffer);
        size_t at = p.count[i].load(std::memory_order_relaxed);
        for (uint32_t k = 0; k < n && at < p.got[i].size(); ++k) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, k) != 0 || e.size == 0) continue;
            p.got[i][at++] = {e.buffer[0], e.size > 1 ? e.buffer[1] : uint8_t{0},
                              e.size > 2 ? e.buffer[2] : uint8_t{0}};
        }
        p.count[i].store(at, std::memory_order_release);
    }
    return 0;
}

// The sending client: the keyboard.
int send(jack_nframes_t frames, void* arg) {
    auto& p = *static_cast<Player*>(arg);
    void* out = jack_port_get_buffer(p.keys, frames);
    jack_midi_clear_buffer(out);
    if (!p.go.load(std::memory_order_acquire) || p.done.load(std::memory_order_relaxed)) return 0;
    const jack_nframes_t now = jack_last_frame_time(p.client);
    if (!p.started) {
        p.started = true;
        p.startFrame = now;
    }
    const uint64_t from = now - p.startFrame;
    while (p.next < p.events.size()) {
        const Event& e = p.events[p.next];
        const uint64_t frame = e.ms * p.rate / 1000;
        if (frame >= from + frames) break;
        const jack_nframes_t offset = frame > from ? static_cast<jack_nframes_t>(frame - from) : 0;
        const uint8_t bytes[3] = {e.status, e.data1, e.data2};
        const size_t size = (e.status & 0xF0) == 0xC0 ? 2 : 3;
        jack_midi_event_write(out, offset, bytes, size);
        ++p.next;
    }
    if (p.next == p.events.size()) p.done.store(true, std::memory_order_release);
    return 0;
}

int xrun(void* arg) {
    static_cast<Player*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int play(const std::string& eventsFile, const std::string& dir, const std::string& to,
         const std::string& fromPrefix) {
    Player p;
    if (!soak::readEvents(eventsFile, p.events)) {
        std::fprintf(stderr, "soak_player: cannot read %s\n", eventsFile.c_str());
        return 2;
    }
    for (auto& g : p.got) g.resize(p.events.size() * 4 + 65536);
    p.client = jack_client_open("soak_player", JackNoStartServer, nullptr);
    p.receiver = jack_client_open("soak_player-recv", JackNoStartServer, nullptr);
    if (p.client == nullptr || p.receiver == nullptr) {
        std::fprintf(stderr, "soak_player: no JACK server\n");
        return 2;
    }
    p.rate = jack_get_sample_rate(p.client);
    p.keys = jack_port_register(p.client, "keys", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    const char* names[5] = {"slot1", "slot2", "slot3", "slot4", "direct"};
    for (size_t i = 0; i < 5; ++i) {
        p.ins[i] =
            jack_port_register(p.receiver, names[i], JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(p.client, send, &p);
    jack_set_process_callback(p.receiver, receive, &p);
    jack_set_xrun_callback(p.client, xrun, &p);
    if (jack_activate(p.client) != 0 || jack_activate(p.receiver) != 0) return 2;
    const std::string keys = jack_port_name(p.keys);
    jack_connect(p.client, keys.c_str(), jack_port_name(p.ins[4]));
    // The device under test comes up after us: its ports are tried until all connect
    // (up to 20 s), then a moment for it to hear of its own connections.
    for (int attempt = 0; attempt < 200; ++attempt) {
        bool all = true;
        if (!to.empty() && !jack_port_connected_to(p.keys, to.c_str())) {
            all = jack_connect(p.client, keys.c_str(), to.c_str()) == 0 && all;
        }
        for (int i = 0; i < 4; ++i) {
            jack_port_t* in = p.ins[static_cast<size_t>(i)];
            if (fromPrefix.empty()) {  // the device connects to us
                all = all && jack_port_connected(in) > 0;
                continue;
            }
            const std::string from = fromPrefix + std::to_string(i + 1);
            if (!jack_port_connected_to(in, from.c_str())) {
                all = jack_connect(p.client, from.c_str(), jack_port_name(in)) == 0 && all;
            }
        }
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    p.go.store(true, std::memory_order_release);
    while (!p.done.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // What the relay still has queued (the longest delay is 250 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    jack_deactivate(p.client);
    jack_deactivate(p.receiver);
    for (size_t i = 0; i < 5; ++i) {
        std::ofstream out(dir + "/" + names[i] + ".got", std::ios::binary);
        const size_t n = p.count[i].load(std::memory_order_acquire);
        for (size_t k = 0; k < n; ++k) {
            char text[16];
            const auto& a = p.got[i][k];
            if ((a.status & 0xF0) == 0xC0 || (a.status & 0xF0) == 0xD0) {
                std::snprintf(text, sizeof text, "%02X %02X 00\n", a.status, a.data1);
            } else {
                std::snprintf(text, sizeof text, "%02X %02X %02X\n", a.status, a.data1, a.data2);
            }
            out << text;
        }
    }
    std::printf("sent=%zu direct=%zu xruns=%u\n", p.events.size(),
                p.count[4].load(std::memory_order_acquire), p.xruns.load());
    jack_client_close(p.client);
    jack_client_close(p.receiver);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "prepare") {
        return prepare(args[1], std::atoi(args[2].c_str()),
                       static_cast<unsigned>(std::strtoul(args[3].c_str(), nullptr, 10)));
    }
    if (args.size() >= 3 && args[0] == "play") {
        std::string to, prefix = "NoteRelay:out ";
        for (size_t i = 3; i + 1 < args.size(); i += 2) {
            if (args[i] == "--to") to = args[i + 1];
            if (args[i] == "--from-prefix") prefix = args[i + 1];
        }
        return play(args[1], args[2], to, prefix);
    }
    std::fprintf(stderr,
                 "usage: soak_player prepare DIR SECONDS SEED | play EVENTS DIR [--to PORT] "
                 "[--from-prefix PREFIX]\n");
    return 2;
}
