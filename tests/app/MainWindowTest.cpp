// The real main window and the application's event loop: the title and sizes, no update item,
// closing the window ends the loop, the disconnect notice's bounded wait at quit against a local
// cloud that never answers, and a quit signal during a recording that leaves a finished WAV.

#include "ShellTestSupport.h"
#include "app/BridgeCommands.h"
#include "app/ContentView.h"
#include "app/HarluneApp.h"
#include "app/QuitSignals.h"
#include "audio/RecordingTestSupport.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/TestCloud.h"

#include <QElapsedTimer>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace harlune {
namespace {

using test::TestModelHarness;

// Every item of `menu` and its submenus, depth first.
QStringList allTitles(const QMenu* menu) {
    QStringList titles;
    for (const QAction* action : menu->actions()) {
        titles.append(action->text());
        // Only an item that opens a submenu has a menu; its own text comes before the texts inside
        // it.
        if (action->menu() != nullptr) {
            titles += allTitles(action->menu());
        }
    }
    return titles;
}

// Runs the application's loop over `model` until it quits, doing `whileRunning` once the window
// is on screen. Fails (and ends the loop) when the loop is still running after `limitMs`.
struct LoopRun {
    // Stays -1 until the loop returns. 0 is a normal quit and 99 is the watchdog's mark.
    int exitCode = -1;
    // Time from just before the action until exec returns, so any waiting done while quitting is
    // included.
    double secondsAfterAction = 0;
};
LoopRun runApplication(AppModel& model, const std::function<void(HarluneApp&)>& whileRunning,
                       int limitMs = 20000) {
    LoopRun run;
    HarluneApp app(model);
    QElapsedTimer sinceAction;
    // Fires only once exec below is turning the loop. Capturing locals by reference is sound
    // because exec returns before this function does.
    QTimer::singleShot(50, qApp, [&] {
        sinceAction.start();
        whileRunning(app);
    });
    // Local to this run, so it is destroyed on return and cannot end a later run's loop.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(limitMs);
    run.exitCode = app.exec();
    // Nanoseconds to seconds: 2,000,000,000 becomes 2.0.
    run.secondsAfterAction = static_cast<double>(sinceAction.nsecsElapsed()) / 1e9;
    return run;
}

TEST(MainWindow, HasItsTitleAndSizesAndHoldsItsMinimum) {
    TestModelHarness harness;
    test::ShellWindow shell(harness.model());
    ASSERT_TRUE(shell.showActive());
    MainWindow& window = *shell.window;

    EXPECT_EQ(window.windowTitle(), "Vantrel");
    EXPECT_EQ(window.content()->size(), QSize(980, 680)) << "the content opens at its default";

    // Below the minimum in both directions, so width and height are each put to the test.
    window.resize(500, 300);
    // Lets the pending resize and layout events run before the sizes are read.
    QCoreApplication::processEvents();
    EXPECT_GE(window.content()->width(), 840);
    EXPECT_GE(window.content()->height(), 560);
    EXPECT_EQ(window.content()->size(), QSize(840, 560)) << "held at the minimum";

    window.resize(1200, 900);
    QCoreApplication::processEvents();
    EXPECT_GT(window.content()->width(), 980) << "larger is allowed";

    QStringList titles;
    // Each entry of the menu bar is expected to carry a menu, whose whole tree is collected.
    for (const QAction* menu : window.menuBar()->actions()) {
        titles += allTitles(menu->menu());
    }
    EXPECT_FALSE(titles.contains("Check for Updates…")) << "no update framework here";
    EXPECT_TRUE(titles.contains("Quit Vantrel"));
}

TEST(MainWindow, ClosingTheWindowEndsTheApplication) {
    TestModelHarness harness;
    const LoopRun run = runApplication(harness.model(), [](HarluneApp& app) {
        EXPECT_TRUE(app.window().isVisible());
        app.window().close();
    });
    EXPECT_EQ(run.exitCode, 0) << "99: the loop did not end";
}

TEST(MainWindow, QuitFromTheMenuRunsTheTerminationSteps) {
    TestModelHarness harness;
    // Gives the quit a running capture to stop; without it the check on isCapturing would prove
    // nothing.
    ASSERT_TRUE(test::startListening(harness));
    const LoopRun run = runApplication(harness.model(), [](HarluneApp& app) {
        // Relies on the quit item being the last one in the application menu.
        app.window().commands()->applicationMenu()->actions().last()->trigger();
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(harness.model().mic().isCapturing()) << "the capture stopped at quit";
    EXPECT_TRUE(harness.model().isListening()) << "the engine loop is left to the process end";
}

// Quitting waits for the cloud's disconnect notice only while a device token is stored, and
// never longer than 2.0 s.
class QuitNotice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cloud_.start()) << "the local test cloud did not start";
        // With no answer ever coming, the wait can end only by its own time limit.
        cloud_.setAnswer("POST", "/api/bridge/disconnect", test::CloudAnswer::silent());
        TestModelHarness::Options options;
        options.arguments = {QStringLiteral("harlune"), QStringLiteral("--server"),
                             cloud_.baseUrl().toString()};
        // Sends the notice over a real connection, so that cloud_ can record it.
        options.realDisconnectNotifier = true;
        harness_ = std::make_unique<TestModelHarness>(std::move(options));
        // Confirms that the server argument took effect; otherwise the notice would go to another
        // address and the timings would say nothing.
        ASSERT_EQ(harness_->model().serverURL(), cloud_.baseUrl());
    }
    // Closes the window and measures until the loop ends, the same way for both tests.
    double quitSeconds() {
        const LoopRun run =
            runApplication(harness_->model(), [](HarluneApp& app) { app.window().close(); });
        EXPECT_EQ(run.exitCode, 0);
        return run.secondsAfterAction;
    }

