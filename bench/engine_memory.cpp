// The engine host's memory over a long show, in this process and faster than real time: the test
// engine script with a show of 32 fixtures on four universes gets music-like hops (one or two a
// tick, as 48 kHz audio gives at 60 Hz) and is stepped 60 times a simulated second, the plot and
// palette read every fifth tick, 70 simulated minutes as fast as the machine runs them. Nothing
// returns to an event loop in between, like a loop thread of its own; JavaScriptCore collects
// only as its allocations ask.
//
// BM_EngineShowHour: resident size at 10 simulated minutes and at 70 (rss_10min_MiB,
// rss_70min_MiB), their difference, the highest reading after minute 10, and the time per tick;
// a line every 10 simulated minutes goes to standard error.
// A show whose memory settles keeps rss_growth_MiB near 0 after its first minutes.
//   build/dev/bench/bench_engine_memory

#include "show/EngineHost.h"
#include "support/TestEngineScript.h"

#include "QtBenchmarkMain.h"
#include "support/FourUniverseShow.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

using namespace harlune;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::int64_t kTicksPerMinute = 60 * 60;

std::int64_t residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// A hop of a 128 BPM track: a kick on every beat over a slowly breathing mix.
MicHop musicHop(std::int64_t index) {
    constexpr double hopSeconds = 512.0 / 48000.0;
    const double t = static_cast<double>(index) * hopSeconds;
    const double beatPhase = std::fmod(t * 128.0 / 60.0, 1.0);
    const double kick = std::exp(-beatPhase * 12.0);
    const double breath = 0.5 + 0.5 * std::sin(t * 0.05);
    MicHop hop;
    hop.levels.low = -60.0 + 45.0 * kick;
    hop.levels.mid = -45.0 + 12.0 * breath + 3.0 * std::sin(t * 7.1);
    hop.levels.high = -55.0 + 10.0 * breath + 4.0 * std::sin(t * 13.3);
    hop.levels.all = std::max({hop.levels.low, hop.levels.mid, hop.levels.high}) - 3.0;
    hop.levels.lowDominance = 0.3 + 0.6 * kick;
    hop.levels.onset = beatPhase < 0.05 ? 1.0 : 0.1 * breath;
    hop.dt = hopSeconds;
    hop.sampleRate = 48000.0;
    return hop;
}

void BM_EngineShowHour(benchmark::State& state) {
    for (auto _ : state) {
        EngineHost engine;
        engine.loadHarness(test::testEngineScript());
        if (!engine.loadShow(bench::fourUniverseShow(), {}) || !engine.hasRealizedShow()) {
            state.SkipWithError("the test engine did not realise the show");
            return;
        }
        engine.applyControl({.modeId = QStringLiteral("pulse"), .manualDimmer = 0.8});

        constexpr std::int64_t ticks = 70 * kTicksPerMinute;
        std::int64_t hopIndex = 0;
        double hopsDue = 0;
        std::int64_t at10 = 0;
        std::int64_t peakAfter10 = 0;
        std::vector<MicHop> hops;
        const auto begin = std::chrono::steady_clock::now();
        for (std::int64_t tick = 1; tick <= ticks; ++tick) {
            hopsDue += 48000.0 / 512.0 / 60.0; // 1.5625 hops a tick
            hops.clear();
            while (hopsDue >= 1.0) {
                hops.push_back(musicHop(hopIndex++));
                hopsDue -= 1.0;
            }
            const std::optional<QString> frame =
                hops.empty() ? engine.latestFrameJSON() : engine.updateClassical(hops);
            if (frame) {
                benchmark::DoNotOptimize(engine.step(*frame, 1.0 / 60.0, tick % 5 == 0));
            }
            if (tick % (kTicksPerMinute / 6) == 0) { // every 10 simulated seconds
                const std::int64_t resident = residentBytes();
                if (tick % (10 * kTicksPerMinute) == 0) {
                    std::fprintf(stderr, "%3lld min  rss %6.1f MiB\n",
                                 static_cast<long long>(tick / kTicksPerMinute),
                                 static_cast<double>(resident) / kMiB);
                }
                if (tick == 10 * kTicksPerMinute) {
                    at10 = resident;
                } else if (tick > 10 * kTicksPerMinute) {
                    peakAfter10 = std::max(peakAfter10, resident);
                }
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const std::int64_t at70 = residentBytes();
        state.SetIterationTime(seconds);
        state.counters["rss_10min_MiB"] = static_cast<double>(at10) / kMiB;
        state.counters["rss_70min_MiB"] = static_cast<double>(at70) / kMiB;
        state.counters["rss_growth_MiB"] = static_cast<double>(at70 - at10) / kMiB;
        state.counters["rss_peak_after_10min_MiB"] = static_cast<double>(peakAfter10) / kMiB;
        state.counters["us_per_tick"] = seconds * 1e6 / static_cast<double>(ticks);
    }
}
BENCHMARK(BM_EngineShowHour)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return harlune::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
