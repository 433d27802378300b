// The output loop on its own thread: commands posted from the main thread apply there in the
// order posted, ticking starts and stops cleanly however fast the two follow each other, a show
// load answers while ticks run, a shutdown gives the answers still owed as abandoned, and a main
// thread that stalls for half a second holds back neither the ticks nor the sends — afterwards
// the model takes the newest snapshot once. These also run under ThreadSanitizer (the tsan
// preset).

#include "audio/HopQueue.h"
#include "dmx/LiveDmxOutput.h"
#include "model/AppModel.h"
#include "model/OutputLoop.h"
#include "platform/QtScheduler.h"
#include "support/EventLoop.h"
#include "support/ScriptedEngineHost.h"
#include "support/TestModelHarness.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using SteadyTime = std::chrono::steady_clock::time_point;

// A transport that stamps every datagram as it is handed over, on whatever thread sends it.
class StampingUDPSending final : public UDPSending {
public:
    struct Log {
        std::mutex lock;
        std::vector<SteadyTime> stamps;
        std::vector<std::thread::id> threads;
    };

    explicit StampingUDPSending(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void send(std::span<const std::uint8_t>, const QString&, std::uint16_t) override {
        const std::lock_guard guard(log_->lock);
        log_->stamps.push_back(std::chrono::steady_clock::now());
        log_->threads.push_back(std::this_thread::get_id());
    }
    UDPTransportStatus snapshot() const override { return {}; }

private:
    std::shared_ptr<Log> log_;
};

// The loop alone on its thread, over a scripted engine that has realised a show, the stamping
// transport, no serial device and an empty hop queue.
class OutputThread : public ::testing::Test {
protected:
    OutputThread() {
        auto engine = std::make_unique<test::ScriptedEngineHost>();
        engine_ = engine.get();
        engine_->realized = true;
        engine_->stepResult = UniverseBuffers{{1, Bytes(512, 9)}};
        output_ = std::make_unique<LiveDmxOutput>(
            EnttecSerialSender(
                [](const QString&) -> std::unique_ptr<SerialPortWriting> { return nullptr; },
                [] { return QStringList{}; }),
            std::make_unique<StampingUDPSending>(sends_));
        loop_ = std::make_unique<OutputLoop>(OutputLoop::Executor::ownThread, std::move(engine),
                                             OutputLoop::Environment{scheduler_, *output_, hops_});
        loop_->setSnapshotReceiver([this](const OutputSnapshot& snapshot) {
            ++snapshotsTaken_;
            lastSnapshot_ = snapshot;
        });
        loop_->setOutputSettings(OutputSettings{
            .desk = {},
            .routes = {{1, UniverseRoute::ArtNet{0}}},
            .dmx = DmxOutputSettings{true, false, QStringLiteral("127.0.0.1")},
        });
    }

    // Waits (turning the event loop) until a snapshot has counted `sends` sends.
    bool waitForSends(std::int64_t sends, int timeoutMs = 5000) {
        return test::processEventsUntil([&] { return lastSnapshot_.sends >= sends; }, timeoutMs);
    }
    // Reads the scripted engine on its own thread (it dies with the loop) and waits for it.
    template <class T> T inspect(std::function<T(test::ScriptedEngineHost&)> read) {
        std::optional<T> value;
        loop_->ask<std::optional<T>>(
            [read](EngineHosting& engine) {
                return std::optional<T>(read(static_cast<test::ScriptedEngineHost&>(engine)));
            },
            [&value](std::optional<T> answer) { value = std::move(answer); }, std::nullopt);
        EXPECT_TRUE(test::processEventsUntil([&] { return value.has_value(); }));
        return value.value_or(T{});
    }
    std::vector<SteadyTime> stamps() {
        const std::lock_guard guard(sends_->lock);
        return sends_->stamps;
    }

