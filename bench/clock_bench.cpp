// The millisecond clock in real time, with baselines measured in the same run:
//  (a) delay error of delayed events released by the engine's clock (release time
//      minus arrival minus +MS), beside the lateness of a bare absolute-deadline 1 ms
//      loop, the limit of this machine;
//  (b) CPU use of an idle running clock: the engine in this process, a naive loop that
//      wakes every millisecond, and `notemap relay` under a JACK server of its own;
//  (c) the input callback's own time, from receiving a note to returning after its
//      sends or its queue insert, beside three bare device sends; and the same with
//      the MIDI monitor's ring in use (a reader draining it, as an open monitor
//      window does) beside it without, measured in alternating rounds;
//  (d) under JACK, the cost of the device watch (one look at the device lists a
//      second while the clock runs), in this process and in the JACK server, beside
//      the idle `notemap relay` of (b).
// Prints figures; asserts nothing. Options: --events N (2000), --idle-seconds S (10),
// --no-jack. Google Benchmark's --benchmark_* options are accepted and ignored.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "maps/map_table.h"
#include "relay/engine/engine.h"
#include "relay/midi/short_message.h"
#if defined(NR_HAVE_RTMIDI)
#include "relay/midi/rtmidi_system.h"
#endif

extern char** environ;

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t processCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The real-time priority the engine's clock thread asks for; true when granted.
bool askRealTimePriority() {
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 10);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

struct Stats {
    size_t n = 0;
    double p50 = 0, p99 = 0, max = 0, min = 0;  // microseconds
};

