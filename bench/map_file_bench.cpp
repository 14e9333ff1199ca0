// Reading and writing a full map file, beside QSettings (INI format) reading the same
// file: the baseline a C++ developer would reach for. Prints the ratio at the end.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "maps/map_file.h"

#ifdef NR_HAVE_QT
#include <QSettings>
#include <QString>
#endif

namespace {

// The lambda runs once, on the first call, so later callers get the same directory. The process id
// in the name keeps two runs at the same time out of each other's files, and main removes the
// directory through this same function.
std::string benchDir() {
    static std::string dir = [] {
        auto d =
            std::filesystem::temp_directory_path() / ("map_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

// The file is written on the first call and then shared, so BM_ReadMapFile and the QSettings
// baseline parse the same content and their ratio compares like with like.
std::string fullMapFile() {
    static std::string path = [] {
        std::string p = benchDir() + "/full.map";
        maps::writeMapFile(p, maps::MapTable::newMap());
        return p;
    }();
    return path;
}

void BM_ReadMapFile(benchmark::State& state) {
    std::string path = fullMapFile();
    for (auto _ : state) {
        // A new table each round keeps one load from building on the last; its construction and
        // destruction count in the time, as they do in the QSettings loop.
        maps::MapTable table;
        maps::readMapFile(path, table);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_ReadMapFile)->Unit(benchmark::kMicrosecond);

void BM_WriteMapFileNew(benchmark::State& state) {
    std::string path = benchDir() + "/written.map";
    maps::MapTable table = maps::MapTable::newMap();
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the last round's file makes each timed write create one; the pause keeps the
        // removal out of the measurement. In a round with nothing to remove, the call just fails.
        std::remove(path.c_str());
        state.ResumeTiming();
        maps::writeMapFile(path, table);
    }
}
BENCHMARK(BM_WriteMapFileNew)->Unit(benchmark::kMicrosecond);

void BM_WriteMapFileOverExisting(benchmark::State& state) {
    std::string path = benchDir() + "/over.map";
    maps::MapTable table = maps::MapTable::newMap();
    // This untimed write makes sure that even the first timed round finds a file to replace.
    maps::writeMapFile(path, table);
    for (auto _ : state) maps::writeMapFile(path, table);
}
BENCHMARK(BM_WriteMapFileOverExisting)->Unit(benchmark::kMicrosecond);

// A 4 MB file of a million sections "[a]": once 17 s and 4 GB, since every section
// reserved room for a map's 128 lines.
void BM_ReadMillionSections(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count. The stream closes when the lambda returns, before the first read.
    static const std::string path = [] {
        std::string p = benchDir() + "/sections.map";
        std::ofstream out(p, std::ios::binary);
        for (int i = 0; i < 1000000; ++i) out << "[a]\n";
        return p;
    }();
    for (auto _ : state) {
        maps::MapTable table;
        maps::readMapFile(path, table);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_ReadMillionSections)->Unit(benchmark::kMicrosecond);

#ifdef NR_HAVE_QT
void BM_QSettingsReadBaseline(benchmark::State& state) {
    std::string path = fullMapFile();
    QString qpath = QString::fromStdString(path);
    // Section and key names are built before the loop, so the baseline is not charged for
    // formatting them. Columns count from 1 and channels from 0, hence c + 1 beside plain k.
    QString sections[8][16];
    QString keys[128];
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 16; ++k)
            sections[c][k] = QString::fromStdString(maps::mapSectionName(c + 1, k));
    for (int n = 0; n < 128; ++n) keys[n] = QString::number(n);
    time_t stamp = 1000000000;
    for (auto _ : state) {
        // QSettings caches a parsed file until it changes: give it a new time stamp so
        // every round really reads the file, as a load does.
        state.PauseTiming();
        struct utimbuf times {
            stamp, stamp
        };
        // utimbuf holds whole seconds, so the stamp moves by one second a round: 1000000000, then
        // 1000000001.
        ++stamp;
        ::utime(path.c_str(), &times);
        state.ResumeTiming();
        maps::MapTable table;
        QSettings settings(qpath, QSettings::IniFormat);
        for (int c = 0; c < 8; ++c) {
            for (int k = 0; k < 16; ++k) {
                settings.beginGroup(sections[c][k]);
                for (int n = 0; n < 128; ++n) {
                    bool ok = false;
                    int v = settings.value(keys[n]).toInt(&ok);
                    // A missing key or a value that is not a number leaves ok false, and the table
                    // keeps what it had there. One round makes 8 * 16 * 128 = 16384 lookups.
                    if (ok) table.set(c + 1, k, n, v);
                }
                settings.endGroup();
            }
        }
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_QSettingsReadBaseline)->Unit(benchmark::kMicrosecond);
#endif

// Keeps each benchmark's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions the library also reports aggregates such as the mean; those and
            // runs without iterations are passed over. A repeated benchmark keeps its last time.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
        }
    }
    // Keyed by benchmark name, in each benchmark's own unit. All are registered in microseconds,
    // which main's texts and its division by 1000 rely on.
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.perIteration;
    // A command-line filter can leave a benchmark out. Asking count first matters because
    // operator[] would add a zero entry, to be printed as a time or divided by.
    if (t.count("BM_ReadMapFile")) {
        std::printf("\nFull map read: %.0f us per load (goal: under 2000 us)\n",
                    t["BM_ReadMapFile"]);
    }
    if (t.count("BM_ReadMapFile") && t.count("BM_QSettingsReadBaseline")) {
        std::printf(
            "QSettings baseline: %.0f us per load; ratio QSettings / ours = %.1fx (goal: 3x or "
            "more)\n",
            t["BM_QSettingsReadBaseline"], t["BM_QSettingsReadBaseline"] / t["BM_ReadMapFile"]);
    }
    if (t.count("BM_ReadMillionSections")) {
        // Microseconds to milliseconds: 250000 prints as 250 ms.
        std::printf("A million sections (4 MB): %.0f ms per read (goal: well under 1000 ms)\n",
                    t["BM_ReadMillionSections"] / 1000.0);
    }
    std::filesystem::remove_all(benchDir());
    benchmark::Shutdown();
    return 0;
}
