// What the machine itself charges a thread that wakes 60 times a second, as the output thread
// does, before the bridge does any work: the CPU time of one wake-up from a timer, and how much
// longer the same walk through memory takes right after a 16.7 ms sleep than back to back (the
// caches are cold by then). On a virtual machine both can be many times what they are on bare
// metal; the whole-bridge figures of bench_bridge_cost are read against these.

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTicks = 300; // five seconds at 60 a second
constexpr long kFrameNanoseconds = 16'666'667;
constexpr std::size_t kWalkBytes = 4u << 20;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class FrameTimer {
public:
    FrameTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {
        const itimerspec every{{0, kFrameNanoseconds}, {0, kFrameNanoseconds}};
        if (fd_ >= 0) {
            timerfd_settime(fd_, 0, &every, nullptr);
        }
    }
    ~FrameTimer() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    bool ok() const { return fd_ >= 0; }
    void wait() const {
        std::uint64_t expirations = 0;
        benchmark::DoNotOptimize(read(fd_, &expirations, sizeof expirations));
    }

private:
    int fd_;
};

// One cache line in every 64 bytes, in an order the prefetcher cannot follow.
std::uint64_t walk(const std::vector<std::uint8_t>& memory) {
    std::uint64_t sum = 0;
    const std::size_t lines = memory.size() / 64;
    for (std::size_t i = 0; i < lines; ++i) {
        sum += memory[((i * 7919) % lines) * 64];
    }
    return sum;
}

void BM_WakeAt60Hz(benchmark::State& state) {
    const FrameTimer timer;
    if (!timer.ok()) {
        state.SkipWithError("no timerfd");
        return;
    }
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        for (int tick = 0; tick < kTicks; ++tick) {
            timer.wait();
        }
        const double spent = threadCpuSeconds() - before;
        state.SetIterationTime(double(kTicks) / 60.0);
        state.counters["cpu_us_per_wake"] = spent / kTicks * 1e6;
        state.counters["cpu_percent"] = 100.0 * spent / (double(kTicks) / 60.0);
    }
}
BENCHMARK(BM_WakeAt60Hz)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_MemoryWalkHotAndAfterASleep(benchmark::State& state) {
    const FrameTimer timer;
    if (!timer.ok()) {
        state.SkipWithError("no timerfd");
        return;
    }
    const std::vector<std::uint8_t> memory(kWalkBytes, 1);
    const auto timeWalks = [&](bool paced) {
        double spent = 0;
        for (int tick = 0; tick < kTicks; ++tick) {
            if (paced) {
                timer.wait();
            }
            const double before = threadCpuSeconds();
            benchmark::DoNotOptimize(walk(memory));
            spent += threadCpuSeconds() - before;
        }
        return spent / kTicks * 1e6;
    };
    for (auto _ : state) {
        const double hot = timeWalks(false);
        const double paced = timeWalks(true);
        state.SetIterationTime(double(kTicks) / 60.0);
        state.counters["hot_us_per_walk"] = hot;
        state.counters["paced_us_per_walk"] = paced;
        state.counters["paced_over_hot"] = paced / hot;
    }
}
BENCHMARK(BM_MemoryWalkHotAndAfterASleep)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
