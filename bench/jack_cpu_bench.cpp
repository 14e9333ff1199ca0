// What `notemap relay` costs in CPU under JACK, against the least a JACK MIDI device can
// cost: jack_thru, which copies every event of its input to its output in the same
// cycle. Three devices under one JACK server (tests/support/jack/with_jack.sh: dummy backend,
// 512 frames at 48 kHz):
//   thru:   jack_thru;
//   relay:  `notemap relay` with an identity map (every note of every channel to itself
//           on slot 1), on the native JACK backend (one client, mapping in the process
//           callback);
//   rtmidi: the same relay on RtMidi's JACK backend (NOTERELAY_MIDI_API=rtmidi-jack: a
//           client per port, the engine on its own threads).
// Idle: all three run, nothing is sent, for --seconds. Loaded: this program's sender
// writes --rate notes a second (a note-on and its note-off, half a note's spacing apart,
// so that every offset of a period gets its share; all 16 channels in turn) into one
// device at a time, the devices taking turns in slices of --slice-ms until each had
// --seconds; its receiver counts what each device passes on, so that a device that
// drops the load is seen.
// The three run side by side and the load goes round in short slices because on a
// machine shared with other work a device measured alone for ten seconds sees another
// machine than the next one: back to back, such runs gave relay/thru ratios of 1.0 and
// 3.1. Side by side, whatever else the machine does falls on all three alike.
// A device's CPU is that of its process, all threads, from /proc/PID/task/*/schedstat
// (nanoseconds; the clock ticks of /proc/PID/stat beside it are 10 ms each). The JACK
// server's CPU over each device's slices is printed too: a client per port costs the
// server's cycle as well. Prints each figure and the ratios relay/thru and relay/rtmidi
// of the same run: a ratio holds on a machine whose speed and load change between runs,
// a bare percentage does not. Asserts nothing.
// Options: --seconds S (10), --slice-ms MS (500), --rate N (notes a second, 1000).
// Google Benchmark's --benchmark_* options are accepted and ignored.

#include <dirent.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"

namespace {

constexpr int kDevices = 3;
constexpr const char* kNames[kDevices] = {"thru", "relay", "rtmidi"};
constexpr const char* kWhat[kDevices] = {"jack_thru (in-cycle copy)",
                                         "notemap relay, native JACK backend",
                                         "notemap relay, NOTERELAY_MIDI_API=rtmidi-jack"};

// CPU of every thread of `pid` so far: nanoseconds from schedstat, clock ticks
// (utime + stime) from stat. Threads that ended are in neither; the devices measured
// here start theirs before the first interval and keep them.
struct Cpu {
    int64_t ns = 0;
    int64_t ticks = 0;
};

Cpu cpuOf(pid_t pid) {
    Cpu cpu;
    if (pid <= 0) return cpu;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (DIR* d = opendir((proc + "/task").c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream sched(proc + "/task/" + e->d_name + "/schedstat");
            int64_t ns = 0;
            if (sched >> ns) cpu.ns += ns;
        }
        closedir(d);
    }
    std::ifstream statFile(proc + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // The command name may hold spaces; the fields after it do not. utime and stime are
    // fields 14 and 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) cpu.ticks += std::atoll(field.c_str());
    }
    return cpu;
}

// Each device has a sender client and a receiver client of its own, as it would alone:
// JACK's clients wake the ones after them in the graph, and a receiver shared by the
// three would put that work on whichever device happened to finish last (side by side,
// jack_thru then showed four times the relay's idle CPU). Two clients rather than one
// per side, so that the graph is sender -> device -> receiver without a loop, as in
// frame_probe.
struct Load;

struct Sender {
    Load* load = nullptr;
    int device = 0;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::atomic<uint64_t> sent{0};
    // The process thread only: frames since its load began and the next message due
    // (even: a note-on, odd: its note-off, which follows even when the turn ends).
    uint64_t frame = 0;
    uint64_t next = 0;
};

struct Receiver {
    Load* load = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::atomic<uint64_t> received{0};
};

struct Load {
    uint32_t rate = 48000;
    uint32_t notesPerSecond = 1000;
    // The device whose turn it is; -1 for none.
    std::atomic<int> target{-1};
    std::array<Sender, kDevices> senders;
    std::array<Receiver, kDevices> receivers;
    std::atomic<uint64_t> writeFailures{0};
    std::atomic<uint64_t> xruns{0};

