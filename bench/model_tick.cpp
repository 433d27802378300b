// One model tick's output: the desk merged into four engine buffers of 512 channels, the result
// published as the DMX preview, and four ArtDmx packets built and sent through the production
// UDP transport to a receiver on a loopback address. Measured with the desk live (the merge makes
// the desk's 512-channel buffer) and not live. The engine step is not part of it.
//
// Then the whole tick: the engine host running the test engine script with a show of 32 fixtures
// over four universes analyses the hop, steps the show (every fifth tick also sampling the plot
// and the palette), and the readings are published before the same output.
//
// BM_ModelTickParts runs the same engine calls as a tick, one by one, and reports the median of
// each in microseconds: the audio analysis of the hop (analysis_us), the show step on a plain
// tick (step_us) and on a refresh tick (refresh_step_us), and the merge and four sends
// (output_us); tick_us is the whole tick through the model, so what the four leave is the
// model's and the loop's own share. tick_p99_us and tick_max_us give the whole tick's tail in
// wall time, tick_cpu_p99_us and tick_cpu_max_us in the thread's CPU time (the difference is time
// the thread was kept from running).
//   build/dev/bench/bench_model_tick

#include "dmx/NWUDPSocket.h"
#include "model/AppModel.h"
#include "support/TestEngineScript.h"
#include "support/TestModelHarness.h"
#include "support/UdpReceiver.h"

#include "QtBenchmarkMain.h"
#include "support/FourUniverseShow.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <span>

namespace {

using namespace harlune;

// A model built through the tests' harness with the production UDP transport, whose four
// virtual universes go to Art-Net universes 0 to 3 at a receiver on a loopback address. The
// receiver is bound but never read: once its buffer is full the kernel drops datagrams quietly,
// as a node would that is slower than the show.
class LoopbackArtNetModel {
public:
    explicit LoopbackArtNetModel(bool realEngine)
        : address_(test::uniqueLoopbackAddress()),
          receiver_(address_.c_str(), ArtNetSender::artNetPort, true) {
        test::TestModelHarness::Options options;
        options.realEngine = realEngine;
        options.realArtNetTransport = true;
        harness_ = std::make_unique<test::TestModelHarness>(options);
        AppModel& model = harness_->model();
        model.setArtnetEnabled(true);
        model.setArtnetHost(QString::fromStdString(address_));
        model.setEnttecEnabled(false);
        std::vector<UniverseRoute> routes;
        for (std::int64_t universe = 1; universe <= 4; ++universe) {
            routes.push_back({universe, UniverseRoute::ArtNet{universe - 1}});
        }
        model.setRoutes(routes);
    }

    // False, with the benchmark skipped, when the receiver could not be bound.
    bool ready(benchmark::State& state) const {
        if (!receiver_.isOpen()) {
            state.SkipWithError(
                ("no receiver on " + address_ + ":6454: " + receiver_.error()).c_str());
        }
        return receiver_.isOpen();
    }
    AppModel& model() { return harness_->model(); }
    test::TestModelHarness& harness() { return *harness_; }

    // Skips the benchmark when the loopback connection failed or was rebuilt while timed.
    void checkStayedReady(benchmark::State& state) {
        const UDPTransportStatus status = model().dmxOutput().artNetTransportStatus();
        if (!status.isReady || status.sendFailures != 0 || status.recoveries != 0) {
            state.SkipWithError("the loopback connection did not stay ready");
        }
    }

private:
    std::string address_;
    test::UdpReceiver receiver_;
    std::unique_ptr<test::TestModelHarness> harness_;
};

void BM_ModelTickOutput(benchmark::State& state) {
    const bool deskLive = state.range(0) != 0;
    LoopbackArtNetModel rig(false);
    if (!rig.ready(state)) {
        return;
    }
    AppModel& model = rig.model();
    DmxBuffers engine;
    for (std::int64_t universe = 1; universe <= 4; ++universe) {
        std::vector<std::uint8_t> channels(512);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            channels[i] = static_cast<std::uint8_t>(i * static_cast<std::size_t>(universe));
        }
        engine[universe] = std::move(channels);
    }
    model.setDeskLive(deskLive);
    std::vector<double> levels(24);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = static_cast<double>(i) / 24.0;
    }
    model.setDeskLevels(levels);
    model.setDeskGrandMaster(0.8);

    model.outputMergedDmx(engine);
    rig.harness().udpSocket().waitForQueue(); // the connection is ready before timing starts

    for (auto _ : state) {
        model.outputMergedDmx(engine);
    }
    rig.checkStayedReady(state);
}
BENCHMARK(BM_ModelTickOutput)->ArgName("deskLive")->Arg(0)->Arg(1);