    QtScheduler scheduler_;
    test::ScriptedEngineHost* engine_ = nullptr; // set up before the first command only
    std::shared_ptr<StampingUDPSending::Log> sends_ = std::make_shared<StampingUDPSending::Log>();
    std::unique_ptr<LiveDmxOutput> output_;
    QueueHopSource hops_{std::make_shared<HopQueue>()};
    std::unique_ptr<OutputLoop> loop_;
    int snapshotsTaken_ = 0;
    OutputSnapshot lastSnapshot_;
};

TEST_F(OutputThread, CommandsFromTheMainThreadApplyOnTheLoopInTheOrderPosted) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    QStringList expected;
    std::unique_ptr<Timer> ticking = loop_->startTicking();
    for (int i = 0; i < 300; ++i) {
        // Three kinds interleaved, some of which wake the loop and some wait for its tick.
        switch (i % 3) {
        case 0:
            loop_->applyControl({.themeName = QString::number(i)});
            expected << QStringLiteral("applyControl:") + QString::number(i);
            break;
        case 1:
            loop_->setForcedDrop(i % 2 == 0);
            expected << QStringLiteral("setForcedDrop");
            break;
        default:
            loop_->run([&ranOn, i](EngineHosting& engine) {
                ranOn.push_back(std::this_thread::get_id());
                static_cast<test::ScriptedEngineHost&>(engine).calls.append(QStringLiteral("run:") +
                                                                            QString::number(i));
            });
            expected << QStringLiteral("run:") + QString::number(i);
            break;
        }
        if (i % 50 == 0) {
            loop_->sendMergedNow(std::nullopt);
        }
    }
    const QStringList seen = inspect<QStringList>([](test::ScriptedEngineHost& engine) {
        QStringList seen;
        std::size_t control = 0;
        for (const QString& call : engine.calls) {
            if (call == QStringLiteral("applyControl")) {
                seen << QStringLiteral("applyControl:") + *engine.controls.at(control++).themeName;
            } else if (call == QStringLiteral("setForcedDrop") || call.startsWith(u"run:")) {
                seen << call;
            }
        }
        return seen;
    });
    ticking.reset();
    loop_->shutdown();

    EXPECT_EQ(seen, expected);
    ASSERT_EQ(ranOn.size(), 100u);
    for (const std::thread::id id : ranOn) {
        EXPECT_NE(id, mainThread) << "commands run on the output thread";
    }
}

TEST_F(OutputThread, StartAndStopInQuickSuccessionLeaveOneCleanSchedule) {
    for (int round = 0; round < 200; ++round) {
        std::unique_ptr<Timer> ticking = loop_->startTicking();
        if (round % 3 == 0) {
            std::this_thread::yield();
        }
    }
    // The last start ticks at 60 Hz from its own first tick.
    std::unique_ptr<Timer> ticking = loop_->startTicking();
    ASSERT_TRUE(waitForSends(lastSnapshot_.sends + 12));
    ticking.reset();
    // Once stopped no tick comes: the counts stand still.
    test::processEventsUntil([] { return false; }, 100);
    const std::int64_t ticksAtStop = lastSnapshot_.tickCount;
    const std::size_t sendsAtStop = stamps().size();
    test::processEventsUntil([] { return false; }, 150);
    EXPECT_EQ(lastSnapshot_.tickCount, ticksAtStop);
    EXPECT_EQ(stamps().size(), sendsAtStop);

    ticking = loop_->startTicking();
    ASSERT_TRUE(waitForSends(lastSnapshot_.sends + 3));
    ticking.reset();

    // Every restart measures dt from scratch: one frame, never the pause before it.
    const auto dts = inspect<std::vector<double>>([](test::ScriptedEngineHost& engine) {
        std::vector<double> dts;
        for (const test::ScriptedEngineHost::Step& step : engine.steps) {
            dts.push_back(step.dt);
        }
        return dts;
    });
    loop_->shutdown();
    ASSERT_GE(dts.size(), 15u);
    for (const double dt : dts) {
        EXPECT_LT(dt, 0.1) << "no tick sees the time the loop was stopped";
    }
}

TEST_F(OutputThread, AShowLoadWhileTicksRunAnswersAndTheTicksGoOn) {
    engine_->loadShowResult = QByteArray(R"({"fixtures":[]})");
    std::unique_ptr<Timer> ticking = loop_->startTicking();
    ASSERT_TRUE(waitForSends(3));
    std::vector<std::optional<QByteArray>> answers;
    for (int i = 0; i < 20; ++i) {
        loop_->ask<std::optional<QByteArray>>(
            [i](EngineHosting& engine) {
                return engine.loadShow(QJsonObject{{QStringLiteral("n"), i}}, {});
            },
            [&answers](std::optional<QByteArray> subset) { answers.push_back(std::move(subset)); },
            std::nullopt);
        test::processEventsUntil([] { return false; }, 5);
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return answers.size() == 20; }));
    const std::int64_t sends = lastSnapshot_.sends;
    ASSERT_TRUE(waitForSends(sends + 3)) << "ticks go on after the loads";
    ticking.reset();
    const QStringList calls =
        inspect<QStringList>([](test::ScriptedEngineHost& engine) { return engine.calls; });
    const auto loaded = inspect<std::vector<int>>([](test::ScriptedEngineHost& engine) {
        std::vector<int> loaded;
        for (const auto& [show, control] : engine.loadedShows) {
            loaded.push_back(show.value(u"n").toInt());
        }
        return loaded;
    });
    loop_->shutdown();

    for (const auto& answer : answers) {
        EXPECT_EQ(answer, QByteArray(R"({"fixtures":[]})"));
    }
    std::vector<int> inOrder(20);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(loaded, inOrder) << "loads in the order asked";
    EXPECT_GT(calls.indexOf(QStringLiteral("loadShow")), calls.indexOf(QStringLiteral("step")))
        << "the loads came while ticks ran";
    EXPECT_GT(calls.lastIndexOf(QStringLiteral("step")),
              calls.lastIndexOf(QStringLiteral("loadShow")));
}

