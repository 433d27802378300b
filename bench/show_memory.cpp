// The real program's memory while a show runs, as a user runs it: `harlune --server URL` linked
// to the local test cloud with the test show on four universes, a USB-looking input playing
// music in real time, Art-Net to a listener on 127.0.0.1 and the dashboard shown (offscreen).
// The program's resident size, threads and descriptors are read from /proc every 10 s.
//
// BM_ShowMemory/<minutes>/<display>: display 0 draws the window offscreen, display 1 on the X
// server that DISPLAY names (`xvfb-run -a` gives one), as a desktop shows it. The counters give the
// resident size at 10 minutes and at the end (rss_10min_MiB, rss_end_MiB), the growth between them,
// the growth per hour over that span, the largest count of threads and descriptors, the ArtDmx
// rate of all universes together and the CPU use, so a run shows whether the show settles after its
// first ten minutes. A line per minute goes to standard error while it runs.
//
// Needs the services of the test command and a network namespace of loopback only:
//   unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"' build/dev/bench/bench_show_memory
//       --benchmark_filter=BM_ShowMemory/minutes:70/display:0

#include "support/EventLoop.h"
#include "support/ProgramRun.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestShowCloud.h"

#include "QtBenchmarkMain.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using namespace harlune;
using namespace std::chrono_literals;

constexpr int kUniverses = 4;
constexpr double kMiB = 1024.0 * 1024.0;

void BM_ShowMemory(benchmark::State& state) {
    const auto minutes = std::chrono::minutes(state.range(0));
    const bool onDisplay = state.range(1) != 0;
    if (onDisplay && qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X server: run under xvfb-run -a");
        return;
    }
    constexpr auto settled = 10min; // the show's first minutes fill caches and pools
    if (const QString problem = bench::programRunProblem(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    test::TestCloud cloud;
    test::serveTestShow(cloud, test::testEngineScript(), kUniverses);
    if (!cloud.start()) {
        state.SkipWithError("the local test cloud did not start");
        return;
    }
    bench::BridgeHome home;
    if (!home.isValid()) {
        state.SkipWithError("no home folder");
        return;
    }
    if (const QString failed = home.link(cloud.baseUrl(), cloud.deviceToken(), kUniverses);
        !failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    bench::PipeMicrophone microphone;
    if (!microphone.problem().isEmpty()) {
        state.SkipWithError(microphone.problem().toStdString().c_str());
        return;
    }
    bench::ArtDmxListener listener;
    if (!listener.problem().empty()) {
        state.SkipWithError(listener.problem().c_str());
        return;
    }

    for (auto _ : state) {
        bench::ProgramRun run;
        if (const QString failed = run.start(
                home, {QStringLiteral("--server"), cloud.baseUrl().toString()},
                home.environment(onDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen")));
            !failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            break;
        }
        const bool lit = test::processEventsUntil([&] { return listener.count() > 0; }, 30000);
        if (!lit) {
            state.SkipWithError(
                ("no ArtDmx from the program; it said:\n" + run.log().toStdString()).c_str());
            break;
        }
        const bench::SteadyClock::time_point begin = run.startedAt();
        std::optional<bench::ProcessSample> atSettled;
        std::optional<bench::ProcessSample> last;
        int threads = 0;
        int descriptors = 0;
        std::int64_t packetsAtSettled = 0;
        auto nextSample = bench::SteadyClock::now();
        auto nextReport = begin + 1min;
        bool ended = false;
        while (bench::SteadyClock::now() < begin + minutes) {
            test::processEventsUntil([] { return false; }, 1000);
            (void)listener.take(); // counted as they arrive; the packets themselves are not kept
            if (bench::SteadyClock::now() < nextSample) {
                continue;
            }
            nextSample += 10s;
            last = bench::sampleProcess(run.pid());
            if (!last) {
                ended = true;
                break;
            }
            threads = std::max(threads, last->threads);
            descriptors = std::max(descriptors, last->fileDescriptors);
            if (!atSettled && last->at >= begin + settled) {
                atSettled = last;
                packetsAtSettled = listener.count();
            }
            if (last->at >= nextReport) {
                nextReport += 1min;
                std::fprintf(stderr, "%5.1f min  rss %7.1f MiB  threads %d  fds %d  artdmx %lld\n",
                             std::chrono::duration<double>(last->at - begin).count() / 60.0,
                             static_cast<double>(last->residentBytes) / kMiB, last->threads,
                             last->fileDescriptors, static_cast<long long>(listener.count()));
            }
        }
        if (ended || !run.isRunning()) {
            state.SkipWithError(
                ("the program ended while the show ran; it said:\n" + run.log().toStdString())
                    .c_str());
            break;
        }
        if (!atSettled || !last || last->at <= atSettled->at) {
            state.SkipWithError("too short a run to weigh");
            break;
        }
        const double hours = std::chrono::duration<double>(last->at - atSettled->at).count() / 3600;
        const double growth =
            static_cast<double>(last->residentBytes - atSettled->residentBytes) / kMiB;
        state.counters["rss_10min_MiB"] = static_cast<double>(atSettled->residentBytes) / kMiB;
        state.counters["rss_end_MiB"] = static_cast<double>(last->residentBytes) / kMiB;
        state.counters["rss_growth_MiB"] = growth;
        state.counters["rss_growth_MiB_per_hour"] = growth / hours;
        state.counters["threads_max"] = threads;
        state.counters["fds_max"] = descriptors;
        state.counters["artdmx_per_s"] =
            static_cast<double>(listener.count() - packetsAtSettled) / (hours * 3600);
        state.counters["cpu_percent"] = bench::ratesBetween(*atSettled, *last).cpuPercent;
        state.SetIterationTime(std::chrono::duration<double>(last->at - begin).count());
        if (!run.terminate().has_value()) {
            state.SkipWithError("the program had to be killed at the end");
        }
    }
}
// 15 minutes: a quick look; 70: an hour after the first ten minutes.
BENCHMARK(BM_ShowMemory)
    ->ArgNames({"minutes", "display"})
    ->ArgsProduct({{15, 70}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return harlune::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
