// The whole bridge headless, from sound to wire: a model linked to the local test cloud (engine
// script whose dimmer follows the low band, the live show, the websocket open) listens to a
// USB-looking microphone of the PulseAudio test daemon and sends ArtDmx to a receiver on a
// loopback address.
//
// BM_ClickToArtDmx: a short low click is written into the microphone's sink while the sink
// otherwise plays silence; timed from the moment the click's first sample is due to play (the
// write time plus the playback stream's reported latency) to the arrival of the first ArtDmx
// whose dimmer is lit. The room goes quiet between clicks. Counters give the median, p99 and the
// worst click in milliseconds.
//
// BM_OfflineStartToArtDmx: a start from the offline cache alone (the cloud gone, no token), with
// the microphone of the session before already hearing the room: from building the model to the
// first ArtDmx on the wire.
//
// BM_ProgramClickToArtDmx and BM_ProgramOfflineStartToArtDmx measure the same as the user meets
// it, from outside the real `harlune` program (support/ProgramRun.h): fresh folders, the device
// token in the Secret Service, clicks written in real time into a PulseAudio pipe source that
// looks like a USB interface, and every ArtDmx stamped on arrival by a thread of the benchmark.
// The click counters are latency_median_ms and latency_p99_ms (from the click's first sample
// entering the pipe to the first lit ArtDmx); the start counter is start_worst_ms (from the
// exec of the program to its first ArtDmx, the cloud stopped, over 20 starts).
//
// Needs the PulseAudio test daemon and, for the program forms, the Secret Service and a network
// namespace with loopback only (`source scripts/services/pulseaudio.sh; source
// scripts/services/secret-service.sh` first):
//   unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"'
//   build/dev/bench/bench_audio_to_wire

#include "cloud/NetworkURLSession.h"
#include "model/AppModel.h"
#include "support/ArtDmxLog.h"
#include "support/EventLoop.h"
#include "support/HeadlessBridge.h"
#include "support/InMemoryCredentialStore.h"
#include "support/PulseTestDaemon.h"
#include "support/TestCloud.h"
#include "support/TestModelHarness.h"
#include "support/UdpReceiver.h"

#include "QtBenchmarkMain.h"
#include "support/ProgramRun.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace harlune;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
// Written in small pieces so the playback stream stays short and the click is not queued behind
// much silence.
constexpr int kChunkFrames = 96;                                                // 2 ms
constexpr std::uint32_t kTargetLatencyBytes = 5 * kRate / 1000 * sizeof(float); // 5 ms

// Plays silence into a sink, and a click when asked, on a thread of its own.
class ClickPlayer {
public:
    explicit ClickPlayer(const QString& sinkName) {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = kRate;
        spec.channels = 1;
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = kTargetLatencyBytes;
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(kChunkFrames * sizeof(float));
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        const QByteArray device = sinkName.toUtf8();
        int error = 0;
        stream_ = pa_simple_new(nullptr, "harlune-bench", PA_STREAM_PLAYBACK, device.constData(),
                                "clicks", &spec, nullptr, &attributes, &error);
        if (stream_ == nullptr) {
            error_ = pa_strerror(error);
            return;
        }
        // Two cycles of 100 Hz at 0.8: a click whose energy lies in the low band.
        for (int i = 0; i < kRate / 50; ++i) {
            click_.push_back(
                0.8f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 100.0 * i / kRate)));
        }
        thread_ = std::thread([this] { run(); });
    }
    ~ClickPlayer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (stream_ != nullptr) {
            pa_simple_free(stream_);
        }
    }
    ClickPlayer(const ClickPlayer&) = delete;
    ClickPlayer& operator=(const ClickPlayer&) = delete;

    bool ready() const { return stream_ != nullptr; }
    const std::string& error() const { return error_; }

    // Writes a click next and returns when its first sample is due to play; nothing when the
    // stream failed.
    std::optional<Clock::time_point> click() {
        std::unique_lock lock(mutex_);
        due_.reset();
        clickWanted_ = true;
        changed_.wait_for(lock, 2s, [&] { return due_.has_value() || failed_; });
        return due_;
    }