TEST_F(OutputThread, ShutdownWhileAnAnswerIsOwedGivesItAsAbandonedOnce) {
    // The loop is busy with a slow command when the question is asked and the loop shut down;
    // the main thread never turns its event loop in between.
    loop_->run([](EngineHosting&) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    std::vector<int> answers;
    Completion<int> awaited;
    loop_->ask<int>([](EngineHosting&) { return 7; }, [&](int value) { answers.push_back(value); },
                    -1);
    loop_->ask<int>([](EngineHosting&) { return 8; },
                    [awaited](int value) { (void)awaited.complete(value); }, -1);
    loop_->shutdown();

    EXPECT_EQ(answers, std::vector<int>{-1});
    EXPECT_TRUE(awaited.isCompleted()) << "a waiting task goes on";
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(answers, std::vector<int>{-1}) << "the real answer, posted before, never follows";

    // After the shutdown nothing runs and every question is abandoned at once.
    loop_->setForcedDrop(true);
    loop_->ask<int>([](EngineHosting&) { return 9; }, [&](int value) { answers.push_back(value); },
                    -2);
    EXPECT_EQ(answers, (std::vector<int>{-1, -2}));
}

TEST_F(OutputThread, AStalledMainThreadHoldsBackNeitherTicksNorSends) {
    std::unique_ptr<Timer> ticking = loop_->startTicking();
    ASSERT_TRUE(waitForSends(5));
    const int snapshotsBefore = snapshotsTaken_;
    const std::int64_t ticksBefore = lastSnapshot_.tickCount;
    const SteadyTime blockStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const SteadyTime blockEnd = std::chrono::steady_clock::now();

    std::vector<SteadyTime> during;
    for (const SteadyTime stamp : stamps()) {
        if (stamp >= blockStart && stamp <= blockEnd) {
            during.push_back(stamp);
        }
    }
    // 30 ticks in half a second; a busy test machine may lose a few, never most.
    EXPECT_GE(during.size(), 24u);
    for (std::size_t i = 1; i < during.size(); ++i) {
        EXPECT_LT(during[i] - during[i - 1], std::chrono::milliseconds(100));
    }

    // The main thread catches up with one snapshot, the newest, not thirty.
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshotsTaken_, snapshotsBefore + 1);
    EXPECT_GE(lastSnapshot_.tickCount, ticksBefore + 24);
    ticking.reset();
}

// The model over a loop on its own thread: it publishes what the newest snapshot says once the
// main thread turns again, and its sends went on meanwhile.
TEST(OutputThreadModel, AfterAStallTheModelPublishesTheNewestSnapshotOnce) {
    test::TestModelHarness::Options options;
    options.realTime = true;
    options.outputThread = true;
    test::TestModelHarness harness(options);
    harness.audioHardware().addSource(test::fakeSource(7, QStringLiteral("alsa_input.usb-mixer"),
                                                       QStringLiteral("Mixer"),
                                                       QStringLiteral("usb"), 2, 48000));
    harness.engine().realized = true;
    harness.engine().stepResult = UniverseBuffers{{1, Bytes(512, 3)}};
    AppModel& model = harness.model();
    model.startEngineLoop();
    ASSERT_TRUE(model.isListening());
    ASSERT_TRUE(test::processEventsUntil([&] { return model.outputLoop().snapshot().sends > 3; }));
    EXPECT_EQ(model.dmxPreview(), (DmxBuffers{{1, Bytes(512, 3)}}));

    int previews = 0;
    QObject::connect(&model, &AppModel::dmxPreviewChanged, [&] { ++previews; });
    const std::int64_t ticksBefore = model.outputLoop().snapshot().tickCount;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QCoreApplication::processEvents();

    EXPECT_EQ(previews, 1) << "one snapshot, the newest";
    EXPECT_GE(model.outputLoop().snapshot().tickCount, ticksBefore + 24);
    EXPECT_EQ(model.lastEngineBuffers(), (DmxBuffers{{1, Bytes(512, 3)}}));
    model.stopEngineLoop();
}

} // namespace
} // namespace harlune
