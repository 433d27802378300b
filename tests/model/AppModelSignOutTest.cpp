// Sign-out and the disconnect notice: the notice goes out with the token before it is forgotten,
// what stays and what is reset with and without an offline workspace, and every cloud activity
// that was on its way when the operator signed out (a connect at each of its waits, a retry, a
// pairing, a mode push, a patch download, a heartbeat refresh) doing nothing afterwards. Then
// the notice over the worker thread against the local test cloud, answered and unanswered.

#include "model/AppModel.h"
#include "support/CloudLinkScript.h"
#include "support/TestCloud.h"
#include "support/TestModelHarness.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using namespace test;

const QString kSignedOut =
    QStringLiteral("Signed out of cloud — log in from Connections to sync again.");

class SignOut : public ::testing::Test {
protected:
    explicit SignOut(bool offlineWorkspace = true) {
        harness.audioHardware().addSource(
            fakeSource(7, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
                       QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("pci"), 2,
                       48000));
        if (offlineWorkspace) {
            harness.cache().saveHarnessJS("// engine", harnessManifest());
            harness.cache().saveShowSnapshot(R"({"subset":"cached"})");
        }
        engine().loadShowResult = QByteArray(R"({"subset":"a"})");
    }
    void TearDown() override {
        model().reauthenticate();
        harness.settle();
    }

    AppModel& model() { return harness.model(); }
    ScriptedEngineHost& engine() { return harness.engine(); }
    PendingURLSession& http() { return harness.http(); }
    bool linked() { return harness.cache().authToken(model().serverURL()).has_value(); }
    // Links the bridge through a whole auto-connect.
    void connect() {
        ASSERT_TRUE(harness.link());
        QCoro::Task<> running = model().autoConnect();
        harness.runPending();
        ASSERT_TRUE(answerConnectSequence(http()));
        ASSERT_TRUE(running.isReady());
        ASSERT_EQ(model().connectionStatus(), ConnectionStatus::connected);
    }
    // After sign-out: time runs on and nothing more reaches the cloud or the state.
    void expectNothingMoreHappens(const char* name) {
        harness.runPending();
        const int made = http().requests().size();
        harness.clearAnnouncements();
        harness.advance(120);
        EXPECT_EQ(http().requests().size(), made) << name << ": a request after sign-out";
        EXPECT_EQ(harness.announcementCount(AppModel::Field::statusMessage), 0) << name;
        EXPECT_EQ(harness.announcementCount(AppModel::Field::connectionStatus), 0) << name;
        EXPECT_EQ(harness.announcementCount(AppModel::Field::sessionInfo), 0) << name;
        EXPECT_EQ(model().connectionStatus(), ConnectionStatus::disconnected) << name;
        EXPECT_EQ(model().statusMessage(), kSignedOut) << name;
        EXPECT_FALSE(model().hasShowUpdatesChannel()) << name;
        EXPECT_FALSE(model().hasHeartbeat()) << name;
        EXPECT_EQ(model().sessionInfo(), std::nullopt) << name;
    }

    TestModelHarness harness;
};

class SignOutWithoutWorkspace : public SignOut {
protected:
    SignOutWithoutWorkspace() : SignOut(false) {}
};

TEST_F(SignOut, TheNoticeGoesOutWithTheTokenBeforeItIsForgotten) {
    connect();
    bool linkedDuringNotice = false;
    harness.disconnects().onNotice = [&] { linkedDuringNotice = linked(); };
    model().reauthenticate();

    ASSERT_EQ(harness.disconnects().notices.size(), 1u);
    const FakeDisconnectNotifier::Notice& notice = harness.disconnects().notices[0];
    EXPECT_EQ(notice.deviceToken, "device-token");
    EXPECT_EQ(notice.server, model().serverURL());
    EXPECT_EQ(notice.timeoutSeconds, 2.0);
    EXPECT_TRUE(linkedDuringNotice);
    EXPECT_FALSE(linked());
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::disconnected);
    EXPECT_EQ(model().sessionInfo(), std::nullopt);
    expectNothingMoreHappens("after a connect");

    // Quitting sends it the same way; without a token there is nothing to send.
    ASSERT_TRUE(harness.link("second"));
    model().notifyDisconnectSync(2.0);
    ASSERT_EQ(harness.disconnects().notices.size(), 2u);
    EXPECT_EQ(harness.disconnects().notices[1].deviceToken, "second");
    (void)harness.cache().clearAuthToken(model().serverURL());
    model().notifyDisconnectSync(2.0);
    model().reauthenticate();
    EXPECT_EQ(harness.disconnects().notices.size(), 2u);
}