private:
    void run() {
        const std::vector<float> silence(kChunkFrames, 0.0f);
        while (!stop_) {
            bool clicking = false;
            {
                const std::lock_guard lock(mutex_);
                clicking = clickWanted_;
                clickWanted_ = false;
            }
            int error = 0;
            if (clicking) {
                const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
                const Clock::time_point due = Clock::now() + std::chrono::microseconds(latency);
                const bool written = pa_simple_write(stream_, click_.data(),
                                                     click_.size() * sizeof(float), &error) == 0;
                const std::lock_guard lock(mutex_);
                if (written) {
                    due_ = due;
                } else {
                    failed_ = true;
                }
                changed_.notify_all();
                continue;
            }
            if (pa_simple_write(stream_, silence.data(), silence.size() * sizeof(float), &error) !=
                0) {
                const std::lock_guard lock(mutex_);
                failed_ = true;
                changed_.notify_all();
                return;
            }
        }
    }

    pa_simple* stream_ = nullptr;
    std::string error_;
    std::vector<float> click_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool clickWanted_ = false;
    bool failed_ = false;
    std::optional<Clock::time_point> due_;
};

// ArtDmx packets stamped as they arrive, read on a thread of its own so the main thread's event
// loop does not delay the stamps.
class StampedArtDmx {
public:
    struct Packet {
        Clock::time_point at;
        std::uint8_t dimmer = 0;
    };

    explicit StampedArtDmx(const std::string& address)
        : receiver_(address.c_str(), ArtNetSender::artNetPort, true) {
        if (receiver_.isOpen()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~StampedArtDmx() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    StampedArtDmx(const StampedArtDmx&) = delete;
    StampedArtDmx& operator=(const StampedArtDmx&) = delete;

    bool isOpen() const { return receiver_.isOpen(); }
    const std::string& error() const { return receiver_.error(); }

    // Turns the event loop until a packet that `matches` arrives, letting go of those before it;
    // its arrival time, or nothing after `timeoutMs`.
    std::optional<Clock::time_point> firstWhere(const std::function<bool(const Packet&)>& matches,
                                                int timeoutMs) {
        std::optional<Clock::time_point> arrived;
        (void)test::processEventsUntil(
            [&] {
                for (const Packet& packet : take()) {
                    if (!arrived && matches(packet)) {
                        arrived = packet.at;
                    }
                }
                return arrived.has_value();
            },
            timeoutMs);
        return arrived;
    }

    // The packets that arrived since the last call.
    std::vector<Packet> take() {
        const std::lock_guard lock(mutex_);
        std::vector<Packet> taken;
        taken.swap(packets_);
        return taken;
    }

private:
    void run() {
        while (!stop_) {
            const auto datagram = receiver_.receive(20ms);
            if (!datagram) {
                continue;
            }
            const Clock::time_point at = Clock::now();
            if (const auto channels = test::ArtDmxLog::channelsOf(*datagram)) {
                const std::lock_guard lock(mutex_);
                packets_.push_back({at, channels->empty() ? std::uint8_t{0} : (*channels)[0]});
            }
        }
    }

    test::UdpReceiver receiver_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Packet> packets_;
};

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Median, 99th percentile (nearest rank) and worst of `samples`, as counters in milliseconds.
void reportSpread(benchmark::State& state, std::vector<double> samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    const auto rank = [&](double fraction) {
        const auto index =
            static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size()))) - 1;
        return samples[std::min(index, samples.size() - 1)];
    };
    state.counters["median_ms"] = rank(0.5);
    state.counters["p99_ms"] = rank(0.99);
    state.counters["max_ms"] = samples.back();
}

// What both measurements run over: a USB-looking microphone whose sink a player keeps fed, a
// receiver on a loopback address, the test cloud serving the live show, and a cache folder with
// the stored outputs and an in-memory token store.
class HeadlessRig {
public:
    HeadlessRig()
        : usb(QStringLiteral("Harlune Bench USB Microphone")),
          address(test::uniqueLoopbackAddress()), wire(address) {}

