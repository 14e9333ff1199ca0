// burst_probe: overload through a device under test (the relay). Sends bursts of
// controller changes and notes, each burst in one JACK period, and counts what comes back.
//
//   burst_probe --to PORT --from PORT [--bursts B] [--controllers C] [--notes N]
//               [--gap-periods K] [--settle MS] [--timeout S]
//
// Two clients, "burst_probe-send" (MIDI output "out") and "burst_probe-recv" (MIDI input
// "in"), so the graph runs send -> device -> recv within each cycle. Burst b sends, in
// one period, N/2 note-ons on channel 1 (notes 16.., velocity 1 + b % 127), then C
// controller changes on channel 1, then the other N/2 note-ons, each a controller and value pair of
// its own over the whole run (controller 1 + i / 128 % 60, value i % 128, i counting all of them,
// so no two are alike); one period later the N note-offs. Bursts are K periods apart (default 4).
//
// stdout, at the end, one line:
//   sent_controllers=S sent_notes=N received=R controllers=RC duplicates=D
//   note_ons=ON note_offs=OFF unbalanced=U
// where duplicates counts arrivals identical to an earlier one of the same burst
// (status, data 1 and data 2) and unbalanced the channel and note pairs whose note-ons
// and note-offs that arrived do not pair up. Exit 0 once it has run; 2 on bad arguments or
// when the clients cannot be made.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

struct Arrival {
    uint8_t status, data1, data2;
};

struct Probe {
    jack_client_t* sendClient = nullptr;
    jack_client_t* recvClient = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    uint32_t bursts = 20;
    uint32_t controllers = 200;
    uint32_t notes = 40;
    uint32_t gap = 4;

    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> sentControllers{0};
    std::atomic<uint64_t> sentNotes{0};
    uint64_t cycle = 0;
    uint32_t burst = 0;
    uint32_t nextController = 0;

    // Receiver: filled by its process thread, read once it has stopped.
    std::vector<Arrival> arrivals;
    std::atomic<size_t> arrived{0};
};

int sendProcess(jack_nframes_t frames, void* arg) {
    auto& p = *static_cast<Probe*>(arg);
    void* buffer = jack_port_get_buffer(p.out, frames);
    jack_midi_clear_buffer(buffer);
    if (!p.go.load(std::memory_order_acquire) || p.done.load(std::memory_order_relaxed)) return 0;
    const uint64_t phase = p.cycle++ % p.gap;
    const auto put = [&](uint8_t status, uint8_t data1, uint8_t data2) {
        const jack_midi_data_t bytes[3] = {status, data1, data2};
        return jack_midi_event_write(buffer, 0, bytes, 3) == 0;
    };
    if (phase == 0 && p.burst < p.bursts) {
        // Half the notes before the controllers, half after them (where the relay's
        // output is full): note-ons that go and note-ons that are refused.
        const auto notes = [&](uint32_t from, uint32_t to) {
            for (uint32_t n = from; n < to; ++n) {
                if (put(0x90, static_cast<uint8_t>(16 + n),
                        static_cast<uint8_t>(1 + p.burst % 127))) {
                    p.sentNotes.fetch_add(1, std::memory_order_relaxed);
                }
            }
        };
        notes(0, p.notes / 2);
        for (uint32_t c = 0; c < p.controllers; ++c, ++p.nextController) {
            const uint32_t i = p.nextController;
            if (put(0xB0, static_cast<uint8_t>(1 + i / 128 % 60), static_cast<uint8_t>(i % 128))) {
                p.sentControllers.fetch_add(1, std::memory_order_relaxed);
            }
        }
        notes(p.notes / 2, p.notes);
    } else if (phase == 1 && p.burst < p.bursts) {
        for (uint32_t n = 0; n < p.notes; ++n) put(0x80, static_cast<uint8_t>(16 + n), 0);
        if (++p.burst == p.bursts) p.done.store(true, std::memory_order_release);
    }
    return 0;
}

int recvProcess(jack_nframes_t frames, void* arg) {
    auto& p = *static_cast<Probe*>(arg);
    void* buffer = jack_port_get_buffer(p.in, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    size_t at = p.arrived.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count && at < p.arrivals.size(); ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0) continue;
        p.arrivals[at++] = Arrival{e.buffer[0], e.size > 1 ? e.buffer[1] : uint8_t{0},
                                   e.size > 2 ? e.buffer[2] : uint8_t{0}};
    }
    p.arrived.store(at, std::memory_order_release);
    return 0;
}