TEST_F(SignOut, WithAnOfflineWorkspaceTheLightingGoesOnWithTheOperatorsChoices) {
    connect();
    const QList<LightingModeOption> modes = model().lightingModes();
    const QList<ThemeOption> themes = model().themes();
    ASSERT_TRUE(model().isListening());
    model().reauthenticate();
    EXPECT_TRUE(model().isListening());
    EXPECT_EQ(model().statusMessage(), kSignedOut);
    EXPECT_EQ(model().lightingModes(), modes);
    EXPECT_EQ(model().selectedModeId(), "m1");
    EXPECT_EQ(model().themes(), themes);
    EXPECT_EQ(model().selectedShowId(), "a") << "the show, its patch and the cache stay";
    EXPECT_TRUE(model().hasOfflineWorkspace());

    // A loop that was stopped starts again.
    model().stopEngineLoop();
    model().reauthenticate();
    EXPECT_TRUE(model().isListening());
}

TEST_F(SignOutWithoutWorkspace, WithoutAnOfflineWorkspaceTheLoopStopsAndTheChoicesReset) {
    model().setLightingModes({BootstrapViewData::blackoutOption(), mode("m1", "Pulse", 1)});
    model().setSelectedModeId("m1");
    model().setSelectedModeTo("blackout");
    model().setSelectedModeLerp(0.4);
    model().setThemes({theme("Ocean")});
    model().setSelectedThemeName("Ocean");
    model().setStatusMessage("something earlier");
    model().startEngineLoop();
    ASSERT_TRUE(model().isListening());

    model().reauthenticate();
    EXPECT_FALSE(model().isListening());
    EXPECT_EQ(model().statusMessage(), "");
    EXPECT_EQ(model().lightingModes(), QList{BootstrapViewData::blackoutOption()});
    EXPECT_EQ(model().lightingModeSelection(),
              (LightingModeSelection{"blackout", std::nullopt, 0.0}));
    EXPECT_TRUE(model().themes().isEmpty());
    EXPECT_EQ(model().selectedThemeName(), "Rave");
    EXPECT_TRUE(harness.disconnects().notices.empty()) << "no token, no notice";
}

TEST_F(SignOut, AConnectOnItsWayDoesNothingAfterSignOutWhicheverWaitItWasIn) {
    struct Case {
        const char* name;
        int answered; // steps of the sequence answered before sign-out
    };
    const Case cases[] = {{"harness download", 0}, {"bootstrap", 1}, {"configuration", 2},
                          {"account", 3}};
    for (const Case& c : cases) {
        TestModelHarness own;
        own.audioHardware().addSource(fakeSource(7, "built-in", "Built-in", "pci", 2, 48000));
        own.cache().saveHarnessJS("// engine", harnessManifest());
        own.cache().saveShowSnapshot("{}");
        own.engine().loadShowResult = QByteArray(R"({"subset":"a"})");
        ASSERT_TRUE(own.link());
        QCoro::Task<> running = own.model().autoConnect();
        own.runPending();
        if (c.answered > 0) {
            ASSERT_TRUE(answerHarness(own.http()));
        }
        if (c.answered > 1) {
            ASSERT_TRUE(answerPending(own.http(), "GET", bootstrapPath, 200, connectBootstrap()));
        }
        if (c.answered > 2) {
            ASSERT_TRUE(answerPending(own.http(), "GET", configPath, 200, connectConfig({"Rave"})));
            ASSERT_EQ(own.model().connectionStatus(), ConnectionStatus::connected);
        }
        const int waiting = own.http().pendingCount();
        ASSERT_GE(waiting, 1) << c.name;

        own.model().reauthenticate();
        own.runPending();
        EXPECT_TRUE(running.isReady()) << c.name;
        EXPECT_EQ(own.http().cancelledCount(), waiting) << c.name << ": the wait was aborted";
        const int made = own.http().requests().size();
        own.clearAnnouncements();
        own.advance(120);
        EXPECT_EQ(own.http().requests().size(), made) << c.name;
        EXPECT_EQ(own.announcementCount(AppModel::Field::statusMessage), 0) << c.name;
        EXPECT_EQ(own.announcementCount(AppModel::Field::connectionStatus), 0) << c.name;
        EXPECT_EQ(own.model().statusMessage(), kSignedOut) << c.name;
        EXPECT_EQ(own.model().connectionStatus(), ConnectionStatus::disconnected) << c.name;
        EXPECT_FALSE(own.model().hasShowUpdatesChannel()) << c.name;
        EXPECT_FALSE(own.model().hasHeartbeat()) << c.name;
        EXPECT_EQ(own.model().sessionInfo(), std::nullopt) << c.name;
        own.settle();
    }
}

TEST_F(SignOut, ARetryThatWaitsNeverHappens) {
    ASSERT_TRUE(harness.link());
    QCoro::Task<> running = model().autoConnect();
    harness.runPending();
    ASSERT_TRUE(answerPending(http(), "GET", manifestPath, 503));
    model().reauthenticate();
    expectNothingMoreHappens("retry");
    EXPECT_TRUE(running.isReady());
}