    // False, with the benchmark skipped, when a part did not start.
    bool start(benchmark::State& state) {
        const QString problem = test::pulseTestDaemonProblem();
        if (!problem.isEmpty()) {
            state.SkipWithError(problem.toStdString().c_str());
            return false;
        }
        if (!usb.loaded() || !wire.isOpen() || !cloud.start()) {
            state.SkipWithError(
                ("the microphone, the receiver or the test cloud did not start: " + wire.error())
                    .c_str());
            return false;
        }
        player = std::make_unique<ClickPlayer>(usb.sinkName);
        if (!player->ready()) {
            state.SkipWithError(("no playback stream: " + player->error()).c_str());
            return false;
        }
        test::serveLiveShow(cloud);
        storage =
            test::headlessBridgeStorage(address, std::make_shared<test::InMemoryCredentialStore>());
        return storage != nullptr;
    }

    // A bridge linked to the cloud, connected and listening to the microphone; null, with the
    // benchmark skipped, when it did not get there.
    std::unique_ptr<test::TestModelHarness> linkedBridge(benchmark::State& state) {
        test::TestModelHarness::Options options = test::headlessBridgeOptions(cloud, storage);
        // As the program runs it: the output loop on its own thread.
        options.outputThread = true;
        auto harness = std::make_unique<test::TestModelHarness>(options);
        AppModel& model = harness->model();
        (void)harness->link(cloud.deviceToken());
        model.bootstrap();
        const bool linked = test::processEventsUntil(
            [&] {
                return model.connectionStatus() == ConnectionStatus::connected &&
                       model.hasOfflineWorkspace() && model.isListening();
            },
            20000);
        if (!linked || !test::chooseAudioInput(model, usb.sourceName)) {
            state.SkipWithError(
                ("the bridge did not connect and listen: " + model.statusMessage().toStdString())
                    .c_str());
            return nullptr;
        }
        return harness;
    }

    test::PulseTestMicrophone usb;
    const std::string address;
    StampedArtDmx wire;
    test::TestCloud cloud;
    std::unique_ptr<ClickPlayer> player;
    std::shared_ptr<test::TestModelStorage> storage;
};

