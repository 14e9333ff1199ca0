// What `notemap relay` costs in CPU under JACK, against the least a JACK MIDI device can
// cost: jack_thru, which copies every event of its input to its output in the same
// cycle. Under one JACK server (tests/jack/with_jack.sh: dummy backend, 512 frames at
// 48 kHz) three devices take turns, each for --seconds idle and then --seconds loaded:
//   thru:   jack_thru;
//   relay:  `notemap relay` with an identity map (every note of every channel to itself
//           on slot 1), on the native JACK backend (one client, mapping in the process
//           callback);
//   rtmidi: the same relay on RtMidi's JACK backend (NOTERELAY_MIDI_API=rtmidi-jack: a
//           client per port, the engine on its own threads).
// Loaded: this program's sender client writes --rate notes a second (a note-on and its
// note-off, half a note's spacing apart) into the device's input, spread evenly over
// the frames of each period, on all 16 channels in turn; its receiver client counts
// what the device passes on, so that a device that drops the load is seen.
// The CPU of the device's process (all its threads) over each interval comes from
// /proc/PID/task/*/schedstat (nanoseconds; clock ticks of /proc/PID/stat beside it,
// coarse at 10 ms); the JACK server's too, since a client per port also costs the
// server's cycle. Prints each figure and the ratios relay/thru and relay/rtmidi of the
// same run: a ratio holds on a machine whose speed and load change between runs, a
// bare percentage does not. Asserts nothing.
// Options: --seconds S (each interval, 10), --rate N (notes a second, 1000), --rounds R
// (all three devices R times in turn, figures summed, 1).
// Google Benchmark's --benchmark_* options are accepted and ignored.

#include <dirent.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // fields 14 and 15, the 12th and 13th after the name.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) cpu.ticks += std::atoll(field.c_str());
    }
    return cpu;
}

// The sender and the receiver: two clients rather than one, so that the graph is
// sender -> device -> receiver without a loop, as in frame_probe.
struct Load {
    jack_client_t* sender = nullptr;
    jack_client_t* receiver = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    uint32_t rate = 48000;
    uint32_t notesPerSecond = 1000;

    std::atomic<bool> sending{false};
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> writeFailures{0};
    std::atomic<uint64_t> xruns{0};

    // The sender's process thread only: frames since the first loaded period, and the
    // next message due (even: a note-on, odd: its note-off).
    uint64_t frame = 0;
    uint64_t next = 0;
};

// Message k is due at frame k * rate / (2 * notesPerSecond) of the loaded run: notes
// spaced evenly, each note-off halfway to the next note-on, so that every offset of a
// period gets its share.
int sendProcess(jack_nframes_t frames, void* arg) {
    Load& load = *static_cast<Load*>(arg);
    void* buffer = jack_port_get_buffer(load.out, frames);
    jack_midi_clear_buffer(buffer);
    if (!load.sending.load(std::memory_order_acquire)) {
        load.frame = 0;
        load.next = 0;
        return 0;
    }
    const uint64_t twice = 2ull * load.notesPerSecond;
    uint64_t written = 0;
    for (;;) {
        const uint64_t due = load.next * load.rate / twice;
        if (due >= load.frame + frames) break;
        const uint64_t note = load.next / 2;
        const uint8_t channel = static_cast<uint8_t>(note % 16);
        const uint8_t key = static_cast<uint8_t>((note / 16) % 128);
        const uint8_t on[3] = {static_cast<uint8_t>(0x90 | channel), key, 100};
        const uint8_t off[3] = {static_cast<uint8_t>(0x80 | channel), key, 0};
        const uint8_t* message = load.next % 2 == 0 ? on : off;
        if (jack_midi_event_write(buffer, static_cast<jack_nframes_t>(due - load.frame), message,
                                  3) == 0) {
            ++written;
        } else {
            load.writeFailures.fetch_add(1, std::memory_order_relaxed);
        }
        ++load.next;
    }
    load.frame += frames;
    load.sent.fetch_add(written, std::memory_order_relaxed);
    return 0;
}

