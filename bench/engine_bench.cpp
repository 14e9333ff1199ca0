// The engine's hot paths against a baseline measured in the same run: copying the
// three bytes straight to the recording device. Also counts operator new calls, so
// an allocation creeping into the path of a note, sent at once or queued, shows up.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "maps/map_file.h"
#include "maps/map_table.h"
#include "relay/engine/engine.h"
#include "relay/midi/memory_midi_system.h"
#include "relay/midi/short_message.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr size_t kLogRoom = 1 << 16;  // records kept before the log is cleared
// Channel 1, note 60, velocity 100: the one message whose map entry setEntry fills in. With target
// 72, channel 2 and 80 percent, it should leave as 0x91, 72, 80, the same bytes the baseline
// sends.
constexpr uint32_t kNoteOn = engine::packShortMessage(0x90, 60, 100);

// Fills all eight columns for one note. `ch` counts from 0, while the value stored under kChan
// counts from 1, so the 2 written there comes out as status 0x91. A `patch` or `ctrl` of -1 means
// the note brings no program change or controller with it.
void setEntry(maps::MapTable& map, int ch, int note, int to, int port, int ms, int patch,
              int ctrl) {
    map.set(maps::kTo, ch, note, to);
    map.set(maps::kChan, ch, note, 2);
    map.set(maps::kPort, ch, note, port);
    map.set(maps::kVelPercent, ch, note, 80);
    map.set(maps::kPlusMs, ch, note, ms);
    map.set(maps::kPatch, ch, note, patch);
    map.set(maps::kCtrlNr, ch, note, ctrl);
    map.set(maps::kCtrVal, ch, note, 100);
}

// Slot 1 open on device 1, the map's channel 1 note 60 as given.
struct Rig {
    Rig(int plusMs, int patch, int ctrl) {
        // Room is reserved before any loop runs, so that growth of the recording log is not
        // counted as an allocation of the engine.
        midi.reserveRecords(kLogRoom);
        maps::MapTable map;
        setEntry(map, 0, 60, 72, 1, plusMs, patch, ctrl);
        relay.publishMap(map);
        relay.MidiOutputPort(1).setPortId(1);
        relay.MidiOutputPort(1).setActive(true);
    }
    // Must stay declared before `relay`: members are built in this order, and the engine is
    // constructed from `midi`.
    engine::MemoryMidiSystem midi{5};
    engine::NoteRelayEngine relay{midi};
};