// The test engine with the four-universe show realised, one tick sent, and the connection ready
// before timing starts; false (the benchmark skipped) when the rig or the engine is not.
bool playFourUniverseShow(benchmark::State& state, LoopbackArtNetModel& rig) {
    if (!rig.ready(state)) {
        return false;
    }
    EngineHosting& engine = rig.model().engine();
    engine.loadHarness(test::testEngineScript());
    if (!engine.loadShow(bench::fourUniverseShow(), {}) || !engine.hasRealizedShow()) {
        state.SkipWithError("the test engine did not realise the show");
        return false;
    }
    engine.applyControl({.modeId = QStringLiteral("pulse"), .manualDimmer = 0.8});
    rig.model().tick();
    rig.harness().udpSocket().waitForQueue();
    return true;
}

void BM_ModelTickWithEngine(benchmark::State& state) {
    LoopbackArtNetModel rig(true);
    if (!playFourUniverseShow(state, rig)) {
        return;
    }
    AppModel& model = rig.model();
    for (auto _ : state) {
        rig.harness().scheduler().stall(1.0 / 60.0);
        model.tick();
        rig.harness().clearAnnouncements();
    }
    if (model.lastEngineBuffers().size() != 4) {
        state.SkipWithError("the engine did not return four universes");
    }
    rig.checkStayedReady(state);
}
BENCHMARK(BM_ModelTickWithEngine)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ModelTickParts(benchmark::State& state) {
    LoopbackArtNetModel rig(true);
    if (!playFourUniverseShow(state, rig)) {
        return;
    }
    AppModel& model = rig.model();
    EngineHosting& engine = model.engine();

    using Clock = std::chrono::steady_clock;
    const auto micros = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    MicHop silent;
    silent.dt = 1.0 / 60.0;
    silent.sampleRate = 44100;
    std::vector<double> analysis, step, refreshStep, output, tick, tickCpu;
    int n = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        const std::optional<QString> frame = engine.updateClassical(std::span(&silent, 1));
        const Clock::time_point t1 = Clock::now();
        const bool refresh = ++n % 5 == 0;
        const auto buffers = engine.step(frame.value_or(QString()), 1.0 / 60.0, refresh);
        const Clock::time_point t2 = Clock::now();
        model.outputMergedDmx(buffers.value_or(DmxBuffers{}));
        const Clock::time_point t3 = Clock::now();
        rig.harness().scheduler().stall(1.0 / 60.0);
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        model.tick();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        const Clock::time_point t4 = Clock::now();
        tickCpu.push_back((c1.tv_sec - c0.tv_sec) * 1e6 + (c1.tv_nsec - c0.tv_nsec) / 1e3);
        rig.harness().clearAnnouncements();
        analysis.push_back(micros(t1 - t0));
        (refresh ? refreshStep : step).push_back(micros(t2 - t1));
        output.push_back(micros(t3 - t2));
        tick.push_back(micros(t4 - t3));
    }
    const auto median = [](std::vector<double> values) {
        if (values.empty()) {
            return 0.0;
        }
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    state.counters["analysis_us"] = median(analysis);
    state.counters["step_us"] = median(step);
    state.counters["refresh_step_us"] = median(refreshStep);
    state.counters["output_us"] = median(output);
    state.counters["tick_us"] = median(tick);
    state.counters["tick_p99_us"] = [&] {
        std::vector<double> sorted = tick;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() * 99 / 100];
    }();
    state.counters["tick_max_us"] =
        tick.empty() ? 0.0 : *std::max_element(tick.begin(), tick.end());
    std::sort(tickCpu.begin(), tickCpu.end());
    state.counters["tick_cpu_p99_us"] = tickCpu.empty() ? 0.0 : tickCpu[tickCpu.size() * 99 / 100];
    state.counters["tick_cpu_max_us"] = tickCpu.empty() ? 0.0 : tickCpu.back();
    rig.checkStayedReady(state);
}
BENCHMARK(BM_ModelTickParts)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return harlune::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