int receiveProcess(jack_nframes_t frames, void* arg) {
    Load& load = *static_cast<Load*>(arg);
    void* buffer = jack_port_get_buffer(load.in, frames);
    load.received.fetch_add(jack_midi_get_event_count(buffer), std::memory_order_relaxed);
    return 0;
}

int onXrun(void* arg) {
    static_cast<Load*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

bool openLoad(Load& load) {
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
    load.sender = jack_client_open("cpu-send", options, nullptr);
    load.receiver = jack_client_open("cpu-recv", options, nullptr);
    if (load.sender == nullptr || load.receiver == nullptr) return false;
    load.out = jack_port_register(load.sender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    load.in = jack_port_register(load.receiver, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (load.out == nullptr || load.in == nullptr) return false;
    load.rate = jack_get_sample_rate(load.sender);
    jack_set_process_callback(load.sender, sendProcess, &load);
    jack_set_process_callback(load.receiver, receiveProcess, &load);
    jack_set_xrun_callback(load.sender, onXrun, &load);
    return jack_activate(load.sender) == 0 && jack_activate(load.receiver) == 0;
}

void closeLoad(Load& load) {
    for (jack_client_t* c : {load.sender, load.receiver}) {
        if (c != nullptr) {
            jack_deactivate(c);
            jack_client_close(c);
        }
    }
}

// The first of `names` that JACK lists as a port; empty when none is, after up to 10 s.
std::string waitForPort(jack_client_t* client, const std::vector<std::string>& names) {
    for (int i = 0; i < 100; ++i) {
        for (const std::string& name : names) {
            if (jack_port_by_name(client, name.c_str()) != nullptr) return name;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// Connects the two unless they are: the relay connects its own ports to the devices it
// was given, jack_thru connects nothing.
void ensureConnected(jack_client_t* client, const std::string& from, const std::string& to) {
    jack_port_t* port = jack_port_by_name(client, from.c_str());
    if (port != nullptr && jack_port_connected_to(port, to.c_str())) return;
    if (jack_connect(client, from.c_str(), to.c_str()) != 0) {
        std::fprintf(stderr, "jack_cpu_bench: cannot connect %s to %s\n", from.c_str(), to.c_str());
    }
}

// SIGTERM, then up to 10 s for it to end before SIGKILL: a device stuck in libjack's
// clean-up must not hold the run. Its exit code, or -1 when a signal ended it.
int stopBounded(bench::Child& c) {
    int status = 0;
    if (c.pid > 0) {
        kill(c.pid, SIGTERM);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Figures {
    double seconds = 0;
    int64_t idleNs = 0, loadedNs = 0, idleTicks = 0, loadedTicks = 0;
    int64_t serverIdleNs = 0, serverLoadedNs = 0;
    uint64_t sent = 0, received = 0, xruns = 0;
    bool measured = false;
};

struct Device {
    const char* name;
    const char* what;
    Figures figures;
};

double percent(int64_t ns, double seconds) {
    return seconds > 0 ? 100.0 * static_cast<double>(ns) / (seconds * 1e9) : 0.0;
}

// One device: started, connected, idle for `seconds`, loaded for `seconds`, stopped.
bool measureDevice(int which, Load& load, const std::string& map, double seconds,
                   Figures& figures) {
    bench::Child device;
    std::string in, out;
    if (which == 0) {
        device = bench::spawn({NR_JACK_THRU, "--client", "cpu-thru"}, false, false, "/dev/null");
        in = waitForPort(load.sender, {"cpu-thru:in"});
        out = waitForPort(load.sender, {"cpu-thru:out"});
    } else {
        // The environment picks the backend; the native one is the default, so the
        // variable is removed rather than trusted to be unset.
        std::vector<std::string> args = {"/usr/bin/env"};
        if (which == 1) {
            args.insert(args.end(), {"-u", "NOTERELAY_MIDI_API"});
        } else {
            args.push_back("NOTERELAY_MIDI_API=rtmidi-jack");
        }
        args.insert(args.end(),
                    {NR_NOTEMAP, "relay", map, "--in", "cpu-send:out", "--out", "cpu-recv:in"});
        device = bench::spawn(args, false, true, "/dev/null");
        if (bench::readLine(device).rfind("relaying", 0) == 0) {
            in = waitForPort(load.sender, {"NoteRelay:in", "NoteRelay In:in"});
            out = waitForPort(load.sender, {"NoteRelay:out 1", "NoteRelay Out 1:out"});
        }
    }
    if (device.pid <= 0 || in.empty() || out.empty()) {
        stopBounded(device);
        return false;
    }
    ensureConnected(load.sender, "cpu-send:out", in);
    ensureConnected(load.sender, out, "cpu-recv:in");

    const char* serverPid = std::getenv("JACK_SERVER_PID");
    const pid_t server = serverPid != nullptr ? std::atoi(serverPid) : -1;
    const auto interval = std::chrono::duration<double>(seconds);
    // A second to settle: start-up work (opening, connecting, first periods) is no part
    // of what an idle device costs.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t xruns0 = load.xruns.load();
    Cpu c0 = cpuOf(device.pid), s0 = cpuOf(server);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(interval);
    Cpu c1 = cpuOf(device.pid), s1 = cpuOf(server);
    auto t1 = std::chrono::steady_clock::now();
    const double idleSeconds = std::chrono::duration<double>(t1 - t0).count();

    // Loaded: half a second of load before the interval, so that the first notes' work
    // (queues growing, the map's pages) stays out of it; the counts cover it all.
    const uint64_t sent0 = load.sent.load(), received0 = load.received.load();
    load.sending.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Cpu c2 = cpuOf(device.pid), s2 = cpuOf(server);
    auto t2 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(interval);
    Cpu c3 = cpuOf(device.pid), s3 = cpuOf(server);
    auto t3 = std::chrono::steady_clock::now();
    load.sending.store(false, std::memory_order_release);
    // What is still under way arrives within a few periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double loadedSeconds = std::chrono::duration<double>(t3 - t2).count();

    figures.seconds += (idleSeconds + loadedSeconds) / 2;
    figures.idleNs += c1.ns - c0.ns;
    figures.idleTicks += c1.ticks - c0.ticks;
    figures.serverIdleNs += s1.ns - s0.ns;
    figures.loadedNs += c3.ns - c2.ns;
    figures.loadedTicks += c3.ticks - c2.ticks;
    figures.serverLoadedNs += s3.ns - s2.ns;
    figures.sent += load.sent.load() - sent0;
    figures.received += load.received.load() - received0;
    figures.xruns += load.xruns.load() - xruns0;
    figures.measured = true;
    stopBounded(device);
    // The next device's ports may take the same names: the old ones must be gone.
    for (int i = 0; i < 50 && jack_port_by_name(load.sender, in.c_str()) != nullptr; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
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

// Runs under with_jack.sh.
int measure(double seconds, uint32_t notesPerSecond, int rounds) {
    char dir[] = "/tmp/jack_cpu_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string map = std::string(dir) + "/identity.map";
    Load load;
    load.notesPerSecond = notesPerSecond;
    if (!writeIdentityMap(map) || !openLoad(load)) {
        std::printf("  not measured: the map or the sender and receiver clients failed\n");
        closeLoad(load);
        std::remove(map.c_str());
        rmdir(dir);
        return 1;
    }
    Device devices[] = {
        {"thru", "jack_thru (in-cycle copy)", {}},
        {"relay", "notemap relay, native JACK backend", {}},
        {"rtmidi", "notemap relay, NOTERELAY_MIDI_API=rtmidi-jack", {}},
    };
    int failed = 0;
    // Rounds take the devices in turn, so that a change in the machine's load falls on
    // all three rather than on one.
    for (int round = 0; round < rounds; ++round) {
        for (int which = 0; which < 3; ++which) {
            if (!measureDevice(which, load, map, seconds, devices[which].figures)) {
                std::printf("  %s: not measured (it did not start or its ports did not come)\n",
                            devices[which].name);
                ++failed;
            }
        }
    }
    closeLoad(load);
    std::remove(map.c_str());
    rmdir(dir);

    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::printf("  %-7s %-46s %9s %9s %12s %12s %11s %11s  %s\n", "device", "", "idle %",
                "loaded %", "idle ticks", "loaded ticks", "server idle", "server load",
                "passed on");
    for (const Device& d : devices) {
        const Figures& f = d.figures;
        if (!f.measured) continue;
        std::printf(
            "  %-7s %-46s %9.3f %9.3f %12lld %12lld %10.3f%% %10.3f%%  %llu of %llu sent, "
            "%llu xruns\n",
            d.name, d.what, percent(f.idleNs, f.seconds), percent(f.loadedNs, f.seconds),
            static_cast<long long>(f.idleTicks), static_cast<long long>(f.loadedTicks),
            percent(f.serverIdleNs, f.seconds), percent(f.serverLoadedNs, f.seconds),
            static_cast<unsigned long long>(f.received), static_cast<unsigned long long>(f.sent),
            static_cast<unsigned long long>(f.xruns));
    }
    auto ratio = [](int64_t a, int64_t b) { return b > 0 ? double(a) / double(b) : 0.0; };
    const Figures& thru = devices[0].figures;
    const Figures& relay = devices[1].figures;
    const Figures& rtmidi = devices[2].figures;
    if (thru.measured && relay.measured && rtmidi.measured) {
        std::printf(
            "  relay / thru:   idle %.2f, loaded %.2f (goal loaded <= 1.5); with the server's "
            "share: idle %.2f, loaded %.2f\n",
            ratio(relay.idleNs, thru.idleNs), ratio(relay.loadedNs, thru.loadedNs),
            ratio(relay.idleNs + relay.serverIdleNs, thru.idleNs + thru.serverIdleNs),
            ratio(relay.loadedNs + relay.serverLoadedNs, thru.loadedNs + thru.serverLoadedNs));
        std::printf(
            "  relay / rtmidi: idle %.2f, loaded %.2f; with the server's share: idle %.2f, "
            "loaded %.2f\n",
            ratio(relay.idleNs, rtmidi.idleNs), ratio(relay.loadedNs, rtmidi.loadedNs),
            ratio(relay.idleNs + relay.serverIdleNs, rtmidi.idleNs + rtmidi.serverIdleNs),
            ratio(relay.loadedNs + relay.serverLoadedNs, rtmidi.loadedNs + rtmidi.serverLoadedNs));
    }
    // What a message costs beyond the device's idle work, in its own process (where the
    // mapping runs): the extra CPU a second over the messages sent a second.
    std::printf("  loaded - idle, per message:");
    for (const Device& d : devices) {
        const Figures& f = d.figures;
        if (!f.measured || f.seconds <= 0) continue;
        std::printf(
            " %s %.2f us", d.name,
            static_cast<double>(f.loadedNs - f.idleNs) / f.seconds / (2.0 * notesPerSecond) / 1000);
    }
    std::printf("\n");
    std::printf(
        "  (%% of one core over %.1f s per interval and device, from schedstat; ticks are "
        "1/%ld s; the server's share includes this program's two clients)\n",
        thru.seconds, ticksPerSecond);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    uint32_t rate = 1000;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--rate" && i + 1 < argc) {
            rate = static_cast<uint32_t>(std::max(1, std::min(10000, std::atoi(argv[++i]))));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a.rfind("--benchmark", 0) != 0) {
            std::fprintf(stderr, "usage: jack_cpu_bench [--seconds S] [--rate N] [--rounds R]\n");
            return 2;
        }
    }
    // with_jack.sh names its server's PID: then this is the run under it.
    if (std::getenv("JACK_SERVER_PID") != nullptr) return measure(seconds, rate, rounds);
    std::printf(
        "CPU of a JACK MIDI device under one JACK server (dummy, 512 frames at 48 kHz): "
        "idle, then %u notes/s (note-on + note-off) at spread frame offsets, identity map; "
        "%.0f s each, %d round(s)\n",
        rate, seconds, rounds);
    std::fflush(stdout);
    std::vector<std::string> args = {NR_WITH_JACK, bench::selfPath()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    bench::Child child = bench::spawn(args, false, false);
    return bench::wait(child);
}
