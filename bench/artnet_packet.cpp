// Art-Net output costs on the main thread: building one full ArtDmx packet, and one tick's
// worth of four Art-Net routes built and sent through the production transport to a receiver
// on the loopback interface. The "allocs" counter is heap allocations per iteration, counted
// by the replaced global operator new below.

#include "dmx/ArtNetPacketBuilder.h"
#include "dmx/DmxOutputRouter.h"
#include "dmx/LiveDmxOutput.h"
#include "dmx/NWUDPSocket.h"
#include "support/UdpReceiver.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace harlune;

void BM_BuildArtDmxPacket512(benchmark::State& state) {
    std::vector<std::uint8_t> channels(512);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        channels[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t sequence = 1;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        std::vector<std::uint8_t> packet =
            ArtNetPacketBuilder::buildArtDmxPacket(3, sequence++, 0, channels);
        benchmark::DoNotOptimize(packet.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_BuildArtDmxPacket512);

void BM_SendFourUniversesToLoopback(benchmark::State& state) {
    // Bound but never read: once its buffer is full the kernel drops datagrams quietly, as a
    // node would that is slower than the show.
    harlune::test::UdpReceiver receiver("127.0.0.1", ArtNetSender::artNetPort, true);
    if (!receiver.isOpen()) {
        state.SkipWithError(("no receiver on 127.0.0.1:6454: " + receiver.error()).c_str());
        return;
    }
    auto transport = std::make_unique<NWUDPSocket>();
    NWUDPSocket& socket = *transport;
    LiveDmxOutput output(EnttecSerialSender(), std::move(transport));

    DmxBuffers buffers;
    std::vector<UniverseRoute> routes;
    for (std::int64_t universe = 0; universe < 4; ++universe) {
        buffers[universe] = std::vector<std::uint8_t>(512, static_cast<std::uint8_t>(universe));
        routes.push_back({universe, UniverseRoute::ArtNet{universe}});
    }
    const DmxOutputSettings settings{true, false, QStringLiteral("127.0.0.1")};

    DmxOutputRouter::sendAlongRoutes(output, buffers, routes, settings);
    socket.waitForQueue(); // the connection is ready before timing starts

    for (auto _ : state) {
        DmxOutputRouter::sendAlongRoutes(output, buffers, routes, settings);
    }
    const UDPTransportStatus status = socket.snapshot();
    if (!status.isReady || status.sendFailures != 0 || status.recoveries != 0) {
        state.SkipWithError("the loopback connection did not stay ready");
    }
}
BENCHMARK(BM_SendFourUniversesToLoopback);

} // namespace

BENCHMARK_MAIN();
