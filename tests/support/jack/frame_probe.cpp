// frame_probe: where notes land on JACK's frame clock after passing through a device
// under test (a thru client, the relay).
//
//   frame_probe [--client PREFIX] [--to PORT] [--from PORT] [--count N]
//               [--channels LIST] [--seed S] [--gap-periods K] [--offset-ramp]
//               [--note-offs] [--settle MS] [--timeout S]
//
// Two clients: "PREFIX-send" with the MIDI output port "out" and "PREFIX-recv" with the
// MIDI input port "in" (PREFIX defaults to "frame_probe"). Two rather than one, so that
// the graph is send -> device under test -> recv without a loop: JACK then runs the
// three in that order within each cycle, and a device that passes a note on in the
// cycle it came in delivers it 0 frames late.
//
// --to PORT         connect PREFIX-send:out to PORT (a full "client:port" name)
// --from PORT       connect PORT to PREFIX-recv:in
// --count N         groups to send (default 40, at most 16256)
// --channels LIST   channels 1-16, e.g. "1,2,3" (default 1): each group is one note-on
//                   per listed channel, all at the same frame and in the listed order,
//                   so that the order of events due at one frame can be checked
// --seed S          seed of the offsets (default 1): a run is repeatable
// --gap-periods K   one group every K periods (default 2)
// --offset-ramp     offsets that step evenly from 0 to the period's last frame across
//                   the groups, instead of seeded random ones
// --note-offs       one period after each group, its note-offs at the same offset
//                   (needs K >= 2)
// --settle MS       after the last send, wait at most MS ms for what is still under
//                   way (default 1000)
// --timeout S       give up after S seconds in all (default 60)
//
// Each group goes out at an offset within its period; its send frame is
// jack_last_frame_time() + offset, taken in the sender's process callback. Group g is
// told by its note-on: note g % 128, velocity 1 + g / 128. A note-off is told by its
// channel and note (a device may change its velocity): the oldest group of that note
// whose note-off has not come back yet. The receiver takes the arrival frame the same
// way: jack_last_frame_time() + the event's time.
//
// Nothing is sent before both ports are connected (by --to and --from, or by the
// device under test, or by someone else). stderr: "ready" once the ports exist,
// "sending rate=R period=P" once both are connected, then, at the end, what is missing,
// duplicated, unexpected or out of order within a group, and one line per channel:
//   channel C: n=N min=MIN max=MAX mean=MEAN jitter=MAX-MIN
// (latencies in frames, note-offs included). stdout: one line per arrival, in the order
// of arrival:
//   seq channel status note vel sent_frame arrived_frame latency
// ("?" for the seq and "-" for the send frame and latency of an arrival that belongs to
// no group). Exit 0 when every message arrived once, in order, and nothing else did;
// 1 otherwise; 2 on bad arguments or when the JACK clients cannot be made.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Note g % 128 and velocity 1 + g / 128 (never 0: that would be a note-off).
constexpr uint32_t kMaxGroups = 128 * 127;
// Periods between the connection and the first group, so that a device that has just
// been connected has run a few cycles with its connections in place.
constexpr uint32_t kLeadInPeriods = 8;

struct Options {
    std::string client = "frame_probe";
    std::string to;
    std::string from;
    uint32_t count = 40;
    std::vector<int> channels{1};
    uint64_t seed = 1;
    uint32_t gapPeriods = 2;
    bool offsetRamp = false;
    bool noteOffs = false;
    int settleMs = 1000;
    double timeoutSeconds = 60;
};

int usage(const std::string& why) {
    std::fprintf(stderr, "frame_probe: %s\n", why.c_str());
    return 2;
}

bool parseUnsigned(const std::string& text, uint64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

// "1,2,3": channels 1-16, each once.
bool parseChannels(const std::string& text, std::vector<int>& channels) {
    channels.clear();
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        uint64_t channel = 0;
        if (!parseUnsigned(item, channel) || channel < 1 || channel > 16) return false;
        if (std::find(channels.begin(), channels.end(), static_cast<int>(channel)) !=
            channels.end()) {
            return false;
        }
        channels.push_back(static_cast<int>(channel));
    }
    return !channels.empty();
}