TEST_F(SignOut, APairingThatWaitsBetweenPollsEndsSilently) {
    QCoro::Task<> pairing = model().startPairing();
    harness.runPending();
    ASSERT_TRUE(answerPending(
        http(), "POST", pairingStartPath, 200,
        document({{"code", "ABC"}, {"browser_url", "https://x.example/p"}, {"expires_at", "-"}})));
    ASSERT_TRUE(
        answerPending(http(), "GET", pairingStatusPath, 200, document({{"status", "pending"}})));
    model().reauthenticate();
    expectNothingMoreHappens("pairing");
    EXPECT_TRUE(pairing.isReady());
}

TEST_F(SignOut, AModePushOnItsWayIsStoppedAndNothingMoreIsSent) {
    connect();
    model().selectLightingBlend({"m1", std::nullopt, 0.5});
    harness.runPending();
    ASSERT_TRUE(http().findPending("PATCH", "api/control-state").has_value());
    model().selectLightingBlend({"m1", std::nullopt, 0.8}); // waits for the first push
    ASSERT_TRUE(model().localModeChoiceOwnsMode());

    model().reauthenticate();
    harness.runPending();
    EXPECT_EQ(http().requestCount("api/control-state"), 1) << "the waiting choice is not sent";
    EXPECT_FALSE(http().findPending("PATCH", "api/control-state").has_value())
        << "the push in flight was aborted";
    EXPECT_TRUE(model().localModeChoiceOwnsMode()) << "for 0.6 s after the push ended";
    harness.advance(0.61);
    EXPECT_FALSE(model().localModeChoiceOwnsMode());
    EXPECT_EQ(model().selectedModeLerp(), 0.8) << "the local choice stays lit";
    expectNothingMoreHappens("mode push");

    // A choice after sign-out is the bridge's own: no push task, nothing owns the mode.
    model().selectLightingBlend({"m1", std::nullopt, 0.2});
    harness.runPending();
    EXPECT_EQ(http().requestCount("api/control-state"), 1);
    EXPECT_FALSE(model().localModeChoiceOwnsMode());
}

TEST_F(SignOut, APatchDownloadAndAHeartbeatRefreshOnTheirWayBringNothingBack) {
    connect();
    model().prefetchShowPatches({{"x", 1}, {"y", 1}}, "device-token");
    harness.advance(30.05);
    ASSERT_TRUE(http().findPending("GET", "api/shows/x").has_value());
    ASSERT_TRUE(http().findPending("GET", accountPath).has_value()) << "a heartbeat refresh";

    model().reauthenticate();
    // Answers that would still arrive find nobody waiting for them.
    EXPECT_FALSE(answerPending(http(), "GET", accountPath, 200, accountDocument()));
    EXPECT_FALSE(answerPending(http(), "GET", "api/shows/x", 200, document(showSnapshot("x"))));
    expectNothingMoreHappens("prefetch and heartbeat");
    EXPECT_EQ(http().requestCount("api/shows/y"), 0);
    EXPECT_EQ(harness.cache().loadPatch("x"), std::nullopt);
}

// --- The notice over the worker thread, against the local test cloud

class SignOutNotice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cloud.start()) << "the local test cloud did not start";
        TestModelHarness::Options options;
        options.arguments = {"harlune", "--server", cloud.baseUrl().toString()};
        options.realDisconnectNotifier = true;
        harness = std::make_unique<TestModelHarness>(options);
        ASSERT_TRUE(harness->link(cloud.deviceToken()));
    }
    void TearDown() override {
        if (harness) {
            harness->settle();
        }
    }

    // How long sign-out blocked, in seconds.
    double timedSignOut() {
        QElapsedTimer timer;
        timer.start();
        harness->model().reauthenticate();
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }

    TestCloud cloud;
    std::unique_ptr<TestModelHarness> harness;
};

TEST_F(SignOutNotice, TheCloudHearsTheNoticeWithTheTokenBeforeSignOutGoesOn) {
    const double seconds = timedSignOut();
    EXPECT_LT(seconds, 1.9) << "an answered notice ends the wait";
    const QList<CloudRequest> notices = cloud.requestsTo("/api/bridge/disconnect");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].method, "POST");
    EXPECT_EQ(notices[0].header("Authorization"), "Bearer " + cloud.deviceToken().toUtf8());
    EXPECT_FALSE(harness->cache().authToken(harness->model().serverURL()).has_value());
}

TEST_F(SignOutNotice, AServerThatNeverAnswersHoldsSignOutForTwoSecondsOnly) {
    cloud.setAnswer("POST", "/api/bridge/disconnect", CloudAnswer::silent());
    const double seconds = timedSignOut();
    EXPECT_GE(seconds, 1.95);
    EXPECT_LT(seconds, 6.0);
    EXPECT_TRUE(cloud.waitForRequests(1));
    EXPECT_FALSE(harness->cache().authToken(harness->model().serverURL()).has_value())
        << "forgotten regardless";
    EXPECT_EQ(harness->model().connectionStatus(), ConnectionStatus::disconnected);
}

} // namespace
} // namespace harlune
