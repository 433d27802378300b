// How evenly the bridge sends while a show runs: the headless bridge (the real engine host with
// the test engine script, the test show on four universes, linked to the local test cloud,
// listening to a PulseAudio pipe source that plays music in real time, the output loop on its
// own thread) sends ArtDmx to a loopback address, where a thread of this process stamps every
// packet. Reported are the gaps between consecutive ArtDmx of Art-Net universe 0, as
// gap_p50_ms, gap_p99_ms and gap_max_ms, over 10 s in each of three conditions:
//
// BM_OutputCadence/dashboard: the dashboard of that model, shown in this process, repaints at
//   60 Hz on the main thread.
// BM_OutputCadence/stalledMain: the main thread is blocked for 500 ms every 2 s.
// BM_OutputCadence/busyCores: one busy process per core runs beside the bridge.
//
// Budget: p99 ≤ 20 ms, max ≤ 50 ms in all three. Needs the PulseAudio test daemon
// (`source scripts/services/pulseaudio.sh`):
//   build/dev/bench/bench_output_cadence

#include "app/LinkedBridgeDashboard.h"
#include "dmx/UniverseRoute.h"
#include "model/AppModel.h"
#include "support/EventLoop.h"
#include "support/HeadlessBridge.h"
#include "support/InMemoryCredentialStore.h"
#include "support/ProgramRun.h"
#include "support/PulseTestDaemon.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestModelHarness.h"
#include "support/TestShowCloud.h"
#include "support/UdpReceiver.h"

#include "QtBenchmarkMain.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <csignal>
#include <spawn.h>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace harlune;
using namespace std::chrono_literals;

enum class Condition { dashboard, stalledMain, busyCores };

constexpr auto kMeasured = 10s;

// One spinning process per core, ended by process id. Each is a shell of its own, not a fork of
// this process: a fork copies the bridge's page tables under its memory lock and leaves every page
// shared until written, which would stall the bridge's threads in a way no program beside a real
// bridge can.
class BusyCores {
public:
    BusyCores() {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        char shell[] = "/bin/sh";
        char command[] = "-c";
        char loop[] = "while :; do :; done";
        char* arguments[] = {shell, command, loop, nullptr};
        for (long i = 0; i < cores; ++i) {
            pid_t pid = -1;
            if (::posix_spawn(&pid, shell, nullptr, nullptr, arguments, environ) == 0) {
                children_.push_back(pid);
            }
        }
    }
    ~BusyCores() {
        for (const pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> children_;
};

double milliseconds(bench::SteadyClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_OutputCadence(benchmark::State& state, Condition condition) {
    const QString daemon = test::pulseTestDaemonProblem();
    if (!daemon.isEmpty()) {
        state.SkipWithError(daemon.toStdString().c_str());
        return;
    }
    const std::string address = test::uniqueLoopbackAddress(3);
    bench::ArtDmxListener listener(address);
    bench::PipeMicrophone microphone;
    test::TestCloud cloud;
    if (!listener.problem().empty() || !microphone.problem().isEmpty() || !cloud.start()) {
        state.SkipWithError(("the listener, the microphone or the test cloud did not start: " +
                             listener.problem() + microphone.problem().toStdString())
                                .c_str());
        return;
    }
    test::serveTestShow(cloud, test::testEngineScript(), 4);
    auto storage =
        test::headlessBridgeStorage(address, std::make_shared<test::InMemoryCredentialStore>());
    storage->makeCache()->saveRoutes({{1, UniverseRoute::ArtNet{0}},
                                      {2, UniverseRoute::ArtNet{1}},
                                      {3, UniverseRoute::ArtNet{2}},
                                      {4, UniverseRoute::ArtNet{3}}});
    test::TestModelHarness::Options options = test::headlessBridgeOptions(cloud, storage);
    options.outputThread = true;
    test::TestModelHarness harness(options);
    AppModel& model = harness.model();
    (void)harness.link(cloud.deviceToken());
    model.bootstrap();
    const bool up = test::processEventsUntil(
        [&] {
            return model.connectionStatus() == ConnectionStatus::connected && model.isListening();
        },
        20000);
    if (!up || !test::chooseAudioInput(model, microphone.sourceName())) {
        state.SkipWithError(
            ("the bridge did not connect and listen: " + model.statusMessage().toStdString())
                .c_str());
        return;
    }

    std::unique_ptr<LinkedBridgeDashboard> dashboard;
    QTimer repaint;
    QTimer stall;
    std::unique_ptr<BusyCores> busy;
    switch (condition) {
    case Condition::dashboard:
        dashboard =
            std::make_unique<LinkedBridgeDashboard>(model, LinkedBridgeDashboard::Navigation{});
        dashboard->resize(980, 680);
        dashboard->show();
        repaint.setTimerType(Qt::PreciseTimer);
        QObject::connect(&repaint, &QTimer::timeout, [&] { dashboard->repaint(); });
        repaint.start(16);
        break;
    case Condition::stalledMain:
        QObject::connect(&stall, &QTimer::timeout, [] { std::this_thread::sleep_for(500ms); });
        stall.start(2000);
        break;
    case Condition::busyCores:
        busy = std::make_unique<BusyCores>();
        break;
    }

    std::vector<double> gaps;
    std::int64_t packets = 0;
    for (auto _ : state) {
        (void)listener.take();
        const auto started = bench::SteadyClock::now();
        (void)test::processEventsUntil(
            [] { return false; }, static_cast<int>(std::chrono::milliseconds(kMeasured).count()));
        std::optional<bench::SteadyClock::time_point> previous;
        for (const bench::ArtDmxListener::Packet& packet : listener.take()) {
            if (packet.universe != 0) {
                continue;
            }
            ++packets;
            if (previous) {
                gaps.push_back(milliseconds(packet.at - *previous));
            }
            previous = packet.at;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(bench::SteadyClock::now() - started).count());
    }
    repaint.stop();
    stall.stop();
    busy.reset();
    model.stopEngineLoop();
    if (gaps.empty()) {
        state.SkipWithError("no ArtDmx of universe 0 arrived");
        return;
    }
    state.counters["gap_p50_ms"] = bench::percentile(gaps, 0.5);
    state.counters["gap_p99_ms"] = bench::percentile(gaps, 0.99);
    state.counters["gap_max_ms"] = bench::percentile(gaps, 1.0);
    state.counters["frames_per_second"] =
        static_cast<double>(packets) /
        std::chrono::duration<double>(kMeasured * state.iterations()).count();
}
BENCHMARK_CAPTURE(BM_OutputCadence, dashboard, Condition::dashboard)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_OutputCadence, stalledMain, Condition::stalledMain)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_OutputCadence, busyCores, Condition::busyCores)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return harlune::bench::runBenchmarksIn<QApplication>(argc, argv);
}