// Call after the loop; the counter itself allocates once.
void reportAllocations(benchmark::State& state, uint64_t before) {
    // Worked out before the counter is stored below, so that storing it does not add to the
    // figure. The guard avoids dividing by zero when no iteration ran.
    const double perIteration = double(testsupport::allocationsSoFar() - before) /
                                double(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/iter"] = perIteration;
}

void BM_Baseline_CopyToDevice(benchmark::State& state) {
    engine::MemoryMidiSystem midi{5};
    midi.reserveRecords(kLogRoom);
    auto device = midi.openOutput(1);
    size_t n = 0;
    const uint64_t before = testsupport::allocationsSoFar();
    for (auto _ : state) {
        benchmark::DoNotOptimize(device->send(0x91, 72, 80));
        // Each send adds one record, so clearing after 65,536 of them keeps the log within its
        // reserved room.
        if (++n == kLogRoom) {
            midi.clearSent();
            n = 0;
        }
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_Baseline_CopyToDevice);

void BM_ProcMapMidiMessage_NoteSentAtOnce(benchmark::State& state) {
    Rig rig(0, -1, -1);
    size_t n = 0;
    const uint64_t before = testsupport::allocationsSoFar();
    for (auto _ : state) {
        rig.relay.procMapMidiMessage(kNoteOn);
        if (++n == kLogRoom) {
            rig.midi.clearSent();
            n = 0;
        }
    }
    // The test uses the total rather than the average: a single allocation in a million iterations
    // would show as almost 0 per iteration, yet still fails here.
    const uint64_t allocated =
        testsupport::allocationsSoFar() - before;  // before counters allocate
    reportAllocations(state, before);
    if (allocated != 0) state.SkipWithError("allocated on the sent-at-once path");
}
BENCHMARK(BM_ProcMapMidiMessage_NoteSentAtOnce);

// A switch by program change between the two maps of a set (channel 16), against a
// note sent at once above: one compare-exchange, no file, no allocation.
void BM_ProcMapMidiMessage_MapSetSwitch(benchmark::State& state) {
    Rig rig(0, -1, -1);
    namespace fs = std::filesystem;
    // The process id in the name keeps two runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("engine_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    maps::MapTable map;
    setEntry(map, 0, 60, 72, 1, 0, -1, -1);
    const std::string files[2] = {(dir / "a.map").string(), (dir / "b.map").string()};
    maps::writeMapFile(files[0], map);
    // The second map differs from the first only in its target note, 74 instead of 72.
    setEntry(map, 0, 60, 74, 1, 0, -1, -1);
    maps::writeMapFile(files[1], map);
    rig.relay.chooseMapSet({{files[0], files[1]}, 16});
    fs::remove_all(dir);  // read whole when chosen: the files are no longer needed
    uint8_t program = 0;
    const uint64_t before = testsupport::allocationsSoFar();
    for (auto _ : state) {
        // 0xCF is a program change on channel 16, the channel given to chooseMapSet. The program
        // alternates 0, 1, 0, so successive messages ask for different entries.
        rig.relay.procMapMidiMessage(engine::packShortMessage(0xCF, program));
        program ^= 1;
    }
    const uint64_t allocated = testsupport::allocationsSoFar() - before;
    reportAllocations(state, before);
    if (allocated != 0) state.SkipWithError("allocated on the switch path");
    // `program` was flipped after the last message, so flipping it back gives the one last sent.
    // After three iterations 0, 1, 0 were sent and `program` is 1, so entry 0 must be in use.
    if (rig.relay.mapSetEntryInUse() != int(program ^ 1)) state.SkipWithError("no switch");
    if (!rig.midi.sent().empty()) state.SkipWithError("a switch was forwarded");
}
BENCHMARK(BM_ProcMapMidiMessage_MapSetSwitch);

// A delay of 5 ms, program 10 and controller 7 make each note queue three events instead of
// sending at once.
void BM_ProcMapMidiMessage_NoteQueuedWithProgramAndController(benchmark::State& state) {
    Rig rig(5, 10, 7);
    uint32_t n = 0;
    const uint64_t before = testsupport::allocationsSoFar();
    for (auto _ : state) {
        rig.relay.procMapMidiMessage(kNoteOn);  // three queue inserts
        // Drains the queue every 1,000 notes, at 3,000 events, outside the timing. Moving the tick
        // 10 on passes the 5 ms delay, so the whole batch is due. Pausing stops the clock but not
        // the allocation counter, so an allocation while draining also fails the run.
        if (++n == 1000) {
            state.PauseTiming();
            rig.relay.setTickCount(rig.relay.tickCount() + 10);
            rig.relay.PopItemFromHeap();
            rig.midi.clearSent();
            n = 0;
            state.ResumeTiming();
        }
    }
    const uint64_t allocated = testsupport::allocationsSoFar() - before;
    reportAllocations(state, before);
    if (allocated != 0) state.SkipWithError("allocated on the queued path");
}
BENCHMARK(BM_ProcMapMidiMessage_NoteQueuedWithProgramAndController);

void BM_PopItemFromHeap_EmptyQueue(benchmark::State& state) {
    Rig rig(0, -1, -1);
    for (auto _ : state) rig.relay.PopItemFromHeap();
}
BENCHMARK(BM_PopItemFromHeap_EmptyQueue);

void BM_PopItemFromHeap_NothingDueOf1000(benchmark::State& state) {
    Rig rig(0, -1, -1);
    // The last field is the absolute tick at which the event is due. The engine's tick must stay
    // below 1,000,000 here, so that nothing is released and every call meets the same 1,000
    // waiting events.
    for (int i = 0; i < 1000; ++i) rig.relay.AddItemToHeap({0x91, 72, 80, 1, 1000000u + i});
    const uint64_t before = testsupport::allocationsSoFar();
    for (auto _ : state) rig.relay.PopItemFromHeap();
    reportAllocations(state, before);
}
BENCHMARK(BM_PopItemFromHeap_NothingDueOf1000);

// 1,000 events due: one call sends them all (time per call; per event = / 1000).
void BM_PopItemFromHeap_Release1000Due(benchmark::State& state) {
    Rig rig(0, -1, -1);
    for (auto _ : state) {
        state.PauseTiming();
        rig.midi.clearSent();
        for (uint32_t i = 0; i < 1000; ++i) {
            // 7919 shares no factor with 1000, so the offsets 0, 919, 838, 757 and so on hit each
            // value from 0 to 999 once, out of order. The queue therefore has to sort them.
            rig.relay.AddItemToHeap({0x91, 72, 80, 1, rig.relay.tickCount() + (i * 7919) % 1000});
        }
        // The largest offset is 999, so 1,000 ticks further on every event is due.
        rig.relay.setTickCount(rig.relay.tickCount() + 1000);
        state.ResumeTiming();
        rig.relay.PopItemFromHeap();
    }
    state.counters["events/call"] = 1000;
}
BENCHMARK(BM_PopItemFromHeap_Release1000Due)->Unit(benchmark::kMicrosecond);

// Prints the usual console table and also keeps each run's time by benchmark name, for main to
// compare once all have finished.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Aggregates such as means are left out, and so are runs ended by SkipWithError: a
            // benchmark that failed its allocation check gets no ratio.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
                // The adjusted time is in the benchmark's own unit. Only microseconds are
                // converted, so a benchmark registered in milliseconds would need its own factor
                // here.
                ns[r.benchmark_name()] = r.GetAdjustedRealTime() *
                                         (r.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
            }
        }
    }
    std::map<std::string, double> ns;  // nanoseconds per iteration
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto& t = reporter.ns;
    const double base = t["BM_Baseline_CopyToDevice"];
    // Looking up a name that has no result yields 0. If a filter left the baseline out, there is
    // nothing to divide by and the summary is skipped.
    if (base <= 0) return 0;
    std::printf("\nBaseline, three bytes copied to the recording device: %.1f ns\n", base);
    for (const auto& [name, value] : t) {
        if (name == "BM_Baseline_CopyToDevice") continue;
        std::printf("%-60s %10.1f ns  = %6.1fx baseline\n", name.c_str(), value, value / base);
    }
    // These lookups come after the loop because operator[] inserts a zero entry for a missing
    // name, which the loop would print.
    const double release = t["BM_PopItemFromHeap_Release1000Due"];
    if (release > 0) {
        std::printf("Releasing 1,000 due events: %.1f ns per event = %.1fx baseline\n",
                    release / 1000, release / 1000 / base);
    }
    const double atOnce = t["BM_ProcMapMidiMessage_NoteSentAtOnce"];
    if (atOnce > 0) {
        std::printf("A note sent at once: %.1f ns (goal: under 200 ns, no allocation)\n", atOnce);
    }
    const double switchNs = t["BM_ProcMapMidiMessage_MapSetSwitch"];
    if (atOnce > 0 && switchNs > 0) {
        std::printf("A map set switch: %.1f ns = %.2fx a note sent at once (goal: within 1.2x)\n",
                    switchNs, switchNs / atOnce);
    }
    return 0;
}
