// The soak's evening (bench/soak_evening.cpp: four maps switched by program changes,
// delays, a split, the sustain pedal, pitch bends) replayed through the engine running in
// periods on the in-memory MIDI system: as under JACK, without a server, an xrun or a
// second process. Each message arrives at the frame of its millisecond, as soak_player
// plays it. Every slot must send what `notemap play` (the millisecond clock) prints for
// the same events, as bench/soak.sh runs it: the same messages in the same milliseconds,
// the same messages as the relay stops, and no note left sounding. Only the order within
// one millisecond may differ: in a period what falls due at a message's frame leaves
// before that message's own sends, on the millisecond clock after them.
//
// A longer or another evening: NR_EVENING_SECONDS=1200 NR_EVENING_SEED=2 engine_evening_test

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/soak_evening.h"
#include "relay/engine/engine.h"
#include "relay/midi/memory_midi_system.h"
#include "relay/midi/short_message.h"

namespace fs = std::filesystem;

namespace {

using engine::kSlotCount;
using engine::MemoryMidiSystem;
using engine::NoteRelayEngine;

// The longest delay of the evening's maps is 250 ms: a second drains the queue.
constexpr uint64_t kDrainMs = 1000;

int envInt(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : otherwise;
}

// One message a slot sent, in the millisecond of the evening it left in.
struct Heard {
    uint64_t ms;
    uint8_t status, data1, data2;
    auto operator<=>(const Heard&) const = default;
};
using PerSlot = std::array<std::vector<Heard>, kSlotCount>;

std::string text(const Heard& h) {
    char line[48];
    std::snprintf(line, sizeof line, "%llu %02X %02X %02X", static_cast<unsigned long long>(h.ms),
                  h.status, h.data1, h.data2);
    return line;
}
void PrintTo(const Heard& h, std::ostream* os) {
    *os << text(h);
}

// What the slots sent while the evening played, and as the relay stopped.
struct Played {
    PerSlot evening;
    PerSlot stop;
    // Messages written to a device at an earlier frame than one written to it before:
    // a JACK port takes a period's events in time order only.
    size_t backInTime = 0;
};

// The notes a slot leaves sounding: per channel and note, note-ons minus note-offs
// (a note-on of velocity 0 is a note-off), what is left above 0.
int leftSounding(const std::vector<Heard>& heard) {
    std::map<std::pair<int, int>, int> held;
    for (const Heard& h : heard) {
        const uint8_t kind = h.status & 0xF0;
        if (kind != 0x80 && kind != 0x90) continue;
        held[{h.status & 0x0F, h.data1}] += kind == 0x90 && h.data2 != 0 ? 1 : -1;
    }
    int left = 0;
    for (const auto& [key, count] : held) left += std::max(0, count);
    return left;
}

std::vector<Heard> sorted(std::vector<Heard> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// a - b as multisets.
std::vector<Heard> minus(const std::vector<Heard>& a, const std::vector<Heard>& b) {
    const std::vector<Heard> sa = sorted(a), sb = sorted(b);
    std::vector<Heard> out;
    std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(out));
    return out;
}

std::vector<Heard> withoutTime(std::vector<Heard> v) {
    for (Heard& h : v) h.ms = 0;
    return v;
}

class Evening {
public:
    Evening(int seconds, unsigned seed) : seconds_(seconds), seed_(seed) {
        char name[] = "/tmp/nr_evening_XXXXXX";
        if (::mkdtemp(name) != nullptr) dir_ = name;
    }
    ~Evening() {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    Evening(const Evening&) = delete;
    Evening& operator=(const Evening&) = delete;

    // Writes the evening and its maps; false when it could not.
    bool prepare() {
        if (dir_.empty()) return false;
        const soak::Evening evening = soak::makeEvening(seconds_, seed_);
        events_ = evening.events;
        return soak::writeEvening(evening, dir_) && !events_.empty();
    }

    const std::vector<soak::Event>& events() const { return events_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    engine::MapSetList mapSet() const {
        engine::MapSetList list;
        for (const char* name : soak::kMapNames)
            list.files.push_back(path(std::string(name) + ".map"));
        list.switchChannel = soak::kSwitchChannel;
        return list;
    }

    // `notemap play` on the evening as bench/soak.sh runs it: "TICK SLOT STATUS DATA1
    // DATA2" lines, every slot's messages in the ticks they left in. False when it failed.
    bool reference(std::vector<std::pair<int, Heard>>& lines) const {
        std::string set;
        for (const std::string& file : mapSet().files) set += (set.empty() ? "" : ",") + file;
        const std::string out = path("expected");
        const std::string command = "'" NOTEMAP_BIN "' play '" + path("a.map") + "' '" +
                                    path("evening.events") + "' --set '" + set +
                                    "' --switch-channel " + std::to_string(soak::kSwitchChannel) +
                                    " >'" + out + "'";
        if (std::system(command.c_str()) != 0) return false;
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            unsigned long long tick = 0;
            unsigned slot = 0, s = 0, d1 = 0, d2 = 0;
            if (std::sscanf(line.c_str(), "%llu %u %x %x %x", &tick, &slot, &s, &d1, &d2) != 5 ||
                slot < 1 || slot > kSlotCount) {
                return false;
            }
            lines.push_back({static_cast<int>(slot),
                             Heard{tick, static_cast<uint8_t>(s), static_cast<uint8_t>(d1),
                                   static_cast<uint8_t>(d2)}});
        }
        return !lines.empty();
    }

    // The evening through the engine in periods of `frames` frames at `rate`, set up as
    // `notemap relay` sets it up (slot k on memory device k - 1); the keyboard starts
    // `lead` frames after the clock. Each message arrives at frame ms * rate / 1000 of the
    // keyboard, as soak_player sends it; a frame the slots send at is counted back to the
    // millisecond nearest to it.
    Played replay(uint32_t rate, uint32_t frames, uint64_t lead) const {
        MemoryMidiSystem midi{kSlotCount, 1};
        midi.runInPeriods(rate, frames);
        Played played;
        NoteRelayEngine relay(midi);
        relay.MidiInDeviceId = 0;
        for (int slot = 1; slot <= kSlotCount; ++slot) relay.MidiOutDeviceId(slot) = slot - 1;
        relay.MapperFileName = path("a.map");
        relay.FillMapperArrays();
        relay.chooseMapSet(mapSet());
        EXPECT_TRUE(relay.procStartTimer().empty());
        midi.clearSent();

        const uint64_t origin = midi.nextPeriodFrame() + lead;
        const uint64_t last = origin + (events_.back().ms + kDrainMs) * rate / 1000;
        size_t next = 0;
        while (midi.nextPeriodFrame() <= last) {
            const uint64_t from = midi.nextPeriodFrame();
            for (; next < events_.size(); ++next) {
                const soak::Event& e = events_[next];
                const uint64_t frame = origin + e.ms * rate / 1000;
                if (frame >= from + frames) break;
                midi.injectAt(0, static_cast<uint32_t>(frame - from),
                              engine::packShortMessage(e.status, e.data1, e.data2));
            }
            midi.runPeriods(1);
        }
        std::array<uint64_t, kSlotCount> lastFrame{};
        const auto sort = [&](const std::vector<MemoryMidiSystem::Sent>& sent, PerSlot& into,
                              bool timed) {
            for (const MemoryMidiSystem::Sent& s : sent) {
                uint64_t& lastAt = lastFrame[static_cast<size_t>(s.device)];
                if (s.frame < lastAt) ++played.backInTime;
                lastAt = s.frame;
                const uint64_t ms =
                    timed && s.frame >= origin ? ((s.frame - origin) * 1000 + rate / 2) / rate : 0;
                into[static_cast<size_t>(s.device)].push_back({ms, s.status, s.data1, s.data2});
            }
        };
        sort(midi.takeSent(), played.evening, true);
        relay.procStopTimer();
        sort(midi.takeSent(), played.stop, false);
        return played;
    }

    // The input events from `from` to `to` ms, one a line, for a message that differs.
    std::string inputAround(uint64_t from, uint64_t to) const {
        std::ostringstream out;
        for (const soak::Event& e : events_) {
            if (e.ms < from || e.ms > to) continue;
            out << "    in " << text(Heard{e.ms, e.status, e.data1, e.data2}) << "\n";
        }
        return out.str();
    }

private:
    const int seconds_;
    const unsigned seed_;
    std::string dir_;
    std::vector<soak::Event> events_;
};

struct PeriodRow {
    uint32_t rate;
    uint32_t frames;
    uint64_t lead;  // frames between the clock's start and the keyboard's
};

std::string rowName(const ::testing::TestParamInfo<PeriodRow>& info) {
    return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.frames) +
           "frames_lead" + std::to_string(info.param.lead);
}

class EveningInPeriods : public ::testing::TestWithParam<PeriodRow> {};

TEST_P(EveningInPeriods, EverySlotSendsWhatTheMillisecondClockSends) {
    const PeriodRow& row = GetParam();
    Evening evening(envInt("NR_EVENING_SECONDS", 90),
                    static_cast<unsigned>(envInt("NR_EVENING_SEED", 1)));
    ASSERT_TRUE(evening.prepare());
    std::vector<std::pair<int, Heard>> lines;
    ASSERT_TRUE(evening.reference(lines)) << "notemap play failed";
    const Played played = evening.replay(row.rate, row.frames, row.lead);

    // The reference's lines after the last the engine sent while the evening played are
    // its stop: `notemap play` stops a tick after the last it ran.
    uint64_t lastMs = 0;
    for (const auto& slot : played.evening) {
        for (const Heard& h : slot) lastMs = std::max(lastMs, h.ms);
    }
    PerSlot expected, expectedStop;
    for (const auto& [slot, h] : lines) {
        (h.ms <= lastMs ? expected : expectedStop)[static_cast<size_t>(slot - 1)].push_back(h);
    }

    size_t compared = 0;
    for (size_t k = 0; k < kSlotCount; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k + 1));
        compared += expected[k].size() + expectedStop[k].size();
        const std::vector<Heard> lost = minus(expected[k], played.evening[k]);
        const std::vector<Heard> extra = minus(played.evening[k], expected[k]);
        std::string shown;
        for (size_t i = 0; i < std::min<size_t>(lost.size() + extra.size(), 4); ++i) {
            const bool isLost = i < lost.size();
            const Heard& h = isLost ? lost[i] : extra[i - lost.size()];
            shown += std::string(isLost ? "  lost " : "  extra ") + text(h) + "; the input from " +
                     std::to_string(h.ms > 300 ? h.ms - 300 : 0) + " ms:\n" +
                     evening.inputAround(h.ms > 300 ? h.ms - 300 : 0, h.ms);
        }
        EXPECT_TRUE(lost.empty() && extra.empty())
            << expected[k].size() << " expected, " << played.evening[k].size() << " sent, "
            << lost.size() << " lost, " << extra.size() << " extra (ms STATUS DATA1 DATA2):\n"
            << shown;
        EXPECT_EQ(sorted(withoutTime(played.stop[k])), sorted(withoutTime(expectedStop[k])))
            << "as the relay stops";
        EXPECT_EQ(leftSounding(played.evening[k]), 0);
    }
    EXPECT_EQ(played.backInTime, 0u) << "messages written before one written earlier";
    EXPECT_GT(compared, evening.events().size() / 2) << "too little came out to compare";
    std::printf("[ compared ] %zu messages of %zu events\n", compared, evening.events().size());
}

INSTANTIATE_TEST_SUITE_P(Periods, EveningInPeriods,
                         ::testing::Values(PeriodRow{48000, 512, 0}, PeriodRow{48000, 64, 0},
                                           PeriodRow{48000, 1024, 0}, PeriodRow{44100, 512, 0},
                                           PeriodRow{48000, 512, 37 * 512},
                                           PeriodRow{44100, 256, 1000}),
                         rowName);

}  // namespace