    std::string sendPort(int d) const { return std::string("cpu-send-") + kNames[d] + ":out"; }
    std::string receivePort(int d) const { return std::string("cpu-recv-") + kNames[d] + ":in"; }
};

// Message k is due at frame k * rate / (2 * notesPerSecond) of the sender's load.
int sendProcess(jack_nframes_t frames, void* arg) {
    Sender& sender = *static_cast<Sender*>(arg);
    Load& load = *sender.load;
    void* buffer = jack_port_get_buffer(sender.port, frames);
    jack_midi_clear_buffer(buffer);
    const uint64_t twice = 2ull * load.notesPerSecond;
    uint64_t written = 0;
    bool loaded = true;
    for (;;) {
        const uint64_t due = sender.next * load.rate / twice;
        if (due >= sender.frame + frames) break;
        if (sender.next % 2 == 0 && load.target.load(std::memory_order_acquire) != sender.device) {
            loaded = false;
            break;
        }
        const uint64_t note = sender.next / 2;
        const uint8_t channel = static_cast<uint8_t>(note % 16);
        const uint8_t key = static_cast<uint8_t>((note / 16) % 128);
        const uint8_t on[3] = {static_cast<uint8_t>(0x90 | channel), key, 100};
        const uint8_t off[3] = {static_cast<uint8_t>(0x80 | channel), key, 0};
        if (jack_midi_event_write(buffer, static_cast<jack_nframes_t>(due - sender.frame),
                                  sender.next % 2 == 0 ? on : off, 3) == 0) {
            ++written;
        } else {
            load.writeFailures.fetch_add(1, std::memory_order_relaxed);
        }
        ++sender.next;
    }
    if (loaded) {
        sender.frame += frames;
    } else {
        // Not its turn: the load starts afresh, at the first frame of a period.
        sender.frame = 0;
        sender.next = 0;
    }
    sender.sent.fetch_add(written, std::memory_order_relaxed);
    return 0;
}

int receiveProcess(jack_nframes_t frames, void* arg) {
    Receiver& receiver = *static_cast<Receiver*>(arg);
    void* buffer = jack_port_get_buffer(receiver.port, frames);
    receiver.received.fetch_add(jack_midi_get_event_count(buffer), std::memory_order_relaxed);
    return 0;
}

int onXrun(void* arg) {
    static_cast<Load*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

bool openLoad(Load& load) {
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
    for (int d = 0; d < kDevices; ++d) {
        Sender& s = load.senders[d];
        Receiver& r = load.receivers[d];
        s.load = r.load = &load;
        s.device = d;
        s.client =
            jack_client_open((std::string("cpu-send-") + kNames[d]).c_str(), options, nullptr);
        r.client =
            jack_client_open((std::string("cpu-recv-") + kNames[d]).c_str(), options, nullptr);
        if (s.client == nullptr || r.client == nullptr) return false;
        s.port = jack_port_register(s.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        r.port = jack_port_register(r.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (s.port == nullptr || r.port == nullptr) return false;
        jack_set_process_callback(s.client, sendProcess, &s);
        jack_set_process_callback(r.client, receiveProcess, &r);
        if (d == 0) {
            load.rate = jack_get_sample_rate(s.client);
            jack_set_xrun_callback(s.client, onXrun, &load);
        }
        if (jack_activate(s.client) != 0 || jack_activate(r.client) != 0) return false;
    }
    return true;
}

void closeLoad(Load& load) {
    for (int d = 0; d < kDevices; ++d) {
        for (jack_client_t* c : {load.senders[d].client, load.receivers[d].client}) {
            if (c != nullptr) {
                jack_deactivate(c);
                jack_client_close(c);
            }
        }
    }
}

// Up to 10 s for `check` to hold.
template <typename Check>
bool waitFor(Check check) {
    for (int i = 0; i < 100; ++i) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return check();
}

// SIGTERM, then up to 10 s for it to end before SIGKILL: a device stuck in libjack's
// clean-up must not hold the run.
void stopBounded(bench::Child& c) {
    if (c.pid > 0) {
        kill(c.pid, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(c.pid, &status, WNOHANG) == c.pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            std::fprintf(stderr, "jack_cpu_bench: %d did not end within 10 s; killed\n", c.pid);
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
        }
    }
    if (c.in >= 0) close(c.in);
    if (c.out >= 0) close(c.out);
    c = {};
}

// Starts device `d` and sees its ports joined to the sender's and the receiver's port of
// its own. The relays connect their ports to the devices they were given (and take
// whatever client names are free: the two relays run side by side); jack_thru is
// connected here.
bool startDevice(int d, Load& load, const std::string& map, bench::Child& device) {
    const std::string from = load.sendPort(d);
    const std::string to = load.receivePort(d);
    jack_client_t* const client = load.senders[d].client;
    if (d == 0) {
        device = bench::spawn({NR_JACK_THRU, "--client", "cpu-thru"}, false, false, "/dev/null");
        if (!waitFor([&] {
                return jack_port_by_name(client, "cpu-thru:in") != nullptr &&
                       jack_port_by_name(client, "cpu-thru:out") != nullptr;
            })) {
            return false;
        }
        jack_connect(client, from.c_str(), "cpu-thru:in");
        jack_connect(client, "cpu-thru:out", to.c_str());
    } else {
        // The environment picks the backend; the native one is the default, so the
        // variable is removed rather than trusted to be unset.
        std::vector<std::string> args = {"/usr/bin/env"};
        if (d == 1) {
            args.insert(args.end(), {"-u", "NOTERELAY_MIDI_API"});
        } else {
            args.push_back("NOTERELAY_MIDI_API=rtmidi-jack");
        }
        args.insert(args.end(), {NR_NOTEMAP, "relay", map, "--in", from, "--out", to});
        device = bench::spawn(args, false, true, "/dev/null");
        if (bench::readLine(device).rfind("relaying", 0) != 0) return false;
    }
    return waitFor([&] {
        return jack_port_connected(load.senders[d].port) > 0 &&
               jack_port_connected(load.receivers[d].port) > 0;
    });
}

// Every note of every channel (sections Chan0..Chan15) to itself on its own channel,
// slot 1, 100 %, at once, no program or controller.
bool writeIdentityMap(const std::string& path) {
    std::ofstream file(path);
    file << "; Every note of every channel to itself, slot 1, 100 %, at once.\r\n";
    for (int chan = 0; chan < 16; ++chan) {
        for (int col = 1; col <= 8; ++col) {
            file << "[Col " << col << ", Chan" << chan << "]\r\n";
            for (int note = 0; note < 128; ++note) {
                // To, Chan, Port, Vel%, +MS, Patch, Ctrl#, CtrVal.
                const int values[] = {note, chan + 1, 1, 100, 0, -1, -1, 0};
                file << note << "=" << values[col - 1] << "\r\n";
            }
        }
    }
    return static_cast<bool>(file);
}

struct Figures {
    int64_t idleNs = 0, loadedNs = 0, idleTicks = 0, loadedTicks = 0;
    int64_t serverLoadedNs = 0;
    double loadedSeconds = 0;
    uint64_t sent = 0, received = 0, xruns = 0;
};

double percent(int64_t ns, double seconds) {
    return seconds > 0 ? 100.0 * static_cast<double>(ns) / (seconds * 1e9) : 0.0;
}

double ratio(int64_t a, int64_t b) {
    return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
}

// Runs under with_jack.sh.
int measure(double seconds, int sliceMs, uint32_t notesPerSecond) {
    char dir[] = "/tmp/jack_cpu_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string map = std::string(dir) + "/identity.map";
    Load load;
    load.notesPerSecond = notesPerSecond;
    std::array<bench::Child, kDevices> devices;
    bool ready = writeIdentityMap(map) && openLoad(load);
    for (int d = 0; d < kDevices && ready; ++d) {
        ready = startDevice(d, load, map, devices[d]);
        if (!ready) std::printf("  not measured: %s did not start or connect\n", kWhat[d]);
    }
    auto finish = [&](int code) {
        load.target.store(-1);
        for (bench::Child& c : devices) stopBounded(c);
        closeLoad(load);
        std::remove(map.c_str());
        rmdir(dir);
        return code;
    };
    if (!ready) return finish(1);

    const char* serverPid = std::getenv("JACK_SERVER_PID");
    const pid_t server = serverPid != nullptr ? std::atoi(serverPid) : -1;
    using Clock = std::chrono::steady_clock;
    std::array<Figures, kDevices> figures;

    // A second to settle: start-up work (opening, connecting, the first periods) is no
    // part of what an idle device costs.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::array<Cpu, kDevices> before, after;
    for (int d = 0; d < kDevices; ++d) before[d] = cpuOf(devices[d].pid);
    const Cpu server0 = cpuOf(server);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (int d = 0; d < kDevices; ++d) after[d] = cpuOf(devices[d].pid);
    const Cpu server1 = cpuOf(server);
    const double idleSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int d = 0; d < kDevices; ++d) {
        figures[d].idleNs = after[d].ns - before[d].ns;
        figures[d].idleTicks = after[d].ticks - before[d].ticks;
    }

    // Loaded, in turns. The first notes' work (queues growing, the map's pages) falls in
    // a first turn that is not counted.
    const auto slice = std::chrono::milliseconds(sliceMs);
    for (int d = 0; d < kDevices; ++d) {
        load.target.store(d, std::memory_order_release);
        std::this_thread::sleep_for(slice);
    }
    const uint64_t xruns0 = load.xruns.load();
    while (figures[kDevices - 1].loadedSeconds < seconds) {
        for (int d = 0; d < kDevices; ++d) {
            const uint64_t xrunsBefore = load.xruns.load();
            load.target.store(d, std::memory_order_release);
            const Cpu c0 = cpuOf(devices[d].pid), s0 = cpuOf(server);
            const auto start = Clock::now();
            std::this_thread::sleep_for(slice);
            const Cpu c1 = cpuOf(devices[d].pid), s1 = cpuOf(server);
            Figures& f = figures[d];
            f.loadedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            f.loadedNs += c1.ns - c0.ns;
            f.loadedTicks += c1.ticks - c0.ticks;
            f.serverLoadedNs += s1.ns - s0.ns;
            f.xruns += load.xruns.load() - xrunsBefore;
        }
    }
    load.target.store(-1, std::memory_order_release);
    // What is still under way arrives within a few periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int d = 0; d < kDevices; ++d) {
        figures[d].sent = load.senders[d].sent.load();
        figures[d].received = load.receivers[d].received.load();
    }
    const uint64_t xruns = load.xruns.load() - xruns0;
    const uint64_t writeFailures = load.writeFailures.load();
    finish(0);

    std::printf("  %-7s %-46s %8s %8s %10s %12s %12s  %s\n", "device", "", "idle %", "loaded %",
                "idle ticks", "loaded ticks", "server load", "passed on; xruns in its turns");
    for (int d = 0; d < kDevices; ++d) {
        const Figures& f = figures[d];
        std::printf(
            "  %-7s %-46s %8.3f %8.3f %10lld %12lld %11.3f%%  %llu of %llu sent; %llu\n", kNames[d],
            kWhat[d], percent(f.idleNs, idleSeconds), percent(f.loadedNs, f.loadedSeconds),
            static_cast<long long>(f.idleTicks), static_cast<long long>(f.loadedTicks),
            percent(f.serverLoadedNs, f.loadedSeconds), static_cast<unsigned long long>(f.received),
            static_cast<unsigned long long>(f.sent), static_cast<unsigned long long>(f.xruns));
    }
    // Idle and loaded in the same units: CPU a second, so the ratios compare like with like
    // even where the turns did not last exactly as long.
    auto idlePerSecond = [&](int d) {
        return static_cast<int64_t>(static_cast<double>(figures[d].idleNs) / idleSeconds);
    };
    auto loadedPerSecond = [&](int d) {
        return static_cast<int64_t>(static_cast<double>(figures[d].loadedNs) /
                                    std::max(1e-9, figures[d].loadedSeconds));
    };
    std::printf("  relay / thru:   idle %.2f, loaded %.2f (goal: loaded within 1.5)\n",
                ratio(idlePerSecond(1), idlePerSecond(0)),
                ratio(loadedPerSecond(1), loadedPerSecond(0)));
    std::printf("  relay / rtmidi: idle %.2f, loaded %.2f\n",
                ratio(idlePerSecond(1), idlePerSecond(2)),
                ratio(loadedPerSecond(1), loadedPerSecond(2)));
    // What a message costs beyond the device's idle work, in its own process (where the
    // mapping runs): the extra CPU a second over the messages sent a second.
    std::printf("  loaded - idle, per message:");
    for (int d = 0; d < kDevices; ++d) {
        std::printf(" %s %.2f us", kNames[d],
                    static_cast<double>(loadedPerSecond(d) - idlePerSecond(d)) /
                        (2.0 * notesPerSecond) / 1000);
    }
    std::printf("\n");
    std::printf(
        "  (%% of one core; idle: all three side by side for %.1f s, server %.3f %%; loaded: "
        "%.1f s each, in turns of %d ms; ticks are 1/%ld s; %llu xruns while loaded, %llu "
        "events did not fit a period)\n",
        idleSeconds, percent(server1.ns - server0.ns, idleSeconds), figures[0].loadedSeconds,
        sliceMs, sysconf(_SC_CLK_TCK), static_cast<unsigned long long>(xruns),
        static_cast<unsigned long long>(writeFailures));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int sliceMs = 500;
    uint32_t rate = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--slice-ms" && i + 1 < argc) {
            sliceMs = std::max(50, std::atoi(argv[++i]));
        } else if (a == "--rate" && i + 1 < argc) {
            rate = static_cast<uint32_t>(std::max(1, std::min(10000, std::atoi(argv[++i]))));
        } else if (a.rfind("--benchmark", 0) != 0) {
            std::fprintf(stderr,
                         "usage: jack_cpu_bench [--seconds S] [--slice-ms MS] [--rate N]\n");
            return 2;
        }
    }
    // with_jack.sh names its server's PID: then this is the run under it.
    if (std::getenv("JACK_SERVER_PID") != nullptr) return measure(seconds, sliceMs, rate);
    std::printf(
        "CPU of JACK MIDI devices under one JACK server (dummy, 512 frames at 48 kHz): idle, "
        "then %u notes/s (note-on + note-off) at spread frame offsets, identity map; %.0f s "
        "each\n",
        rate, seconds);
    std::fflush(stdout);
    std::vector<std::string> args = {NR_WITH_JACK, bench::selfPath()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    bench::Child child = bench::spawn(args, false, false);
    return bench::wait(child);
}
