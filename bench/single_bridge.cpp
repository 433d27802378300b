// What one bridge per user costs a start, before anything else runs: the first start takes the
// per-user lock (open, flock, its process id written) and lets go at the end; a start that
// finds the lock held learns so. Neither may hold back the first frame, so both must stay far
// below a millisecond. The lock lives where the bridge keeps it, in the user's runtime folder
// (a tmpfs on a desktop), here in a temporary folder inside it.

#include "app/SingleBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "QtBenchmarkMain.h"

namespace {

using harlune::SingleBridge;

QString runtimeFolder() {
    const QString user = SingleBridge::userFolder();
    return (user.isEmpty() ? QDir::tempPath() : user) + QStringLiteral("/harlune-bench-XXXXXX");
}

void BM_FirstStartClaimsTheLock(benchmark::State& state) {
    QTemporaryDir folder(runtimeFolder());
    for (auto _ : state) {
        SingleBridge start(folder.path());
        benchmark::DoNotOptimize(start.claim());
    }
}
BENCHMARK(BM_FirstStartClaimsTheLock)->Unit(benchmark::kMicrosecond);

void BM_SecondStartFindsTheLockHeld(benchmark::State& state) {
    QTemporaryDir folder(runtimeFolder());
    SingleBridge running(folder.path());
    if (running.claim() != SingleBridge::Claim::bridge) {
        state.SkipWithError("the lock could not be taken");
        return;
    }
    for (auto _ : state) {
        SingleBridge start(folder.path());
        benchmark::DoNotOptimize(start.claim());
    }
}
BENCHMARK(BM_SecondStartFindsTheLockHeld)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return harlune::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