// What the sender's process callback reads and writes. Everything is sized before the
// clients are activated; the callback only fills in and publishes counts (release), the
// main thread reads them (acquire) and then what they cover.
struct Sender {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<int> channels;
    uint32_t count = 0;
    uint32_t gapPeriods = 2;
    bool offsetRamp = false;
    bool noteOffs = false;
    std::vector<uint32_t> randoms;        // per group, drawn before activation
    std::vector<jack_nframes_t> offsets;  // per group, as sent
    std::vector<jack_nframes_t> onFrames;
    std::vector<jack_nframes_t> offFrames;

    std::atomic<bool> go{false};
    std::atomic<uint32_t> groupsSent{0};
    std::atomic<uint32_t> offsSent{0};
    std::atomic<bool> done{false};
    std::atomic<uint32_t> writeFailures{0};

    // The process thread's own.
    uint64_t cycle = 0;
    uint32_t nextGroup = 0;
    uint32_t nextOff = 0;
};

struct Arrival {
    jack_nframes_t frame;
    uint8_t size;
    uint8_t bytes[3];
};

struct Receiver {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<Arrival> log;  // its size is the capacity
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> overflow{0};
};

std::atomic<bool> gServerGone{false};
std::atomic<uint32_t> gXruns{0};

uint8_t noteOf(uint32_t group) {
    return static_cast<uint8_t>(group % 128);
}
uint8_t velocityOf(uint32_t group) {
    return static_cast<uint8_t>(1 + group / 128);
}

