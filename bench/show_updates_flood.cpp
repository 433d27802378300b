// The program itself, as a user runs it (`harlune --server URL`, linked, the show loaded), while
// the cloud's show-updates channel floods it with pings: what the bridge's process holds, read
// from this separate process out of /proc, and how its channel fares.
//
// BM_PingFlood/0: the server reads the answers; BM_PingFlood/1: it leaves them unread;
// BM_PingFlood/2: no flood, the same 10 s of a running show, for what the bridge grows by anyway.
// Each floods for 10 s after the channel has opened and settled. Counters:
//   rss_before_MiB       resident memory of the bridge just before the flood
//   rss_peak_growth_MiB  the most it held during the flood, sampled every 10 ms, above that
//   rss_after_MiB        resident memory once the flood is over
//   channel_opens        channels the bridge opened during the flood (it reopens each one the
//                        flood ends, a second later)
//   pings_sent           pings the server wrote; pongs_read: answers it read back
//   channel_kept         1 when, after the flood, the bridge's next channel stays open 3 s
//
// Needs what the program's own test needs: the PulseAudio test daemon and the private Secret
// Service (`source scripts/services/pulseaudio.sh; source scripts/services/secret-service.sh`),
// and a network namespace holding only loopback, because the program broadcasts for Art-Net
// nodes:
//   unshare --net -- sh -c 'ip link set lo up && exec build/dev/bench/bench_show_updates_flood'

#include "support/EventLoop.h"
#include "support/ProgramRun.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestShowCloud.h"

#include "QtBenchmarkMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

namespace {

using namespace harlune;
using test::TestCloud;

constexpr int kFloodMs = 10'000;

std::optional<double> residentMiB(pid_t pid) {
    const std::optional<bench::ProcessSample> sample = bench::sampleProcess(pid);
    return sample ? std::optional(double(sample->residentBytes) / (1024.0 * 1024.0)) : std::nullopt;
}

void BM_PingFlood(benchmark::State& state) {
    if (const QString problem = bench::programRunProblem(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    const TestCloud::ShowUpdatesPings floods[] = {TestCloud::ShowUpdatesPings::floodReadingPongs,
                                                  TestCloud::ShowUpdatesPings::floodLeavingPongs,
                                                  TestCloud::ShowUpdatesPings::none};
    const TestCloud::ShowUpdatesPings pings = floods[state.range(0)];

    for (auto _ : state) {
        TestCloud cloud;
        test::serveTestShow(cloud, test::testEngineScript());
        if (!cloud.start()) {
            state.SkipWithError("the local test cloud did not start");
            return;
        }
        bench::BridgeHome home;
        if (const QString failed = home.storeToken(cloud.baseUrl(), cloud.deviceToken());
            !failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            return;
        }
        bench::ProgramRun bridge;
        if (const QString failed = bridge.start(
                home, {QStringLiteral("--server"), cloud.baseUrl().toString()}, home.environment());
            !failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            return;
        }
        const pid_t pid = bridge.pid();
        const auto stop = [&bridge] { (void)bridge.terminate(); };
        if (!test::processEventsUntil([&] { return cloud.showUpdatesClientCount() == 1; }, 30000)) {
            stop();
            state.SkipWithError("the program never opened its show-updates channel");
            return;
        }
        // The show loads and the dashboard settles first.
        test::processEventsUntil([] { return false; }, 3000);
        const std::optional<double> before = residentMiB(pid);
        const int opensBefore = cloud.showUpdatesConnections();

        cloud.setShowUpdatesPings(pings);
        double peak = before.value_or(0);
        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < kFloodMs && bridge.isRunning()) {
            test::processEventsUntil([] { return false; }, 10);
            peak = std::max(peak, residentMiB(pid).value_or(0));
        }
        const qint64 floodMs = flood.elapsed();
        const int opens = cloud.showUpdatesConnections() - opensBefore;
        cloud.setShowUpdatesPings(TestCloud::ShowUpdatesPings::none);

        // The next channel, without the flood, stays: past the reconnect that may be due, one
        // channel is open and no other opens.
        test::processEventsUntil([] { return false; }, 1500);
        const bool reopened =
            test::processEventsUntil([&] { return cloud.showUpdatesClientCount() == 1; }, 10000);
        const int opensAtReopen = cloud.showUpdatesConnections();
        test::processEventsUntil([] { return false; }, 3000);
        const bool kept = reopened && cloud.showUpdatesClientCount() == 1 &&
                          cloud.showUpdatesConnections() == opensAtReopen;
        const std::optional<double> after = residentMiB(pid);
        const bool running = bridge.isRunning();
        stop();
        if (!running || !before) {
            state.SkipWithError("the program ended during the flood");
            return;
        }
        state.SetIterationTime(double(floodMs) / 1000.0);
        state.counters["rss_before_MiB"] = *before;
        state.counters["rss_peak_growth_MiB"] = peak - *before;
        state.counters["rss_after_MiB"] = after.value_or(-1);
        state.counters["channel_opens"] = opens;
        state.counters["pings_sent"] = double(cloud.showUpdatesPingsSent());
        state.counters["pongs_read"] = double(cloud.showUpdatesPongsReceived());
        state.counters["channel_kept"] = kept ? 1 : 0;
    }
}
BENCHMARK(BM_PingFlood)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return harlune::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
