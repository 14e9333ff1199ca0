// What netjack2 costs NoteRelay: the in->out latency of `notemap relay` across two JACK
// servers joined by netjack2 over 127.0.0.1 (tests/support/jack/with_netjack.sh: dummy backend,
// 512 frames at 48 kHz, netjack2's default network latency of 5 periods), against the
// same relay to a receiver on its own server, in the same run. Three ways, their notes
// taking turns so that all see the same machine at the same moments:
//   local: a keyboard on the relay's server -> relay slot 2 -> a receiver there;
//   out:   the same keyboard and relay, slot 1 -> netjack2 -> a receiver on the remote;
//   in:    a keyboard on the remote -> netjack2 -> a second relay -> a receiver on the
//          relay's server.
// Latency runs from the keyboard's send to the receiver's callback, both stamped by
// midi_probe --times on the steady clock, which is the same in every process. Prints p50,
// p99 and max of each way and their ratios to the local way; asserts nothing.
// Options: --notes N (notes per way, 200), --gap-ms MS (between notes, 8).
// Google Benchmark's --benchmark_* options are accepted and ignored.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_util.h"

namespace {

// Runs COMMAND in a shell; its stdout.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The number `notemap devices` lists NAME under in SECTION ("Inputs:" or "Outputs:"),
// or -2 when it is not listed.
int deviceNumber(const std::string& listing, const std::string& section, const std::string& name) {
    std::istringstream lines(listing);
    std::string line, current;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != ' ') {
            current = line;
        } else if (current == section && line.size() > 6 && line.substr(6) == name) {
            return std::atoi(line.c_str());
        }
    }
    return -2;
}

using NoteKey = std::tuple<unsigned, unsigned, unsigned>;  // status, note, velocity

// The note-ons among midi_probe --times lines "NS STATUS DATA1 DATA2", by key.
std::map<NoteKey, int64_t> noteOns(const std::string& lines) {
    std::map<NoteKey, int64_t> at;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        long long ns = 0;
        unsigned status = 0, data1 = 0, data2 = 0;
        if (std::sscanf(line.c_str(), "%lld %x %x %x", &ns, &status, &data1, &data2) == 4 &&
            (status & 0xF0) == 0x90 && data2 > 0) {
            at.emplace(NoteKey(status, data1, data2), ns);
        }
    }
    return at;
}

// Latencies of the notes in `sent` (of `status`) that arrived in `received`.
bench::Stats latencies(const std::map<NoteKey, int64_t>& sent,
                       const std::map<NoteKey, int64_t>& received, unsigned status) {
    std::vector<int64_t> ns;
    for (const auto& [key, at] : received) {
        auto it = sent.find(key);
        if (std::get<0>(key) == status && it != sent.end()) ns.push_back(at - it->second);
    }
    return bench::stats(ns);
}

bool fileStartsWith(const std::string& path, const std::string& word) {
    std::ifstream file(path);
    std::string first;
    return (file >> first) && first == word;
}