void BM_ClickToArtDmx(benchmark::State& state) {
    HeadlessRig rig;
    if (!rig.start(state)) {
        return;
    }
    const std::unique_ptr<test::TestModelHarness> bridge = rig.linkedBridge(state);
    if (!bridge) {
        return;
    }
    StampedArtDmx& wire = rig.wire;
    ClickPlayer& player = *rig.player;

    // Quiet means the last 600 ms of packets were dark.
    Clock::time_point litAt = Clock::now();
    const auto waitForQuiet = [&] {
        return test::processEventsUntil(
            [&] {
                for (const auto& packet : wire.take()) {
                    if (packet.dimmer != 0) {
                        litAt = packet.at;
                    }
                }
                return Clock::now() - litAt > 600ms;
            },
            10000);
    };

    std::vector<double> samples;
    for (auto _ : state) {
        if (!waitForQuiet()) {
            state.SkipWithError("the dimmer never went dark");
            return;
        }
        const std::optional<Clock::time_point> due = player.click();
        if (!due) {
            state.SkipWithError("the click could not be played");
            return;
        }
        const std::optional<Clock::time_point> arrived =
            wire.firstWhere([](const StampedArtDmx::Packet& p) { return p.dimmer != 0; }, 5000);
        if (!arrived) {
            state.SkipWithError("no lit ArtDmx followed a click");
            return;
        }
        litAt = *arrived;
        const double latency = milliseconds(*arrived - *due);
        samples.push_back(latency);
        state.SetIterationTime(std::max(latency, 0.0) / 1000.0);
    }
    reportSpread(state, samples);
}
BENCHMARK(BM_ClickToArtDmx)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OfflineStartToArtDmx(benchmark::State& state) {
    // The microphone delivers sound from the start, as a live one does: an idle null sink hands
    // its first audio over only after a long block.
    HeadlessRig rig;
    if (!rig.start(state)) {
        return;
    }
    // One connected session with the microphone chosen fills the offline cache, then signs out.
    if (auto bridge = rig.linkedBridge(state)) {
        bridge->model().reauthenticate();
    } else {
        return;
    }
    // The next start comes a while after this one, as a restart of the program would: a
    // microphone opened within about 2 s of the last one closing waits out a long block of the
    // test daemon's remapped source before its first audio.
    (void)test::processEventsUntil([] { return false; }, 3000);
    test::TestModelHarness::Options options = test::headlessBridgeOptions(rig.cloud, rig.storage);
    options.outputThread = true;
    rig.cloud.stop();

    std::vector<double> samples;
    for (auto _ : state) {
        (void)rig.wire.take();
        options.apiSession = std::make_shared<NetworkURLSession>();
        const Clock::time_point started = Clock::now();
        test::TestModelHarness harness(options);
        harness.model().bootstrap();
        const std::optional<Clock::time_point> arrived = rig.wire.firstWhere(
            [&](const StampedArtDmx::Packet& p) { return p.at >= started; }, 10000);
        if (!arrived) {
            state.SkipWithError("no ArtDmx from the cache");
            return;
        }
        if (harness.model().activeAudioDeviceUID() != rig.usb.sourceName) {
            state.SkipWithError(
                ("the start did not open the stored microphone but " +
                 harness.model().activeAudioDeviceUID().value_or("none").toStdString() + " (" +
                 harness.model().statusMessage().toStdString() + ")")
                    .c_str());
            return;
        }
        const double latency = milliseconds(*arrived - started);
        samples.push_back(latency);
        state.SetIterationTime(latency / 1000.0);
    }
    reportSpread(state, samples);
}
BENCHMARK(BM_OfflineStartToArtDmx)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The real program in a fresh home linked to the test cloud, listening to a pipe microphone and
// sending four universes to a listener on loopback.
class ProgramRig {
public:
    // False, with the benchmark skipped, when a part did not start.
    bool start(benchmark::State& state) {
        const QString problem = bench::programRunProblem();
        if (!problem.isEmpty()) {
            state.SkipWithError(problem.toStdString().c_str());
            return false;
        }
        if (!microphone.problem().isEmpty() || !listener.problem().empty() || !cloud.start()) {
            state.SkipWithError(("the microphone, the listener or the test cloud did not start: " +
                                 microphone.problem().toStdString() + listener.problem())
                                    .c_str());
            return false;
        }
        test::serveLiveShow(cloud);
        const QString linked = home.link(cloud.baseUrl(), cloud.deviceToken(), 4);
        if (!linked.isEmpty()) {
            state.SkipWithError(linked.toStdString().c_str());
            return false;
        }
        return true;
    }

    QStringList arguments() const {
        return {QStringLiteral("--server"), cloud.baseUrl().toString()};
    }

    // Starts the program; false, with the benchmark skipped, when it did not start.
    bool launch(benchmark::State& state, bench::ProgramRun& run) {
        const QString failed = run.start(home, arguments(), home.environment());
        if (!failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            return false;
        }
        return true;
    }

    // A first, linked run fills the offline cache; it ends once the show lights universe 0.
    bool fillCache(benchmark::State& state) {
        bench::ProgramRun run;
        if (!launch(state, run)) {
            return false;
        }
        const bool lit = listener
                             .waitFor(
                                 [](const bench::ArtDmxListener::Packet& p) {
                                     return p.universe == 0 && p.head[0] != 0;
                                 },
                                 30s)
                             .has_value();
        const bool cached = test::processEventsUntil(
            [&] {
                return QFile::exists(home.filePath(
                           QStringLiteral(".local/share/VantrelBridge/show_snapshot.json"))) &&
                       QFile::exists(
                           home.filePath(QStringLiteral(".local/share/VantrelBridge/engine.js")));
            },
            10000);
        (void)run.terminate();
        if (!lit || !cached) {
            state.SkipWithError(("the linked program did not light and cache the show: " +
                                 run.log().right(2000).toStdString())
                                    .c_str());
            return false;
        }
        return true;
    }