bool writeNote(Sender& s, void* buffer, jack_nframes_t offset, uint8_t status, uint32_t group) {
    const uint8_t message[3] = {status, noteOf(group), velocityOf(group)};
    if (jack_midi_event_write(buffer, offset, message, 3) != 0) {
        s.writeFailures.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

int senderProcess(jack_nframes_t nframes, void* arg) {
    Sender& s = *static_cast<Sender*>(arg);
    void* buffer = jack_port_get_buffer(s.port, nframes);
    jack_midi_clear_buffer(buffer);
    if (!s.go.load(std::memory_order_acquire) || s.done.load(std::memory_order_relaxed)) return 0;
    const uint64_t cycle = s.cycle++;
    if (cycle < kLeadInPeriods) return 0;
    const uint64_t phase = (cycle - kLeadInPeriods) % s.gapPeriods;
    const jack_nframes_t base = jack_last_frame_time(s.client);

    if (phase == 0 && s.nextGroup < s.count) {
        const uint32_t g = s.nextGroup;
        jack_nframes_t offset = 0;
        if (s.offsetRamp) {
            offset = s.count > 1 ? static_cast<jack_nframes_t>(static_cast<uint64_t>(g) *
                                                               (nframes - 1) / (s.count - 1))
                                 : 0;
        } else {
            offset = s.randoms[g] % nframes;
        }
        for (int channel : s.channels) {
            writeNote(s, buffer, offset, static_cast<uint8_t>(0x90 | (channel - 1)), g);
        }
        s.offsets[g] = offset;
        s.onFrames[g] = base + offset;
        s.nextGroup = g + 1;
        s.groupsSent.store(s.nextGroup, std::memory_order_release);
    } else if (phase == 1 && s.noteOffs && s.nextOff < s.nextGroup) {
        const uint32_t g = s.nextOff;
        // The same offset, unless the period has become shorter since.
        const jack_nframes_t offset = std::min(s.offsets[g], nframes - 1);
        for (int channel : s.channels) {
            writeNote(s, buffer, offset, static_cast<uint8_t>(0x80 | (channel - 1)), g);
        }
        s.offFrames[g] = base + offset;
        s.nextOff = g + 1;
        s.offsSent.store(s.nextOff, std::memory_order_release);
    }
    if (s.nextGroup == s.count && (!s.noteOffs || s.nextOff == s.count)) {
        s.done.store(true, std::memory_order_release);
    }
    return 0;
}

int receiverProcess(jack_nframes_t nframes, void* arg) {
    Receiver& r = *static_cast<Receiver*>(arg);
    void* buffer = jack_port_get_buffer(r.port, nframes);
    const jack_nframes_t base = jack_last_frame_time(r.client);
    const uint32_t events = jack_midi_get_event_count(buffer);
    uint32_t n = r.count.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        if (n >= r.log.size()) {
            r.overflow.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        Arrival& a = r.log[n++];
        a.frame = base + event.time;
        a.size = static_cast<uint8_t>(std::min<size_t>(event.size, 255));
        for (size_t b = 0; b < 3; ++b) a.bytes[b] = b < event.size ? event.buffer[b] : 0;
    }
    r.count.store(n, std::memory_order_release);
    return 0;
}

int onXrun(void*) {
    gXruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void onShutdown(void*) {
    gServerGone.store(true);
}

jack_client_t* openClient(const std::string& name) {
    jack_status_t status{};
    // The exact name: the port names are what the caller connects by.
    jack_client_t* client = jack_client_open(
        name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (client == nullptr) {
        std::fprintf(stderr, "frame_probe: cannot open JACK client %s (status 0x%x)\n",
                     name.c_str(), static_cast<unsigned>(status));
    }
    return client;
}

using Clock = std::chrono::steady_clock;

// Sleeps in short steps until `ready` or the deadline or the server's end; `ready`'s
// answer.
template <class Ready>
bool waitFor(Ready ready, Clock::time_point deadline) {
    for (;;) {
        if (ready()) return true;
        if (gServerGone.load() || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Which group and kind each arrival is, once the clients are deactivated.
struct Match {
    int64_t group = -1;  // -1: none
    bool off = false;
};

struct Stats {
    uint32_t n = 0;
    int64_t min = std::numeric_limits<int64_t>::max();
    int64_t max = std::numeric_limits<int64_t>::min();
    int64_t sum = 0;
    void add(int64_t latency) {
        ++n;
        min = std::min(min, latency);
        max = std::max(max, latency);
        sum += latency;
    }
};

// Frame differences wrap with the 32-bit frame counter (about a day at 48 kHz).
int64_t latencyOf(jack_nframes_t sent, jack_nframes_t arrived) {
    return static_cast<int32_t>(arrived - sent);
}

// Prints the arrivals and the report; the exit code.
int analyse(const Options& o, const Sender& s, const Receiver& r) {
    const uint32_t sentGroups = s.groupsSent.load(std::memory_order_acquire);
    const uint32_t sentOffs = s.offsSent.load(std::memory_order_acquire);
    const uint32_t arrived = r.count.load(std::memory_order_acquire);
    const size_t channelCount = o.channels.size();
    int channelIndex[16];
    std::fill(std::begin(channelIndex), std::end(channelIndex), -1);
    for (size_t c = 0; c < channelCount; ++c) channelIndex[o.channels[c] - 1] = static_cast<int>(c);

    // Per group and listed channel: the index of the arrival, or -1.
    std::vector<int64_t> onAt(static_cast<size_t>(o.count) * channelCount, -1);
    std::vector<int64_t> offAt(onAt.size(), -1);
    std::vector<Match> matches(arrived);
    uint32_t duplicates = 0, unexpected = 0;
    std::string problems;
    int problemLines = 0;
    auto problem = [&](const std::string& text) {
        // Enough to see what went wrong without flooding the log.
        if (++problemLines <= 40) problems += text + "\n";
        if (problemLines == 41) problems += "(more problems not shown)\n";
    };

    for (uint32_t i = 0; i < arrived; ++i) {
        const Arrival& a = r.log[i];
        const uint8_t kind = a.bytes[0] & 0xF0;
        const int channel = (a.bytes[0] & 0x0F) + 1;
        const int c = channelIndex[channel - 1];
        const bool isOn = a.size == 3 && kind == 0x90 && a.bytes[2] != 0;
        const bool isOff = a.size == 3 && (kind == 0x80 || (kind == 0x90 && a.bytes[2] == 0));
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, "%02X %02X %02X", a.bytes[0], a.bytes[1], a.bytes[2]);
        if (c >= 0 && isOn) {
            const uint32_t g = (a.bytes[2] - 1u) * 128u + a.bytes[1];
            const size_t k = static_cast<size_t>(g) * channelCount + static_cast<size_t>(c);
            if (g < sentGroups && onAt[k] < 0) {
                onAt[k] = i;
                matches[i] = {g, false};
                continue;
            }
            if (g < sentGroups) {
                ++duplicates;
                problem("duplicate: seq " + std::to_string(g) + " channel " +
                        std::to_string(channel) + " " + bytes + " at frame " +
                        std::to_string(a.frame));
                continue;
            }
        } else if (c >= 0 && isOff && o.noteOffs) {
            bool found = false;
            for (uint32_t g = a.bytes[1]; g < sentOffs; g += 128) {
                const size_t k = static_cast<size_t>(g) * channelCount + static_cast<size_t>(c);
                if (offAt[k] < 0) {
                    offAt[k] = i;
                    matches[i] = {g, true};
                    found = true;
                    break;
                }
            }
            if (found) continue;
        }
        ++unexpected;
        const size_t shown = std::min<size_t>(std::max<size_t>(a.size, 1), 3) * 3 - 1;
        problem("unexpected: " + std::string(bytes).substr(0, shown) + " at frame " +
                std::to_string(a.frame));
    }

    // The arrivals, in the order they came.
    std::vector<Stats> stats(channelCount);
    std::string out;
    char line[160];
    for (uint32_t i = 0; i < arrived; ++i) {
        const Arrival& a = r.log[i];
        const int channel = (a.bytes[0] & 0x0F) + 1;
        const Match& m = matches[i];
        if (m.group < 0) {
            std::snprintf(line, sizeof line, "? %d %02X %u %u - %" PRIu32 " -\n", channel,
                          a.bytes[0], a.bytes[1], a.bytes[2], a.frame);
        } else {
            const auto g = static_cast<size_t>(m.group);
            const jack_nframes_t sent = m.off ? s.offFrames[g] : s.onFrames[g];
            const int64_t latency = latencyOf(sent, a.frame);
            stats[static_cast<size_t>(channelIndex[channel - 1])].add(latency);
            std::snprintf(line, sizeof line,
                          "%zu %d %02X %u %u %" PRIu32 " %" PRIu32 " %" PRId64 "\n", g, channel,
                          a.bytes[0], a.bytes[1], a.bytes[2], sent, a.frame, latency);
        }
        out += line;
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);

    // Missing messages, and per group the order in which its channels arrived.
    uint32_t missing = 0, outOfOrder = 0;
    auto checkGroups = [&](const std::vector<int64_t>& at, uint32_t groups, const char* what,
                           const std::vector<jack_nframes_t>& sentFrames) {
        for (uint32_t g = 0; g < groups; ++g) {
            int64_t last = -1;
            bool ordered = true;
            std::string order;
            for (size_t c = 0; c < channelCount; ++c) {
                const int64_t i = at[static_cast<size_t>(g) * channelCount + c];
                if (i < 0) {
                    ++missing;
                    problem("missing: seq " + std::to_string(g) + " channel " +
                            std::to_string(o.channels[c]) + " " + what + " sent at frame " +
                            std::to_string(sentFrames[g]));
                    continue;
                }
                if (i < last) ordered = false;
                last = std::max(last, i);
            }
            if (!ordered) {
                ++outOfOrder;
                std::vector<std::pair<int64_t, int>> arrivals;
                for (size_t c = 0; c < channelCount; ++c) {
                    const int64_t i = at[static_cast<size_t>(g) * channelCount + c];
                    if (i >= 0) arrivals.emplace_back(i, o.channels[c]);
                }
                std::sort(arrivals.begin(), arrivals.end());
                for (const auto& [i, channel] : arrivals) {
                    order += (order.empty() ? "" : ",") + std::to_string(channel);
                }
                problem("out of order: seq " + std::to_string(g) + " " + what +
                        "s arrived on channels " + order);
            }
        }
    };
    checkGroups(onAt, sentGroups, "note-on", s.onFrames);
    if (o.noteOffs) checkGroups(offAt, sentOffs, "note-off", s.offFrames);
    // Groups that were never sent (the run timed out) are missing too.
    const uint32_t perGroup = static_cast<uint32_t>(channelCount) * (o.noteOffs ? 2 : 1);
    const uint32_t unsent = (o.count - sentGroups) * static_cast<uint32_t>(channelCount) +
                            (o.noteOffs ? (o.count - sentOffs) * channelCount : 0);
    missing += unsent;
    if (unsent != 0) problem(std::to_string(unsent) + " messages were never sent");

    std::string report = problems;
    for (size_t c = 0; c < channelCount; ++c) {
        const Stats& st = stats[c];
        if (st.n == 0) {
            std::snprintf(line, sizeof line, "channel %d: n=0\n", o.channels[c]);
        } else {
            std::snprintf(line, sizeof line,
                          "channel %d: n=%u min=%" PRId64 " max=%" PRId64
                          " mean=%.2f jitter=%" PRId64 "\n",
                          o.channels[c], st.n, st.min, st.max, static_cast<double>(st.sum) / st.n,
                          st.max - st.min);
        }
        report += line;
    }
    const uint32_t overflow = r.overflow.load();
    const uint32_t writeFailures = s.writeFailures.load();
    std::snprintf(line, sizeof line,
                  "frame_probe: %" PRIu64
                  " expected, %u missing, %u out of order, %u duplicate, "
                  "%u unexpected, %u not recorded, %u not written, %u xruns\n",
                  static_cast<uint64_t>(o.count) * perGroup, missing, outOfOrder, duplicates,
                  unexpected, overflow, writeFailures, gXruns.load());
    report += line;
    std::fputs(report.c_str(), stderr);
    const bool ok = missing == 0 && outOfOrder == 0 && duplicates == 0 && unexpected == 0 &&
                    overflow == 0 && writeFailures == 0;
    return ok ? 0 : 1;
}

bool connect(jack_client_t* client, const std::string& source, const std::string& destination) {
    const int result = jack_connect(client, source.c_str(), destination.c_str());
    if (result != 0 && result != EEXIST) {
        std::fprintf(stderr, "frame_probe: cannot connect %s to %s\n", source.c_str(),
                     destination.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--offset-ramp") {
            o.offsetRamp = true;
            continue;
        }
        if (arg == "--note-offs") {
            o.noteOffs = true;
            continue;
        }
        if (i + 1 >= argc) return usage("missing value after " + arg);
        const std::string value = argv[++i];
        uint64_t number = 0;
        if (arg == "--client") {
            o.client = value;
        } else if (arg == "--to") {
            o.to = value;
        } else if (arg == "--from") {
            o.from = value;
        } else if (arg == "--count") {
            if (!parseUnsigned(value, number) || number < 1 || number > kMaxGroups) {
                return usage("--count: expected 1 to " + std::to_string(kMaxGroups));
            }
            o.count = static_cast<uint32_t>(number);
        } else if (arg == "--channels") {
            if (!parseChannels(value, o.channels)) {
                return usage("--channels: expected channels 1-16, each once, e.g. 1,2,3");
            }
        } else if (arg == "--seed") {
            if (!parseUnsigned(value, o.seed)) return usage("--seed: expected a number");
        } else if (arg == "--gap-periods") {
            if (!parseUnsigned(value, number) || number < 1 || number > 1000) {
                return usage("--gap-periods: expected 1 to 1000");
            }
            o.gapPeriods = static_cast<uint32_t>(number);
        } else if (arg == "--settle") {
            if (!parseUnsigned(value, number) || number > 600000) {
                return usage("--settle: expected milliseconds");
            }
            o.settleMs = static_cast<int>(number);
        } else if (arg == "--timeout") {
            char* end = nullptr;
            o.timeoutSeconds = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(o.timeoutSeconds > 0)) {
                return usage("--timeout: expected seconds");
            }
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (o.noteOffs && o.gapPeriods < 2) {
        return usage("--note-offs needs --gap-periods 2 or more (they go out in the next period)");
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(o.timeoutSeconds * 1000));

    Sender sender;
    sender.channels = o.channels;
    sender.count = o.count;
    sender.gapPeriods = o.gapPeriods;
    sender.offsetRamp = o.offsetRamp;
    sender.noteOffs = o.noteOffs;
    std::mt19937_64 random(o.seed);
    sender.randoms.resize(o.count);
    for (uint32_t& r : sender.randoms) r = static_cast<uint32_t>(random() >> 32);
    sender.offsets.assign(o.count, 0);
    sender.onFrames.assign(o.count, 0);
    sender.offFrames.assign(o.count, 0);

    Receiver receiver;
    // Room for everything twice over and then some: a device that duplicates or adds
    // messages is reported, not lost.
    const size_t expected = static_cast<size_t>(o.count) * o.channels.size() * (o.noteOffs ? 2 : 1);
    receiver.log.resize(expected * 2 + 1024);

    sender.client = openClient(o.client + "-send");
    if (sender.client == nullptr) return 2;
    receiver.client = openClient(o.client + "-recv");
    if (receiver.client == nullptr) {
        jack_client_close(sender.client);
        return 2;
    }
    auto closeAll = [&] {
        jack_client_close(sender.client);
        jack_client_close(receiver.client);
    };
    sender.port =
        jack_port_register(sender.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    receiver.port =
        jack_port_register(receiver.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (sender.port == nullptr || receiver.port == nullptr) {
        closeAll();
        return usage("cannot register the ports");
    }
    jack_set_process_callback(sender.client, senderProcess, &sender);
    jack_set_process_callback(receiver.client, receiverProcess, &receiver);
    jack_set_xrun_callback(receiver.client, onXrun, nullptr);
    jack_on_shutdown(sender.client, onShutdown, nullptr);
    jack_on_shutdown(receiver.client, onShutdown, nullptr);
    if (jack_activate(sender.client) != 0 || jack_activate(receiver.client) != 0) {
        closeAll();
        return usage("cannot activate the clients");
    }
    const std::string sendPort = o.client + "-send:out";
    const std::string recvPort = o.client + "-recv:in";
    if ((!o.to.empty() && !connect(sender.client, sendPort, o.to)) ||
        (!o.from.empty() && !connect(receiver.client, o.from, recvPort))) {
        closeAll();
        return 2;
    }
    std::fprintf(stderr, "ready %s %s\n", sendPort.c_str(), recvPort.c_str());

    const bool connected = waitFor(
        [&] {
            return jack_port_connected(sender.port) > 0 && jack_port_connected(receiver.port) > 0;
        },
        deadline);
    if (!connected) {
        std::fprintf(stderr, "frame_probe: %s\n",
                     gServerGone.load() ? "the JACK server went away"
                                        : "the ports were not connected in time");
        closeAll();
        return 1;
    }
    std::fprintf(stderr, "sending rate=%" PRIu32 " period=%" PRIu32 "\n",
                 jack_get_sample_rate(sender.client), jack_get_buffer_size(sender.client));
    sender.go.store(true, std::memory_order_release);

    const bool sent =
        waitFor([&] { return sender.done.load(std::memory_order_acquire); }, deadline);
    const Clock::time_point settleEnd =
        std::min(deadline, Clock::now() + std::chrono::milliseconds(o.settleMs));
    if (sent) {
        waitFor([&] { return receiver.count.load(std::memory_order_acquire) >= expected; },
                settleEnd);
        // A few periods more, so that duplicates right behind the last message are seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
        std::fprintf(stderr, "frame_probe: %s before everything was sent\n",
                     gServerGone.load() ? "the JACK server went away" : "timed out");
    }
    // After this neither callback runs: what they wrote is the main thread's to read.
    if (!gServerGone.load()) {
        jack_deactivate(sender.client);
        jack_deactivate(receiver.client);
    }
    const int code = analyse(o, sender, receiver);
    if (!gServerGone.load()) closeAll();
    return code;
}
