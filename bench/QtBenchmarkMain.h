#pragma once
// The body of main() for a benchmark whose code needs a Qt application object (timers, the
// event loop, sockets): the object lives for the whole run.

#include <benchmark/benchmark.h>

namespace harlune::bench {

template <class Application> int runBenchmarksIn(int argc, char** argv) {
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace harlune::bench