// Runs under with_netjack.sh.
int measure(const std::string& notemap, const std::string& probe, int notes, int gapMs) {
    const std::string remote = std::getenv("NETJACK_REMOTE");
    const std::string client = std::getenv("NETJACK_CLIENT");
    char dir[] = "/tmp/netjack_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string tmp = dir;
    const std::string count = std::to_string(2 * notes);
    const std::string timeout = std::to_string(3 * notes * gapMs / 1000 + 60);
    const std::string onRemote = "JACK_DEFAULT_SERVER=" + remote;
    const std::string onMaster =
        std::string("JACK_DEFAULT_SERVER=") + std::getenv("NETJACK_MASTER");

    // Receivers stop by themselves once every note-on and note-off came.
    auto receiver = [&](const std::string& name, const std::string& env, const std::string& from) {
        std::vector<std::string> args = {"/usr/bin/env", env,    probe,       "--client",
                                         name,           "--in", "in",        "--times",
                                         "--count",      count,  "--timeout", timeout};
        if (!from.empty()) args.insert(args.end(), {"--from", from});
        return bench::spawn(args, false, true, tmp + "/" + name + ".err");
    };
    bench::Child far = receiver("lat-far", onRemote, "system:midi_capture_1");
    bench::Child near = receiver("lat-near", onMaster, "");
    bench::Child nearIn = receiver("lat-near-in", onMaster, "");
    // Keyboards play what is written to them and print what they sent, with its time.
    bench::Child keyboard =
        bench::spawn({probe, "--client", "lat-kbd", "--out", "out", "--send", "-", "--times"}, true,
                     true, tmp + "/lat-kbd.err");
    bench::Child remoteKeyboard =
        bench::spawn({"/usr/bin/env", onRemote, probe, "--client", "lat-rkbd", "--out", "out",
                      "--to", "system:midi_playback_1", "--send", "-", "--times"},
                     true, true, tmp + "/lat-rkbd.err");

    // Every note to itself on its own channel, port 1; channel 2's notes to port 2.
    const std::string map = tmp + "/latency.map";
    run(notemap + " new " + map + " >/dev/null");
    {
        std::ofstream file(map, std::ios::app);
        file << "[Col 3, Chan1]\r\n";
        for (int n = 0; n < 128; ++n) file << n << "=2\r\n";
    }
    int kbdIn = -2, fromRemote = -2, toRemote = -2, toNear = -2, toNearIn = -2;
    bool ready = false;
    std::string devices;
    for (int tries = 0; tries < 40 && !ready; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        devices = run(notemap + " devices 2>/dev/null");
        kbdIn = deviceNumber(devices, "Inputs:", "lat-kbd-out:out");
        fromRemote = deviceNumber(devices, "Inputs:", client + ":midi_from_slave_1");
        toRemote = deviceNumber(devices, "Outputs:", client + ":midi_to_slave_1");
        toNear = deviceNumber(devices, "Outputs:", "lat-near-in:in");
        toNearIn = deviceNumber(devices, "Outputs:", "lat-near-in-in:in");
        ready = kbdIn >= 0 && fromRemote >= 0 && toRemote >= 0 && toNear >= 0 && toNearIn >= 0 &&
                fileStartsWith(tmp + "/lat-far.err", "ready") &&
                fileStartsWith(tmp + "/lat-rkbd.err", "ready");
    }
    bench::Child relay, relayIn;
    if (ready) {
        relay = bench::spawn({notemap, "relay", map, "--in", std::to_string(kbdIn), "--out",
                              std::to_string(toRemote) + "," + std::to_string(toNear)},
                             false, true, "/dev/null");
        relayIn = bench::spawn({notemap, "relay", map, "--in", std::to_string(fromRemote), "--out",
                                std::to_string(toNearIn)},
                               false, true, "/dev/null");
        ready = bench::readLine(relay).rfind("relaying", 0) == 0 &&
                bench::readLine(relayIn).rfind("relaying", 0) == 0;
    }
    if (!ready) {
        std::printf(
            "  not measured: the probes' ports or the relays did not come up; the relay's "
            "server lists:\n%s",
            devices.c_str());
        for (bench::Child* c : {&relay, &relayIn, &far, &near, &nearIn, &keyboard, &remoteKeyboard})
            bench::stop(*c);
        run("rm -rf " + tmp);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Each note-on is told apart by its channel, note and velocity. A random pause after
    // each spreads the sends over every phase of the period.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> jitterUs(0, 11000);
    for (int i = 0; i < 3 * notes; ++i) {
        const int way = i % 3, note = 24 + (i / 3) % 96, velocity = 1 + (i / 288) % 127;
        char on[16], off[16];
        // Ways: 0 out (channel 1, slot 1), 1 local (channel 2, slot 2), 2 in (channel 1).
        const int channel = way == 1 ? 1 : 0;
        std::snprintf(on, sizeof on, "%02X %02X %02X\n", 0x90 | channel, note, velocity);
        std::snprintf(off, sizeof off, "%02X %02X 00\n", 0x80 | channel, note);
        const bench::Child& kbd = way == 2 ? remoteKeyboard : keyboard;
        bench::write(kbd, on);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs / 2));
        bench::write(kbd, off);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs - gapMs / 2) +
                                    std::chrono::microseconds(jitterUs(random)));
    }
    // The keyboards end at the end of their input; the receivers when all came.
    close(keyboard.in);
    close(remoteKeyboard.in);
    keyboard.in = remoteKeyboard.in = -1;
    const auto sentHere = noteOns(bench::readAll(keyboard));
    const auto sentThere = noteOns(bench::readAll(remoteKeyboard));
    const auto atFar = noteOns(bench::readAll(far));
    const auto atNear = noteOns(bench::readAll(near));
    const auto atNearIn = noteOns(bench::readAll(nearIn));
    for (bench::Child* c : {&keyboard, &remoteKeyboard, &far, &near, &nearIn}) bench::wait(*c);
    const int relayExit = bench::stop(relay), relayInExit = bench::stop(relayIn);
    run("rm -rf " + tmp);

    const bench::Stats local = latencies(sentHere, atNear, 0x91);
    const bench::Stats out = latencies(sentHere, atFar, 0x90);
    const bench::Stats in = latencies(sentThere, atNearIn, 0x90);
    auto print = [&](const char* what, const bench::Stats& s) {
        std::printf("  %-60s n=%-4zu p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms", what, s.n,
                    s.p50 / 1e6, s.p99 / 1e6, s.max / 1e6);
        if (&s != &local && local.p50 > 0 && local.p99 > 0) {
            std::printf("  / local: p50 %.2f, p99 %.2f", s.p50 / local.p50, s.p99 / local.p99);
        }
        std::printf("\n");
    };
    print("local: keyboard -> relay -> receiver, one server", local);
    print("out: keyboard -> relay -> netjack2 -> receiver on the remote", out);
    print("in: keyboard on the remote -> netjack2 -> relay -> receiver", in);
    std::printf(
        "  lost: local %zu, out %zu, in %zu of %d each; relays' exit codes %d, %d; a "
        "period is %.2f ms\n",
        notes - local.n, notes - out.n, notes - in.n, notes, relayExit, relayInExit, 512 / 48.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int notes = 200, gapMs = 8;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--notes" && i + 1 < argc) {
            notes = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--gap-ms" && i + 1 < argc) {
            gapMs = std::max(2, std::atoi(argv[++i]));
        } else if (a.rfind("--benchmark", 0) != 0) {
            std::fprintf(stderr, "usage: netjack_bench [--notes N] [--gap-ms MS]\n");
            return 2;
        }
    }
    if (std::getenv("NETJACK_MASTER") != nullptr) {
        return measure(NR_NOTEMAP, NR_MIDI_PROBE, notes, gapMs);
    }
    std::printf(
        "notemap relay over netjack2 (two JACK servers on 127.0.0.1), in->out latency of "
        "note-ons, %d notes each way\n",
        notes);
    std::fflush(stdout);
    std::vector<std::string> args = {NR_WITH_NETJACK, bench::selfPath()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    bench::Child child = bench::spawn(args, false, false);
    const int code = bench::wait(child);
    if (code == 77) std::printf("  not measured: netjack2 cannot join two servers here\n");
    return code == 77 ? 0 : code;
}