    test::TestCloud cloud;
    bench::BridgeHome home;
    bench::PipeMicrophone microphone;
    bench::ArtDmxListener listener;
};

void BM_ProgramClickToArtDmx(benchmark::State& state) {
    ProgramRig rig;
    if (!rig.start(state)) {
        return;
    }
    rig.microphone.play(bench::PipeMicrophone::Sound::silence);
    bench::ProgramRun run;
    if (!rig.launch(state, run)) {
        return;
    }
    const auto lit = [](const bench::ArtDmxListener::Packet& p) {
        return p.universe == 0 && p.head[0] != 0;
    };
    const auto dark = [](const bench::ArtDmxListener::Packet& p) {
        return p.universe == 0 && p.head[0] == 0;
    };
    // The show is up once a click lights it.
    bool up = false;
    for (int attempt = 0; attempt < 30 && !up; ++attempt) {
        (void)rig.microphone.click();
        up = rig.listener.waitFor(lit, 1s).has_value();
    }
    if (!up) {
        state.SkipWithError(
            ("the program never lit a click: " + run.log().right(2000).toStdString()).c_str());
        return;
    }

    std::vector<double> samples;
    for (auto _ : state) {
        // Quiet: 600 ms of dark packets in a row.
        auto quietSince = bench::SteadyClock::now();
        while (bench::SteadyClock::now() - quietSince < 600ms) {
            const auto packet = rig.listener.waitFor(
                [](const bench::ArtDmxListener::Packet& p) { return p.universe == 0; }, 2s);
            if (!packet) {
                state.SkipWithError("the program stopped sending");
                return;
            }
            if (!dark(*packet)) {
                quietSince = bench::SteadyClock::now();
            }
        }
        const std::optional<bench::SteadyClock::time_point> clicked = rig.microphone.click();
        if (!clicked) {
            state.SkipWithError("the click could not be written");
            return;
        }
        const auto arrived = rig.listener.waitFor(
            [&](const bench::ArtDmxListener::Packet& p) { return p.at >= *clicked && lit(p); }, 5s);
        if (!arrived) {
            state.SkipWithError("no lit ArtDmx followed a click");
            return;
        }
        const double latency = milliseconds(arrived->at - *clicked);
        samples.push_back(latency);
        state.SetIterationTime(std::max(latency, 0.0) / 1000.0);
    }
    state.counters["latency_median_ms"] = bench::percentile(samples, 0.5);
    state.counters["latency_p99_ms"] = bench::percentile(samples, 0.99);
    state.counters["latency_max_ms"] = bench::percentile(samples, 1.0);
    state.counters["dropped_pieces"] = static_cast<double>(rig.microphone.droppedPieces());
    (void)run.terminate();
}
BENCHMARK(BM_ProgramClickToArtDmx)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProgramOfflineStartToArtDmx(benchmark::State& state) {
    ProgramRig rig;
    if (!rig.start(state) || !rig.fillCache(state)) {
        return;
    }
    rig.cloud.stop();
    std::vector<double> samples;
    for (auto _ : state) {
        (void)test::processEventsUntil([] { return false; }, 1500);
        (void)rig.listener.take();
        bench::ProgramRun run;
        if (!rig.launch(state, run)) {
            return;
        }
        const bench::SteadyClock::time_point started = run.startedAt();
        const auto first = rig.listener.waitFor(
            [&](const bench::ArtDmxListener::Packet& p) { return p.at >= started; }, 10s);
        if (!first) {
            state.SkipWithError(
                ("no ArtDmx from the cache: " + run.log().right(2000).toStdString()).c_str());
            return;
        }
        const double latency = milliseconds(first->at - started);
        samples.push_back(latency);
        state.SetIterationTime(latency / 1000.0);
        (void)run.terminate();
    }
    state.counters["start_median_ms"] = bench::percentile(samples, 0.5);
    state.counters["start_worst_ms"] = bench::percentile(samples, 1.0);
}
BENCHMARK(BM_ProgramOfflineStartToArtDmx)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return harlune::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
