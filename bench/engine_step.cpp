// One engine step: evaluate the frame text, call the script's step, parse 4 universes of 512
// channels, and on refresh ticks also sample 14 fixtures and a palette.
//   build/dev/bench/bench_engine_step

#include "show/EngineHost.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Prebuilt result: the step itself costs next to nothing, so the figure is the host's.
constexpr const char* kMinimalScript = R"(
globalThis.BridgeEngine = (function () {
    const dmx = {};
    for (let u = 1; u <= 4; u++) {
        const channels = new Array(512);
        for (let i = 0; i < 512; i++) { channels[i] = (i * u) % 256; }
        dmx[String(u)] = channels;
    }
    const fixtures = [];
    for (let i = 0; i < 14; i++) {
        fixtures.push({id: 'f' + i, color: {r: 1, g: 0.5, b: 0}, dimmer: 255, strobe: 0});
    }
    const result = {dmx: dmx, fixtures: fixtures, color_palette: [[1, 0, 0], [0, 1, 0], [0, 0, 1]]};
    class RuntimeDirectorSession {
        constructor() { this.show = null; this.director = {getRealized: () => this.show}; }
        loadShow(subset) { this.show = subset; }
        step(frame, dt) { return result; }
    }
    return {RuntimeDirectorSession};
})();
)";

// The two adjacent raw literals join into one JSON object. The script's step ignores its frame
// argument, so these readings don't change the result it returns.
constexpr const char* kFrame =
    R"({"low":0.4,"mid":0.3,"high":0.1,"all":0.3,"sustained_low":0.2,"low_dominance":0.5,)"
    R"("drop":0,"bpm":124,"beat_count":17,"beat":true,"beat_confidence":0.8,"downbeat":false})";

// Builds the host on the first call and returns the same one afterwards, so both benchmarks and
// all their repetitions share one loaded script and show, and loading stays outside the timed
// loops.
harlune::EngineHost& preparedHost() {
    static harlune::EngineHost host;
    static bool loaded = false;
    if (!loaded) {
        host.loadHarness(QString::fromLatin1(kMinimalScript));
        QByteArray subset = R"({"fixtures":[)";
        // Ids run from f0 to f13, matching the fixtures in the script's result. The comma goes
        // before every entry but the first: i = 1 appends ,{"id":"f1","x":1,"y":0}.
        for (int i = 0; i < 14; ++i) {
            subset += (i > 0 ? "," : "") + QByteArray(R"({"id":"f)") + QByteArray::number(i) +
                      R"(","x":)" + QByteArray::number(i) + R"(,"y":0})";
        }
        subset += "]}";
        host.loadCachedShow(subset);
        loaded = true;
    }
    return host;
}

void stepWith(benchmark::State& state, bool refreshVisuals) {
    harlune::EngineHost& host = preparedHost();
    const QString frame = QString::fromLatin1(kFrame);
    for (auto _ : state) {
        auto buffers = host.step(frame, 1.0 / 60, refreshVisuals);
        benchmark::DoNotOptimize(buffers);
        // The order of the tests matters: an empty result is ruled out before it is dereferenced.
        // Universes are keyed from 1, so at(4) is the last of the four, not a fifth.
        if (!buffers || buffers->size() != 4 || buffers->at(4).size() != 512) {
            state.SkipWithError("the step did not return 4 universes of 512 channels");
            break;
        }
    }
}

void BM_EngineStep(benchmark::State& state) {
    stepWith(state, false);
}

void BM_EngineStepWithRefresh(benchmark::State& state) {
    stepWith(state, true);
    // Checked once after the loop, outside the timing; preparedHost() hands back the host just
    // stepped, so the plot is the one its refreshes left.
    if (harlune::EngineHost& host = preparedHost(); host.lightingPlot().lamps.size() != 14) {
        state.SkipWithError("the refresh did not sample 14 lamps");
    }
}

BENCHMARK(BM_EngineStep)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_EngineStepWithRefresh)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, since the first of them creates the host.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