    // Declared before harness_, so the server outlives the model that talks to it.
    test::TestCloud cloud_;
    std::unique_ptr<TestModelHarness> harness_;
};

TEST_F(QuitNotice, WithATokenWaitsTwoSecondsForAServerThatNeverAnswers) {
    ASSERT_TRUE(harness_->link(QStringLiteral("quit-token")));
    const double seconds = quitSeconds();
    // The lower bound shows that the quit really waits, the upper one that it gives up at about
    // 2.0 s.
    EXPECT_GE(seconds, 1.8);
    EXPECT_LE(seconds, 2.2);
    ASSERT_TRUE(cloud_.waitForRequests(1, 5000));
    const QList<test::CloudRequest> notices = cloud_.requestsTo("/api/bridge/disconnect");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.front().header("Authorization"), "Bearer quit-token");
}

TEST_F(QuitNotice, WithoutATokenDoesNotWait) {
    // Leaves room for ordinary closing work while staying far below the two-second wait.
    EXPECT_LT(quitSeconds(), 0.3);
    EXPECT_TRUE(cloud_.requestsTo("/api/bridge/disconnect").isEmpty());
}

TEST(QuitSignal, DuringARecordingLeavesAFinishedWAVAndNoRecoveryRecord) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    test::EnvironmentGuard environment;
    // Set before the harness is built, so the model sees the temporary folders from the start.
    environment.set("HOME", home.path());
    environment.set("XDG_CONFIG_HOME", home.filePath("config"));

    TestModelHarness harness;
    test::addBuiltInInput(harness);
    AppModel& model = harness.model();
    model.startAudioDeviceMonitoring();
    model.toggleAudioRecording();
    ASSERT_TRUE(model.mic().recording().isRecording())
        << model.mic().recording().message().value_or("").toStdString();
    ASSERT_FALSE(harness.audioHardware().streams().empty());
    const auto stream = harness.audioHardware().streams().back();
    std::vector<float> samples(2 * 4800);
    // Samples are interleaved in two channels: i = 5 is frame 2, channel 1.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            test::toneSample(static_cast<std::int64_t>(i / 2), static_cast<std::int64_t>(i % 2));
    }
    // Five blocks of 4800 frames make 24,000 frames.
    for (int block = 0; block < 5; ++block) { // half a second
        stream->deliver(samples.data(), 4800, 2);
    }
    // The path is taken while the recording is still running, for use after the quit.
    const QString part = model.mic().recording().firstFile().value_or(QUrl()).toLocalFile();
    ASSERT_FALSE(part.isEmpty());

    // Must exist before the signal is sent: by default SIGTERM would end the whole test process.
    const QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.isActive());
    int received = 0;
    QObject::connect(&quitSignals, &QuitSignals::received, [&](int number) { received = number; });
    const LoopRun run =
        runApplication(model, [](HarluneApp&) { ASSERT_EQ(::kill(::getpid(), SIGTERM), 0); });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(received, SIGTERM);

    EXPECT_FALSE(model.mic().recording().isRecording());
    const QByteArray bytes = test::readBytes(part);
    // The reads at offsets 4 and 40 need the complete 44-byte header.
    ASSERT_GE(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes and the data size leaves out the 44-byte
    // header: a file of 1044 bytes holds 1036 at offset 4 and 1000 at offset 40.
    EXPECT_EQ(test::le32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8))
        << "the header's sizes were written";
    EXPECT_EQ(test::le32(bytes, 40), static_cast<std::uint32_t>(bytes.size() - 44));
    EXPECT_GT(bytes.size(), 44) << "the delivered sound is in the file";
    const QStringList entries = test::folderEntries(QFileInfo(part).path());
    EXPECT_EQ(entries, QStringList{QFileInfo(part).fileName()}) << "no recovery record beside it";
}

} // namespace
} // namespace harlune
