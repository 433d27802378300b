// Discovery's queue time under a flood of forged ArtPollReply datagrams on loopback: every reply
// names a node never seen before, as a host that makes up MAC addresses would send them. The
// figures include the loopback send and receive of each datagram.
//
//   build/dev/bench/bench_artnet_discovery
//
// BM_FloodOfNewNodes/N: N replies of N different nodes into a fresh discovery; time per
// iteration is the whole flood. BM_RenameAtTableSize/K: one reply that renames a node of a table
// of K nodes, which republishes the table.

#include "dmx/ArtNetDiscovery.h"
#include "support/ArtNetLoopbackNode.h"
#include "support/ManualClock.h"
#include "support/ManualRepeatingTimer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using harlune::ArtNetDiscovery;
using harlune::test::artPollReply;
using harlune::test::LoopbackNode;
using harlune::test::Reply;

// Datagrams sent before discovery is waited for: far below what the socket's receive buffer
// holds, so none is dropped.
constexpr int batch = 64;

class FloodBench {
public:
    FloodBench() {
        auto timer = std::make_unique<harlune::test::ManualRepeatingTimer>();
        ArtNetDiscovery::Environment environment;
        environment.bindPort = 0;
        environment.pollPort = node_.port();
        environment.broadcastTargets = [] { return std::vector<QString>{"127.0.0.1"}; };
        environment.pollTimer = std::move(timer);
        environment.clock = &clock_;
        discovery_ = std::make_unique<ArtNetDiscovery>(std::move(environment));
        discovery_->start();
        discovery_->waitUntilIdle();
        const auto polls = node_.pending();
        if (!polls.empty()) {
            port_ = polls.front().sourcePort;
        }
    }

    bool ready() const { return node_.isOpen() && port_ != 0; }

    // The reply of forged node `index`: its own MAC and reported address.
    static Reply forged(int index) {
        Reply reply;
        reply.mac = {0x02,
                     0x00,
                     0x00,
                     static_cast<std::uint8_t>(index >> 16),
                     static_cast<std::uint8_t>(index >> 8),
                     static_cast<std::uint8_t>(index)};
        reply.ip = {10, static_cast<std::uint8_t>(index >> 16),
                    static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
        reply.shortName = "Node " + std::to_string(index);
        return reply;
    }

    // Sends the replies of nodes first..first+count-1 and waits until discovery has read them.
    bool flood(int first, int count) {
        for (int i = 0; i < count; ++i) {
            if (!node_.sendTo(port_, artPollReply(forged(first + i)))) {
                return false;
            }
            if ((i + 1) % batch == 0) {
                discovery_->waitUntilIdle();
            }
        }
        discovery_->waitUntilIdle();
        return true;
    }

    bool send(const Reply& reply) {
        if (!node_.sendTo(port_, artPollReply(reply))) {
            return false;
        }
        discovery_->waitUntilIdle();
        return true;
    }

    std::size_t publishedNodes() const { return discovery_->state().nodes.size(); }

private:
    LoopbackNode node_;
    harlune::test::ManualClock clock_;
    std::unique_ptr<ArtNetDiscovery> discovery_;
    std::uint16_t port_ = 0;
};

void BM_FloodOfNewNodes(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<FloodBench>();
        if (!bench->ready()) {
            state.SkipWithError("no loopback discovery");
            break;
        }
        state.ResumeTiming();
        if (!bench->flood(0, count)) {
            state.SkipWithError("send failed");
            break;
        }
        state.PauseTiming();
        kept = bench->publishedNodes();
        bench.reset();
        state.ResumeTiming();
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FloodOfNewNodes)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_RenameAtTableSize(benchmark::State& state) {
    const auto size = static_cast<int>(state.range(0));
    FloodBench bench;
    if (!bench.ready() || !bench.flood(0, size)) {
        state.SkipWithError("no loopback discovery");
        return;
    }
    Reply renamed = FloodBench::forged(0);
    int round = 0;
    for (auto _ : state) {
        renamed.shortName = "Renamed " + std::to_string(round++ % 2);
        if (!bench.send(renamed)) {
            state.SkipWithError("send failed");
            break;
        }
    }
    state.counters["kept"] = static_cast<double>(bench.publishedNodes());
}
BENCHMARK(BM_RenameAtTableSize)
    ->Arg(16)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
