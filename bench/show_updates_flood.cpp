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

#include "platform/JsonFilePreferencesStore.h"
#include "platform/SecretServiceCredentialStore.h"
#include "show/OfflineShowCache.h"
#include "support/EventLoop.h"
#include "support/PeakMemory.h"
#include "support/PulseTestDaemon.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestShowCloud.h"

#include "QtBenchmarkMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <ifaddrs.h>
#include <net/if.h>
#include <optional>

namespace {

using namespace harlune;
using test::TestCloud;

constexpr int kFloodMs = 10'000;

// Whether an interface other than loopback is up: then the program's broadcasts would leave
// this machine.
bool outsideInterfaceIsUp() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return true;
    }
    bool up = false;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        up = up || ((entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_LOOPBACK) == 0);
    }
    ::freeifaddrs(list);
    return up;
}

double mib(std::optional<qint64> kib) {
    return kib ? double(*kib) / 1024.0 : -1.0;
}

void BM_PingFlood(benchmark::State& state) {
    if (outsideInterfaceIsUp()) {
        state.SkipWithError("run in a network namespace with only loopback (see the top of the "
                            "file): the program broadcasts for Art-Net nodes");
        return;
    }
    if (const QString problem = test::pulseTestDaemonProblem(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("the private Secret Service is not running");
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
        QTemporaryDir home;
        {
            OfflineShowCache cache(std::make_shared<JsonFilePreferencesStore>(
                                       home.filePath(".config/VantrelBridge/preferences.json")),
                                   std::make_shared<SecretServiceCredentialStore>(),
                                   home.filePath("unused"));
            if (cache.saveAuthToken(cloud.deviceToken(), cloud.baseUrl()).has_value()) {
                state.SkipWithError("the device token could not be stored");
                return;
            }
        }
        QProcess bridge;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        bridge.setProcessEnvironment(environment);
        bridge.setProcessChannelMode(QProcess::MergedChannels);
        bridge.start(QStringLiteral(HARLUNE_PROGRAM),
                     {QStringLiteral("--server"), cloud.baseUrl().toString()});
        if (!bridge.waitForStarted(10000)) {
            state.SkipWithError("the program did not start");
            return;
        }
        const QString pid = QString::number(bridge.processId());
        const auto stop = [&bridge] {
            ::kill(static_cast<pid_t>(bridge.processId()), SIGTERM);
            if (!bridge.waitForFinished(10000)) {
                bridge.kill();
                bridge.waitForFinished(5000);
            }
        };
        if (!test::processEventsUntil([&] { return cloud.showUpdatesClientCount() == 1; }, 30000)) {
            stop();
            state.SkipWithError("the program never opened its show-updates channel");
            return;
        }
        // The show loads and the dashboard settles first.
        test::processEventsUntil([] { return false; }, 3000);
        const std::optional<qint64> before = test::statusKiB("VmRSS", pid);
        const int opensBefore = cloud.showUpdatesConnections();

        cloud.setShowUpdatesPings(pings);
        qint64 peak = before.value_or(0);
        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < kFloodMs && bridge.state() == QProcess::Running) {
            test::processEventsUntil([] { return false; }, 10);
            peak = std::max(peak, test::statusKiB("VmRSS", pid).value_or(0));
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
        const std::optional<qint64> after = test::statusKiB("VmRSS", pid);
        const bool running = bridge.state() == QProcess::Running;
        stop();
        if (!running || !before) {
            state.SkipWithError("the program ended during the flood");
            return;
        }
        state.SetIterationTime(double(floodMs) / 1000.0);
        state.counters["rss_before_MiB"] = mib(before);
        state.counters["rss_peak_growth_MiB"] = double(peak - *before) / 1024.0;
        state.counters["rss_after_MiB"] = mib(after);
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