bool connected(jack_port_t* port) {
    return jack_port_connected(port) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Probe p;
    std::string to, from;
    int settleMs = 1500;
    double timeout = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        const auto number = [&] {
            return static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        };
        if (option == "--to") {
            to = value;
        } else if (option == "--from") {
            from = value;
        } else if (option == "--bursts") {
            p.bursts = number();
        } else if (option == "--controllers") {
            p.controllers = number();
        } else if (option == "--notes") {
            p.notes = number();
        } else if (option == "--gap-periods") {
            p.gap = number();
        } else if (option == "--settle") {
            settleMs = static_cast<int>(number());
        } else if (option == "--timeout") {
            timeout = std::strtod(value.c_str(), nullptr);
        } else {
            std::fprintf(stderr, "burst_probe: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (p.gap < 2 || p.notes > 100) {
        std::fprintf(stderr, "burst_probe: --gap-periods needs 2 or more, --notes at most 100\n");
        return 2;
    }
    p.arrivals.resize(static_cast<size_t>(p.bursts) * (p.controllers * 16 + p.notes * 2) + 4096);
    p.sendClient = jack_client_open("burst_probe-send", JackNoStartServer, nullptr);
    p.recvClient = jack_client_open("burst_probe-recv", JackNoStartServer, nullptr);
    if (p.sendClient == nullptr || p.recvClient == nullptr) {
        std::fprintf(stderr, "burst_probe: no JACK server\n");
        return 2;
    }
    p.out = jack_port_register(p.sendClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    p.in = jack_port_register(p.recvClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(p.sendClient, sendProcess, &p);
    jack_set_process_callback(p.recvClient, recvProcess, &p);
    if (p.out == nullptr || p.in == nullptr || jack_activate(p.sendClient) != 0 ||
        jack_activate(p.recvClient) != 0) {
        std::fprintf(stderr, "burst_probe: cannot make the ports\n");
        return 2;
    }
    std::fprintf(stderr, "ready\n");
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(timeout * 1000));
    // The device under test may come up after us: its ports are tried until they connect.
    while (!(connected(p.out) && connected(p.in))) {
        if (!to.empty() && !connected(p.out)) {
            jack_connect(p.sendClient, jack_port_name(p.out), to.c_str());
        }
        if (!from.empty() && !connected(p.in)) {
            jack_connect(p.recvClient, from.c_str(), jack_port_name(p.in));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "burst_probe: not connected\n");
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A few periods with the connections in place before the first burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.go.store(true, std::memory_order_release);
    while (!p.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    jack_deactivate(p.sendClient);
    jack_deactivate(p.recvClient);

    const size_t count = p.arrived.load(std::memory_order_acquire);
    uint64_t controllers = 0, duplicates = 0, ons = 0, offs = 0;
    std::set<std::tuple<uint8_t, uint8_t, uint8_t>> seen;
    std::map<std::pair<int, int>, long> balance;
    for (size_t i = 0; i < count; ++i) {
        const Arrival& a = p.arrivals[i];
        const uint8_t kind = a.status & 0xF0;
        if (kind == 0xB0) {
            ++controllers;
            if (!seen.insert({a.status, a.data1, a.data2}).second) ++duplicates;
        } else if (kind == 0x90 && a.data2 > 0) {
            ++ons;
            ++balance[{a.status & 0x0F, a.data1}];
        } else if (kind == 0x80 || kind == 0x90) {
            ++offs;
            --balance[{a.status & 0x0F, a.data1}];
        }
    }
    uint64_t unbalanced = 0;
    for (const auto& entry : balance) unbalanced += entry.second != 0;
    std::printf(
        "sent_controllers=%llu sent_notes=%llu received=%zu controllers=%llu duplicates=%llu "
        "note_ons=%llu note_offs=%llu unbalanced=%llu\n",
        static_cast<unsigned long long>(p.sentControllers.load()),
        static_cast<unsigned long long>(p.sentNotes.load()), count,
        static_cast<unsigned long long>(controllers), static_cast<unsigned long long>(duplicates),
        static_cast<unsigned long long>(ons), static_cast<unsigned long long>(offs),
        static_cast<unsigned long long>(unbalanced));
    jack_client_close(p.sendClient);
    jack_client_close(p.recvClient);
    return 0;
}