Stats stats(std::vector<int64_t> ns) {
    Stats s;
    s.n = ns.size();
    if (ns.empty()) return s;
    std::sort(ns.begin(), ns.end());
    auto rank = [&](double q) {
        size_t i = static_cast<size_t>(std::ceil(q * ns.size()));
        return ns[std::min(ns.size() - 1, i == 0 ? 0 : i - 1)] / 1e3;
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.max = ns.back() / 1e3;
    s.min = ns.front() / 1e3;
    return s;
}

void printStats(const char* what, const Stats& s) {
    std::printf("  %-46s n=%-6zu p50 %8.2f us  p99 %8.2f us  max %8.1f us  (min %.2f)\n", what, s.n,
                s.p50, s.p99, s.max, s.min);
}

// Output devices that stamp every send with the steady clock into a fixed array: no
// allocation, no lock, so the bench measures the engine and not its recorder.
class StampingMidiSystem final : public engine::MidiSystem {
public:
    struct Send {
        int64_t ns;
        uint8_t status, data1, data2;
    };
    explicit StampingMidiSystem(size_t capacity) : sends_(capacity) {}

    std::vector<std::string> inputNames() override { return {}; }
    std::vector<std::string> outputNames() override { return {"stamp 0", "stamp 1"}; }
    std::string defaultOutputName() override { return "stamp default"; }
    std::unique_ptr<engine::MidiOutputDevice> openOutput(int) override {
        return std::make_unique<Output>(*this);
    }
    std::unique_ptr<engine::MidiInputDevice> openInput(int, engine::MidiInputCallback) override {
        return nullptr;  // the bench plays the input thread itself
    }

    // Sends so far (the first `capacity`; later ones wrap around).
    size_t count() const { return next_.load(std::memory_order_acquire); }
    const Send& at(size_t i) const { return sends_[i % sends_.size()]; }
    void clear() { next_.store(0, std::memory_order_release); }

private:
    class Output final : public engine::MidiOutputDevice {
    public:
        explicit Output(StampingMidiSystem& sys) : sys_(sys) {}
        bool send(uint8_t status, uint8_t data1, uint8_t data2) noexcept override {
            const int64_t t = nowNs();
            const size_t i = sys_.next_.load(std::memory_order_relaxed);
            sys_.sends_[i % sys_.sends_.size()] = {t, status, data1, data2};
            sys_.next_.store(i + 1, std::memory_order_release);  // under the device lock
            return true;
        }

    private:
        StampingMidiSystem& sys_;
    };
    std::vector<Send> sends_;
    std::atomic<size_t> next_{0};
};

void setEntry(maps::MapTable& map, int note, int to, int port, int plusMs, int patch, int ctrl) {
    map.set(maps::kTo, 0, note, to);
    map.set(maps::kChan, 0, note, 1);
    map.set(maps::kPort, 0, note, port);
    map.set(maps::kVelPercent, 0, note, 100);
    map.set(maps::kPlusMs, 0, note, plusMs);
    map.set(maps::kPatch, 0, note, patch);
    map.set(maps::kCtrlNr, 0, note, ctrl);
    map.set(maps::kCtrVal, 0, note, 100);
}

constexpr auto& pack = engine::packShortMessage;

// --- (a) delay error ---------------------------------------------------------------

// A thread that sleeps to absolute deadlines 1 ms apart, at the clock's priority, and
// records each deadline and how late it woke. It runs beside the clock, so both see
// the same disturbances of this machine.
class BareLoop {
public:
    struct Tick {
        int64_t deadline, late;
    };
    BareLoop() {
        ticks_.reserve(600'000);  // ten minutes
        thread_ = std::thread([this] { run(); });
    }
    // Stops the loop; the ticks are complete afterwards.
    const std::vector<Tick>& stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        return ticks_;
    }
    ~BareLoop() { stop(); }

private:
    void run() {
        askRealTimePriority();
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop_.load(std::memory_order_relaxed) && ticks_.size() < ticks_.capacity()) {
            next.tv_nsec += 1'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec woke{};
            clock_gettime(CLOCK_MONOTONIC, &woke);
            const int64_t deadline = next.tv_sec * 1'000'000'000LL + next.tv_nsec;
            ticks_.push_back({deadline, woke.tv_sec * 1'000'000'000LL + woke.tv_nsec - deadline});
        }
    }
    std::vector<Tick> ticks_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void benchDelayError(int events) {
    std::printf(
        "(a) delay error of the clock, %d delayed events (+MS 1-20, arriving 0.2-3 ms apart "
        "from a normal-priority thread), beside a bare absolute-deadline 1 ms loop running at "
        "the same time\n",
        events);
    {
        bool rt = false;
        std::thread([&] { rt = askRealTimePriority(); }).join();
        std::printf("  real-time priority (SCHED_FIFO) for the clock and the bare loop: %s\n",
                    rt ? "granted" : "refused: both run at normal priority");
    }

    // One CPU for the input, the clock and the bare loop (threads inherit it): on a
    // virtual machine each CPU is held up at its own moments, and the bare loop can only
    // show the machine's limit for the clock when both run on the same one.
    cpu_set_t saved;
    CPU_ZERO(&saved);
    sched_getaffinity(0, sizeof saved, &saved);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &saved)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const bool pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    std::printf("  input thread, clock and bare loop on %s\n",
                pinned ? ("CPU " + std::to_string(cpu)).c_str() : "any CPU (pinning refused)");

    StampingMidiSystem midi(1 << 16);
    engine::NoteRelayEngine relay(midi);
    maps::MapTable map;
    for (int n = 0; n < 128; ++n) setEntry(map, n, n, 1, 1 + n % 20, -1, -1);
    relay.publishMap(map);
    relay.MidiInDeviceId = -1;  // no input: this thread plays it
    relay.MidiOutDeviceId1 = 0;
    relay.procStartTimer();

    // The counter's phase: it steps at the clock's start + k ms. Each step is seen a
    // little late, never early, so the earliest of 50 estimates is the best.
    const uint64_t base = relay.tickCount();
    int64_t startNs = INT64_MAX;
    for (uint64_t seen = base; seen < base + 50;) {
        const uint64_t now = relay.tickCount();
        if (now == seen) continue;
        seen = now;
        startNs = std::min(startNs, nowNs() - static_cast<int64_t>(now - base) * 1'000'000);
    }

    struct Arrival {
        int64_t ns;
        uint64_t tick;  // counter when mapped; UINT64_MAX when it stepped during the call
        int note, velocity, plusMs;
    };
    std::vector<Arrival> arrivals;
    arrivals.reserve(events);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gapUs(200, 3000);

    BareLoop bareLoop;
    for (int i = 0; i < events; ++i) {
        const int note = i % 128, velocity = 1 + (i / 128) % 127;
        const uint64_t before = relay.tickCount();
        const int64_t t = nowNs();
        relay.MidiInCallback(pack(0x90, note, velocity));
        const uint64_t after = relay.tickCount();
        arrivals.push_back(
            {t, before == after ? before : UINT64_MAX, note, velocity, 1 + note % 20});
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
    }
    while (relay.queue().size() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::vector<BareLoop::Tick>& bareTicks = bareLoop.stop();
    relay.procStopTimer();
    if (pinned) sched_setaffinity(0, sizeof saved, &saved);

    std::vector<int64_t> bare;
    for (const auto& t : bareTicks) bare.push_back(t.late);
    const Stats bareStats = stats(bare);
    const int64_t bareP99 = static_cast<int64_t>(bareStats.p99 * 1e3);
    // The bare loop's worst lateness within 1 ms either side of `when`.
    auto bareLateAround = [&](int64_t when) {
        auto it =
            std::lower_bound(bareTicks.begin(), bareTicks.end(), when - 1'000'000,
                             [](const BareLoop::Tick& t, int64_t v) { return t.deadline < v; });
        int64_t worst = 0;
        for (; it != bareTicks.end() && it->deadline <= when + 1'000'000; ++it) {
            worst = std::max(worst, it->late);
        }
        return worst;
    };

    // Each (note, velocity) was played once: match releases to arrivals by it.
    std::vector<int64_t> releaseOf(128 * 128, -1);
    const size_t sends = std::min(midi.count(), size_t{1} << 16);
    for (size_t i = 0; i < sends; ++i) {
        const auto& s = midi.at(i);
        if ((s.status & 0xF0) == 0x90 && s.data2 > 0 && releaseOf[s.data1 * 128 + s.data2] < 0) {
            releaseOf[s.data1 * 128 + s.data2] = s.ns;
        }
    }
    std::vector<int64_t> error, lateness;
    int early = 0, inWindow = 0, beyond = 0, beyondUnexcused = 0, missing = 0;
    for (const Arrival& a : arrivals) {
        const int64_t released = releaseOf[a.note * 128 + a.velocity];
        if (released < 0) {
            ++missing;
            continue;
        }
        const int64_t e = released - a.ns - int64_t{a.plusMs} * 1'000'000;
        error.push_back(e);
        if (e <= 0) {
            ++early;
        } else if (e <= 1'000'000) {
            ++inWindow;
        } else {
            ++beyond;
            // Late beyond what the bare loop suffered at that moment (plus its usual
            // jitter): the clock's own fault.
            const int64_t due = a.ns + int64_t{a.plusMs} * 1'000'000 + 1'000'000;
            if (e - 1'000'000 > bareLateAround(due) + bareP99) ++beyondUnexcused;
        }
        if (a.tick != UINT64_MAX) {
            // Due at tick + d; released by the tick that finds the counter there, which
            // steps it to tick + d + 1.
            const int64_t deadline =
                startNs + static_cast<int64_t>(a.tick + a.plusMs + 1 - base) * 1'000'000;
            lateness.push_back(released - deadline);
        }
    }
    const Stats lateStats = stats(lateness);
    printStats("bare 1 ms loop: lateness", bareStats);
    printStats("clock: release - arrival - d", stats(error));
    printStats("clock: release - its tick's deadline (lateness)", lateStats);
    std::printf(
        "  in (d, d+1] ms: %d of %zu; early: %d; beyond d+1: %d, of which %d not explained by "
        "the bare loop being late at the same moment; not released: %d\n",
        inWindow, error.size(), early, beyond, beyondUnexcused, missing);
    std::printf("  p99 lateness, clock / bare loop: %.2f (goal <= 1.1)\n",
                bareStats.p99 > 0 ? lateStats.p99 / bareStats.p99 : 0.0);
}

// --- (b) idle CPU ------------------------------------------------------------------

double cpuPercent(int64_t cpuNs, int64_t wallNs) {
    return 100.0 * cpuNs / wallNs;
}

void benchIdleInProcess(double seconds) {
    std::printf("(b) CPU use of an idle running clock\n");
    StampingMidiSystem midi(16);
    engine::NoteRelayEngine relay(midi);
    relay.MidiInDeviceId = -1;
    relay.MidiOutDeviceId1 = 0;
    relay.procStartTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int64_t cpu0 = processCpuNs(), wall0 = nowNs();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double engineIdle = cpuPercent(processCpuNs() - cpu0, nowNs() - wall0);
    relay.procStopTimer();

    // What the engine avoids: a thread that wakes every millisecond to tick.
    std::atomic<bool> stop{false};
    std::thread naive([&] {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop.load(std::memory_order_relaxed)) {
            next.tv_nsec += 1'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    });
    const double naiveSeconds = std::min(seconds, 3.0);
    cpu0 = processCpuNs();
    wall0 = nowNs();
    std::this_thread::sleep_for(std::chrono::duration<double>(naiveSeconds));
    const double naiveIdle = cpuPercent(processCpuNs() - cpu0, nowNs() - wall0);
    stop.store(true);
    naive.join();
    std::printf("  engine clock running, queue empty, %.0f s:  %.4f %% of a core\n", seconds,
                engineIdle);
    std::printf(
        "  naive loop waking every 1 ms, %.0f s:        %.4f %% of a core (engine / "
        "naive = %.3f)\n",
        naiveSeconds, naiveIdle, naiveIdle > 0 ? engineIdle / naiveIdle : 0.0);
}

// CPU nanoseconds (from schedstat) and scheduling policy of each thread of `pid`.
struct ThreadCpu {
    int64_t ns = 0;
    int policy = 0;  // 0 normal, 1 SCHED_FIFO, 2 SCHED_RR
};
std::map<int, ThreadCpu> threadsCpu(pid_t pid) {
    std::map<int, ThreadCpu> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return threads;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        ThreadCpu t;
        std::ifstream sched(dir + "/" + e->d_name + "/schedstat");
        if (!(sched >> t.ns)) continue;
        std::ifstream statFile(dir + "/" + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string field;
        for (int i = 3; i <= 41 && fields >> field; ++i) {
            if (i == 41) t.policy = std::atoi(field.c_str());
        }
        threads[std::atoi(e->d_name)] = t;
    }
    closedir(d);
    return threads;
}

int64_t totalNs(const std::map<int, ThreadCpu>& threads) {
    int64_t total = 0;
    for (const auto& [tid, t] : threads) total += t.ns;
    return total;
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // its stdout
};

// Starts args[0] with its stdout on a pipe; `quiet` sends its stderr to /dev/null.
Child spawn(std::vector<std::string> args, bool quiet = false) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    c.out = out[0];
    return c;
}

int stop(Child& c) {
    int status = 0;
    kill(c.pid, SIGTERM);
    waitpid(c.pid, &status, 0);
    close(c.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#if defined(NR_HAVE_RTMIDI)
// The JACK server of this run (with_jack.sh names it in JACK_DEFAULT_SERVER); -1 when
// it cannot be found.
pid_t jackServerPid() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    if (name == nullptr) return -1;
    DIR* d = opendir("/proc");
    if (d == nullptr) return -1;
    pid_t found = -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        std::ifstream cmdline(std::string("/proc/") + e->d_name + "/cmdline");
        std::string args((std::istreambuf_iterator<char>(cmdline)), {});
        if (args.rfind("jackd", 0) == 0 &&
            args.find(std::string(1, '\0') + name) != std::string::npos) {
            found = std::atoi(e->d_name);
            break;
        }
    }
    closedir(d);
    return found;
}
#endif

// (d): the engine of NoteRelay on RtMidi with its virtual output open, as the window
// runs it; CPU of this process and of the JACK server while pollDevices runs every
// 50 ms, minus the same span without it, gives the cost of one look; the window looks
// once a second.
void benchDeviceWatch(double idleRelayPercent) {
#if defined(NR_HAVE_RTMIDI)
    constexpr int kPolls = 40;
    constexpr auto kGap = std::chrono::milliseconds(50);
    engine::RtMidiSystem midi(engine::MidiApiKind::jack);
    engine::NoteRelayEngine relay(midi);
    relay.MidiInDeviceId = engine::kInputNotUsed;
    relay.MidiOutDeviceId1 = engine::kVirtualOutput;
    for (int slot = 2; slot <= engine::kSlotCount; ++slot) {
        relay.MidiOutDeviceId(slot) = engine::kOutputNotUsed;
    }
    relay.procStartTimer();
    const pid_t server = jackServerPid();
    auto span = [&](bool poll) {
        const int64_t self0 = processCpuNs(), server0 = totalNs(threadsCpu(server));
        for (int i = 0; i < kPolls; ++i) {
            if (poll) relay.pollDevices();
            std::this_thread::sleep_for(kGap);
        }
        return std::pair<int64_t, int64_t>{processCpuNs() - self0,
                                           totalNs(threadsCpu(server)) - server0};
    };
    span(true);  // once, so that first-use costs stay out
    const auto quiet = span(false);
    const auto polled = span(true);
    relay.procStopTimer();
    const double selfNs = double(polled.first - quiet.first) / kPolls;
    const double serverNs = double(polled.second - quiet.second) / kPolls;
    const double percent = cpuPercent(static_cast<int64_t>(selfNs + serverNs), 1'000'000'000);
    std::printf(
        "(d) device watch under JACK: one look at the lists costs %.1f us here + %.1f us in "
        "the JACK server%s; once a second: %.4f %% of a core (goal < 0.05 %%), %.2f x the "
        "idle notemap relay above (%.4f %%)\n",
        selfNs / 1000, serverNs / 1000, server < 0 ? " (server not found)" : "", percent,
        idleRelayPercent > 0 ? percent / idleRelayPercent : 0.0, idleRelayPercent);
#else
    (void)idleRelayPercent;
    std::printf("(d) device watch: not measured (built without RtMidi)\n");
#endif
}

// Runs under with_jack.sh: starts `notemap relay` (no input;
// outputs -1: the virtual port) and, as the baseline, a bare JACK client with one MIDI
// port; lets both settle, measures them side by side, stops them with SIGTERM.
int idleChild(const char* notemap, const char* probe, double seconds) {
    Child relay = spawn({notemap, "relay", "/nonexistent/idle.map", "--in", "-1"});
    if (relay.pid < 0) {
        std::printf("  cannot start %s\n", notemap);
        return 1;
    }
    std::string line;
    char c = 0;
    while (read(relay.out, &c, 1) == 1 && c != '\n') line += c;
    if (line.rfind("relaying", 0) != 0) {
        std::printf("  notemap relay did not start: '%s'\n", line.c_str());
        stop(relay);
        return 1;
    }
    Child bare = spawn(
        {probe, "--client", "idle", "--in", "in", "--timeout", std::to_string(seconds + 30)}, true);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto relay0 = threadsCpu(relay.pid), bare0 = threadsCpu(bare.pid);
    const int64_t wall0 = nowNs();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto relay1 = threadsCpu(relay.pid), bare1 = threadsCpu(bare.pid);
    const int64_t wall = nowNs() - wall0;
    const int relayExit = stop(relay);
    stop(bare);

    std::printf(
        "  notemap relay under JACK (dummy, 512 frames at 48 kHz), idle %.0f s: %.4f %% "
        "of a core (goal < 0.1 %%); exit code %d\n",
        seconds, cpuPercent(totalNs(relay1) - totalNs(relay0), wall), relayExit);
    std::printf("    its threads with CPU time:");
    int idleThreads = 0;
    for (const auto& [tid, t] : relay1) {
        const auto before = relay0.find(tid);
        const int64_t ns = t.ns - (before == relay0.end() ? 0 : before->second.ns);
        if (ns > 0) {
            std::printf(" %.4f %%%s", cpuPercent(ns, wall), t.policy == 1 ? " (FIFO)" : "");
        } else {
            ++idleThreads;
        }
    }
    std::printf("; %d threads used none (the clock's among them if it slept throughout)",
                idleThreads);
    std::printf(
        "\n  baseline: a bare JACK client with one MIDI port, same server, same %.0f s: "
        "%.4f %% of a core\n",
        seconds, cpuPercent(totalNs(bare1) - totalNs(bare0), wall));
    std::fflush(stdout);
    benchDeviceWatch(cpuPercent(totalNs(relay1) - totalNs(relay0), wall));
    return 0;
}

void benchIdleRelay(double seconds) {
#if defined(NR_NOTEMAP) && defined(NR_WITH_JACK) && defined(NR_MIDI_PROBE)
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
    const std::string secs = std::to_string(seconds);
    char* argv[] = {const_cast<char*>(NR_WITH_JACK),
                    self,
                    const_cast<char*>("--idle-child"),
                    const_cast<char*>(NR_NOTEMAP),
                    const_cast<char*>(NR_MIDI_PROBE),
                    const_cast<char*>(secs.c_str()),
                    nullptr};
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, NR_WITH_JACK, nullptr, nullptr, argv, environ) != 0) {
        std::printf("  cannot run %s\n", NR_WITH_JACK);
        return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("  notemap relay under JACK: not measured (with_jack.sh exit %d)\n",
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
#else
    (void)seconds;
    std::printf("  notemap relay: not measured (built without notemap)\n");
#endif
}

// --- (c) input callback --------------------------------------------------------------

void benchCallback() {
    constexpr int kCalls = 100000;
    std::printf("(c) input callback's own time, %d notes each (clock running)\n", kCalls);
    StampingMidiSystem midi(1 << 12);
    engine::NoteRelayEngine relay(midi);
    maps::MapTable map;
    setEntry(map, 60, 72, 1, 0, -1, -1);  // one note at once
    setEntry(map, 62, 74, 1, 0, 5, 7);    // note, program and controller at once
    setEntry(map, 64, 76, 1, 3, -1, -1);  // one note queued for 3 ms
    relay.publishMap(map);
    relay.MidiInDeviceId = -1;
    relay.MidiOutDeviceId1 = 0;
    relay.procStartTimer();

    auto measureInto = [&](uint32_t message, int calls, std::vector<int64_t>& ns) {
        for (int i = 0; i < calls; ++i) {
            const int64_t t0 = nowNs();
            relay.MidiInCallback(message);
            ns.push_back(nowNs() - t0);
            if (i % 1000 == 999) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));  // let queues drain
            }
        }
    };
    auto measure = [&](uint32_t message) {
        std::vector<int64_t> ns;
        ns.reserve(kCalls);
        measureInto(message, kCalls, ns);
        return stats(ns);
    };
    // The ring in use beside the ring not in use: rounds of each in turn, so both
    // see the same disturbances of this machine. A reader drains the ring every
    // millisecond (the monitor window reads it 25 times a second, but at the rate
    // this loop plays notes a 25 Hz reader would leave the ring full, and a full
    // ring only counts).
    struct RingPair {
        Stats without, with;
        uint64_t records, dropped;
    };
    auto measureRing = [&](uint32_t message) {
        constexpr int kRounds = 20;
        std::vector<int64_t> without, with;
        without.reserve(kCalls);
        with.reserve(kCalls);
        engine::MonitorRing& ring = relay.traffic().ring();
        const uint64_t droppedBefore = ring.dropped();
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> records{0};
        std::thread reader([&] {
            engine::MonitorRecord r;
            while (!stop.load(std::memory_order_relaxed)) {
                uint64_t n = 0;
                while (ring.pop(r)) ++n;
                records.fetch_add(n, std::memory_order_relaxed);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int round = 0; round < kRounds; ++round) {
            relay.traffic().setMonitoring(false);
            measureInto(message, kCalls / kRounds, without);
            relay.traffic().setMonitoring(true);
            measureInto(message, kCalls / kRounds, with);
        }
        relay.traffic().setMonitoring(false);
        stop.store(true);
        reader.join();
        return RingPair{stats(without), stats(with), records.load(),
                        ring.dropped() - droppedBefore};
    };
    std::vector<int64_t> bare;
    bare.reserve(kCalls);
    auto device = midi.openOutput(0);
    for (int i = 0; i < kCalls; ++i) {
        const int64_t t0 = nowNs();
        device->send(0x91, 74, 100);
        device->send(0xC1, 5, 0);
        device->send(0xB1, 7, 100);
        bare.push_back(nowNs() - t0);
    }
    const Stats timer = [&] {
        std::vector<int64_t> ns(kCalls);
        for (int i = 0; i < kCalls; ++i) {
            const int64_t t0 = nowNs();
            ns[i] = nowNs() - t0;
        }
        return stats(ns);
    }();
    const Stats one = measure(pack(0x90, 60, 100));
    const Stats three = measure(pack(0x90, 62, 100));
    const Stats queued = measure(pack(0x90, 64, 100));
    const RingPair ringOne = measureRing(pack(0x90, 60, 100));
    const RingPair ringThree = measureRing(pack(0x90, 62, 100));
    const RingPair ringQueued = measureRing(pack(0x90, 64, 100));
    relay.procStopTimer();
    printStats("reading the clock twice (measuring overhead)", timer);
    printStats("baseline: three bare device sends", stats(bare));
    printStats("note-on -> 1 message sent at once", one);
    printStats("note-on -> 3 messages sent at once", three);
    printStats("note-on -> 1 message queued (+MS 3)", queued);
    std::printf("  p50 ratio, 3 messages through the engine / 3 bare sends: %.2f\n",
                stats(bare).p50 > 0 ? three.p50 / stats(bare).p50 : 0.0);
    std::printf("  monitor ring in use (read every ms) beside not in use, alternating rounds:\n");
    const std::pair<const char*, const RingPair*> ringCases[] = {
        {"1 message sent at once", &ringOne},
        {"3 messages sent at once", &ringThree},
        {"1 message queued (+MS 3)", &ringQueued},
    };
    for (const auto& [what, pair] : ringCases) {
        printStats((std::string(what) + ", ring not in use").c_str(), pair->without);
        printStats((std::string(what) + ", ring in use").c_str(), pair->with);
        std::printf("  %-46s p50 %.2f  p99 %.2f  (%llu records read, %llu dropped)\n",
                    "  ratio in use / not in use:",
                    pair->without.p50 > 0 ? pair->with.p50 / pair->without.p50 : 0.0,
                    pair->without.p99 > 0 ? pair->with.p99 / pair->without.p99 : 0.0,
                    static_cast<unsigned long long>(pair->records),
                    static_cast<unsigned long long>(pair->dropped));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int events = 2000;
    double idleSeconds = 10;
    bool jack = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--idle-child" && i + 3 < argc) {
            return idleChild(argv[i + 1], argv[i + 2], std::atof(argv[i + 3]));
        }
        if (a == "--events" && i + 1 < argc) {
            events = std::max(4, std::atoi(argv[++i]));
        } else if (a == "--idle-seconds" && i + 1 < argc) {
            idleSeconds = std::max(0.1, std::atof(argv[++i]));
        } else if (a == "--no-jack") {
            jack = false;
        } else if (a.rfind("--benchmark", 0) != 0) {
            std::fprintf(stderr,
                         "usage: clock_bench [--events N] [--idle-seconds S] [--no-jack]\n");
            return 2;
        }
    }
    benchDelayError(events);
    std::printf("\n");
    benchIdleInProcess(idleSeconds / 2);
    if (jack) benchIdleRelay(idleSeconds);
    std::printf("\n");
    benchCallback();
    return 0;
}
