// Sign-out and the disconnect notice: the notice goes out with the token before it is forgotten,
// what stays and what is reset with and without an offline workspace, and every cloud activity
// that was on its way when the operator signed out (a connect at each of its waits, a retry, a
// pairing, a mode push, a patch download, a heartbeat refresh) doing nothing afterwards. Then a
// table of every kind of work that carries the token, each on its way at sign-out and answered
// afterwards in every way, with the bridge staying signed out or linked again at once: nothing
// more goes out with the old token and nothing the operator, the cache or the engine sees
// changes. Last, the notice over the worker thread against the local test cloud, answered and
// unanswered.

#include "model/AppModel.h"
#include "support/CloudLinkScript.h"
#include "support/TestCloud.h"
#include "support/TestModelHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using namespace test;

const QString kSignedOut =
    QStringLiteral("Signed out of cloud — log in from Connections to sync again.");

class SignOut : public ::testing::Test {
protected:
    explicit SignOut(bool offlineWorkspace = true) {
        harness.audioHardware().addSource(fakeSource(
            7, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
            QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("pci"), 2, 48000));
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
    const Case cases[] = {
        {"harness download", 0}, {"bootstrap", 1}, {"configuration", 2}, {"account", 3}};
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

// --- Work that carries the token, on its way at sign-out

const QString kOldToken = QStringLiteral("device-token");
const QString kNewToken = QStringLiteral("new-token");

// Shows "a" (active, modes "m1" and "m2") and "b".
QByteArray twoShowBootstrap() {
    return document(
        {{"shows", QJsonArray{showRow("a", true), showRow("b", false)}},
         {"active_show", showSnapshot("a", {modeRow("m1", "Pulse", 1), modeRow("m2", "Wave", 2)})},
         {"control_state", QJsonObject{{"mode", "m1"}}}});
}

// A bootstrap no request of the old link may bring in: another show, another mode and theme.
QByteArray strangerBootstrap() {
    return document({{"shows", QJsonArray{showRow("z", true)}},
                     {"active_show", showSnapshot("z", {modeRow("m9", "Strobe", 1)})},
                     {"control_state", QJsonObject{{"mode", "m9"}, {"theme_name", "Ocean"}}}});
}

std::optional<int> pendingWithToken(const PendingURLSession& http, const QByteArray& method,
                                    const QString& path, const QString& token) {
    for (const int id : http.pendingIds()) {
        const URLRequest request = *http.pendingRequest(id);
        if (request.httpMethod == method && request.url.path().endsWith(path) &&
            request.value("Authorization") == "Bearer " + token.toUtf8()) {
            return id;
        }
    }
    return std::nullopt;
}

int waitingWithToken(const PendingURLSession& http, const QString& token) {
    int waiting = 0;
    for (const int id : http.pendingIds()) {
        waiting +=
            http.pendingRequest(id)->value("Authorization") == "Bearer " + token.toUtf8() ? 1 : 0;
    }
    return waiting;
}

bool answerWithToken(PendingURLSession& http, const QByteArray& method, const QString& path,
                     const QString& token, int status, QByteArray body = {}) {
    const std::optional<int> id = pendingWithToken(http, method, path, token);
    return id && http.answer(*id, status, std::move(body));
}

// One connect sequence with `token` over the two-show bootstrap, from the harness download to
// the account request.
bool answerConnect(PendingURLSession& http, const QString& token) {
    if (!answerHarness(http) ||
        !answerWithToken(http, "GET", bootstrapPath, token, 200, twoShowBootstrap())) {
        return false;
    }
    if (pendingWithToken(http, "POST", publishPath, token) &&
        !answerWithToken(http, "POST", publishPath, token, 204)) {
        return false;
    }
    return answerWithToken(http, "GET", configPath, token, 200, connectConfig({"Rave", "Ocean"})) &&
           answerWithToken(http, "GET", accountPath, token, 200, accountDocument());
}

// Everything the operator, the cache and the engine can see of the bridge, one line each: the
// published state, the stored token, every cache file (by its digest) and every engine input but
// the loop's own steps.
QStringList observed(TestModelHarness& harness) {
    AppModel& model = harness.model();
    QStringList lines;
    const auto optional = [](const std::optional<QString>& text) {
        return text ? "\"" + *text + "\"" : QStringLiteral("none");
    };
    lines << "status " + model.statusMessage() << "link " + rawValue(model.connectionStatus())
          << "account " + optional(model.sessionInfo() ? model.sessionInfo()->displayName
                                                       : std::optional<QString>{})
          << "token " + optional(harness.cache().authToken(model.serverURL()))
          << "show " + optional(model.selectedShowId())
          << "patch " +
                 optional(model.showPatch() ? model.showPatch()->showId : std::optional<QString>{})
          << "switching " + QString::number(model.isSwitchingShow())
          << "mode " + model.selectedModeId() + " " + optional(model.selectedModeTo()) + " " +
                 QString::number(model.selectedModeLerp())
          << "theme " + model.selectedThemeName()
          << "updating " + QString::number(model.isUpdatingControl())
          << "shifting " + QString::number(model.isShiftingInterpretation())
          << "workspace " + QString::number(model.hasOfflineWorkspace());
    for (const ShowOption& show : model.shows()) {
        lines << "listed show " + show.id + (show.active ? " active" : "");
    }
    for (const LightingModeOption& mode : model.lightingModes()) {
        lines << "listed mode " + mode.id;
    }
    for (const ThemeOption& theme : model.themes()) {
        lines << "listed theme " + theme.name;
    }
    const QDir folder(harness.storage().folder.path());
    QDirIterator files(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    QStringList fileLines;
    while (files.hasNext()) {
        QFile file(files.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        fileLines << "file " + folder.relativeFilePath(file.fileName()) + " " +
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
    }
    fileLines.sort();
    lines << fileLines;
    for (const QString& call : harness.engine().calls) {
        if (call != "step" && call != "updateClassical" && call != "latestFrameJSON") {
            lines << "engine " + call;
        }
    }
    lines << "engine controls " + QString::number(harness.engine().controls.size());
    return lines;
}

// How the request on its way at sign-out ends.
enum class Late {
    aborted,       // sign-out's abort ends it on the next turn
    abortedAtOnce, // or inside sign-out, as a Qt network reply does
    success,       // the cloud's answer was on its way and still arrives: a success,
    refusal,       // a refusal of the token,
    failure,       // or a broken connection
};

PendingURLSession::Cancellation cancellationFor(Late late) {
    switch (late) {
    case Late::aborted:
        return PendingURLSession::Cancellation::endsNextTurn;
    case Late::abortedAtOnce:
        return PendingURLSession::Cancellation::endsAtOnce;
    case Late::success:
    case Late::refusal:
    case Late::failure:
        break;
    }
    return PendingURLSession::Cancellation::answerStillComes;
}

bool isAborted(Late late) {
    return late == Late::aborted || late == Late::abortedAtOnce;
}

// One kind of work that carries the token. `start` sets it on its way on a linked bridge and
// leaves `method` `path` waiting with the old token; `success` is what the cloud would answer.
struct InFlight {
    const char* name;
    std::function<void(TestModelHarness&)> start;
    QByteArray method;
    QString path;
    QByteArray success;
    bool needsConnectedLink = false;
};

const std::vector<InFlight>& inFlightWork() {
    static const std::vector<InFlight> work = {
        {"mode push",
         [](TestModelHarness& h) {
             h.model().selectLightingBlend({h.model().selectedModeId(), std::nullopt, 0.5});
         },
         "PATCH",
         "api/control-state",
         {}},
        {"show switch waiting for the mode push",
         [](TestModelHarness& h) {
             h.model().selectLightingBlend({h.model().selectedModeId(), std::nullopt, 0.5});
             h.runPending();
             (void)h.model().selectShow("b");
         },
         "PATCH",
         "api/control-state",
         {}},
        {"show switch", [](TestModelHarness& h) { (void)h.model().selectShow("b"); }, "POST",
         "api/shows/b/activate", document(showSnapshot("b", {modeRow("m7", "Ice", 1)}, 7))},
        {"theme",
         [](TestModelHarness& h) { (void)h.model().selectTheme("Ocean"); },
         "PATCH",
         "api/control-state",
         {}},
        {"interpretation publish",
         [](TestModelHarness& h) { h.model().publishInterpretationIfLinked(); },
         "POST",
         publishPath,
         {}},
        {"interpretation shift",
         [](TestModelHarness& h) { (void)h.model().shiftLightingInterpretation(); },
         "POST",
         publishPath,
         {}},
        {"patch prefetch",
         [](TestModelHarness& h) {
             h.model().prefetchShowPatches({{"b", 4}}, kOldToken);
         },
         "GET", "api/shows/b", document(showSnapshot("b", {}, 4))},
        {"show reload",
         [](TestModelHarness& h) {
             h.model().handleShowUpdatesMessage(R"({"type":"show_changed"})");
             h.advance(0.13);
         },
         "GET", "api/runtime/active-show", document(showSnapshot("z", {modeRow("m9", "S", 1)}))},
        {"auto-connect",
         [](TestModelHarness& h) {
             (void)h.model().autoConnect();
             h.runPending();
             ASSERT_TRUE(answerHarness(h.http()));
         },
         "GET", bootstrapPath, strangerBootstrap()},
        {"pairing's connect",
         [](TestModelHarness& h) {
             (void)h.model().startPairing();
             h.runPending();
             ASSERT_TRUE(answerPending(h.http(), "POST", pairingStartPath, 200,
                                       document({{"code", "OLD"},
                                                 {"browser_url", "https://x.example/p"},
                                                 {"expires_at", "-"}})));
             ASSERT_TRUE(
                 answerPending(h.http(), "GET", pairingStatusPath, 200,
                               document({{"status", "complete"}, {"device_token", kOldToken}})));
             ASSERT_TRUE(answerHarness(h.http()));
         },
         "GET", bootstrapPath, strangerBootstrap()},
        {"heartbeat refresh", [](TestModelHarness& h) { h.advance(30.05); }, "GET", accountPath,
         document({{"display_name", "Someone else"}}), true},
    };
    return work;
}

// A bridge the old token links: connected (the connect leaves an offline workspace), or, without
// one, with the token stored while auto-connect waits to retry.
struct LinkedBridge {
    explicit LinkedBridge(bool offlineWorkspace) {
        harness.audioHardware().addSource(fakeSource(7, "built-in", "Built-in", "pci", 2, 48000));
        harness.engine().loadShowResult = QByteArray(R"({"subset":"a"})");
        harness.engine().interpretation = QByteArray(R"({"modeId":"m1","groups":[]})");
        EXPECT_TRUE(harness.link(kOldToken));
        connecting = harness.model().autoConnect();
        harness.runPending();
        if (offlineWorkspace) {
            EXPECT_TRUE(answerConnect(harness.http(), kOldToken));
            EXPECT_EQ(harness.model().connectionStatus(), ConnectionStatus::connected);
        } else {
            EXPECT_TRUE(answerPending(harness.http(), "GET", manifestPath, 503));
            EXPECT_EQ(harness.model().connectionStatus(), ConnectionStatus::reconnecting);
        }
        EXPECT_EQ(harness.model().hasOfflineWorkspace(), offlineWorkspace);
        EXPECT_EQ(harness.http().pendingCount(), 0);
    }

    // Pairs again at once with a new token, through a whole connect sequence.
    void pairAgain() {
        pairing = harness.model().startPairing();
        harness.runPending();
        ASSERT_TRUE(answerPending(
            harness.http(), "POST", pairingStartPath, 200,
            document(
                {{"code", "NEW"}, {"browser_url", "https://x.example/p"}, {"expires_at", "-"}})));
        ASSERT_TRUE(answerPending(harness.http(), "GET", pairingStatusPath, 200,
                                  document({{"status", "complete"}, {"device_token", kNewToken}})));
        ASSERT_TRUE(answerConnect(harness.http(), kNewToken));
        ASSERT_EQ(harness.model().connectionStatus(), ConnectionStatus::connected);
    }

    // Ends the request the work left waiting with the old token, as `late` says.
    void answerLate(const InFlight& work, Late late) {
        if (isAborted(late)) {
            return;
        }
        const std::optional<int> id =
            pendingWithToken(harness.http(), work.method, work.path, kOldToken);
        ASSERT_TRUE(id.has_value()) << "the answer was on its way: the request still waits";
        switch (late) {
        case Late::success:
            ASSERT_TRUE(harness.http().answer(*id, 200, work.success));
            break;
        case Late::refusal:
            ASSERT_TRUE(harness.http().answer(*id, 403, R"({"error":"forbidden"})"));
            break;
        case Late::failure:
            ASSERT_TRUE(harness.http().fail(*id));
            break;
        case Late::aborted:
        case Late::abortedAtOnce:
            break;
        }
    }

    // Requests and show-updates channels since `requests` and `sockets` that carry the old token.
    int oldTokenUsesSince(int requests, std::size_t sockets) {
        int uses = 0;
        const QList<URLRequest>& made = harness.http().requests();
        for (int i = requests; i < made.size(); ++i) {
            uses += made[i].value("Authorization") == "Bearer " + kOldToken.toUtf8() ? 1 : 0;
        }
        const auto& opened = harness.webSockets().sockets;
        for (std::size_t i = sockets; i < opened.size(); ++i) {
            uses += opened[i]->url && opened[i]->url->query().contains(kOldToken) ? 1 : 0;
        }
        return uses;
    }

    TestModelHarness harness;
    QCoro::Task<> connecting;
    QCoro::Task<> pairing;
};

struct LateCase {
    Late late;
    const char* name;
};
const LateCase kLateCases[] = {{Late::aborted, "aborted"},
                               {Late::abortedAtOnce, "aborted at once"},
                               {Late::success, "late success"},
                               {Late::refusal, "late refusal"},
                               {Late::failure, "late failure"}};

// Each kind of work × each way its request ends × with and without an offline workspace × the
// bridge staying signed out (time runs on for two minutes) or pairing again at once: the old
// token is never used again, and what sign-out (or the new link) left stays as it was.
TEST(SignOutInFlight, NothingOnItsWayGoesOutWithTheOldTokenOrChangesAnythingAfterSignOut) {
    for (const bool relink : {false, true}) {
        for (const bool offlineWorkspace : {true, false}) {
            for (const InFlight& work : inFlightWork()) {
                if (work.needsConnectedLink && !offlineWorkspace) {
                    continue;
                }
                for (const LateCase& answer : kLateCases) {
                    SCOPED_TRACE(std::string(work.name) + ", " + answer.name +
                                 (offlineWorkspace ? ", offline workspace" : ", no workspace") +
                                 (relink ? ", paired again" : ", signed out"));
                    LinkedBridge bridge(offlineWorkspace);
                    TestModelHarness& h = bridge.harness;
                    h.http().setCancellation(cancellationFor(answer.late));
                    work.start(h);
                    h.runPending();
                    ASSERT_TRUE(pendingWithToken(h.http(), work.method, work.path, kOldToken))
                        << "the work is on its way";

                    // From the moment sign-out starts: the disconnect notice has its own path.
                    const int requests = h.http().requests().size();
                    const std::size_t sockets = h.webSockets().sockets.size();
                    h.model().reauthenticate();
                    EXPECT_FALSE(h.model().isSwitchingShow());
                    EXPECT_FALSE(h.model().isUpdatingControl());
                    EXPECT_FALSE(h.model().isShiftingInterpretation());
                    if (isAborted(answer.late)) {
                        EXPECT_EQ(waitingWithToken(h.http(), kOldToken), 0)
                            << "sign-out aborts every request that carries the token";
                    }
                    if (relink) {
                        bridge.pairAgain();
                    }
                    const QStringList before = observed(h);

                    bridge.answerLate(work, answer.late);
                    h.runPending();
                    // The new link's heartbeat comes at 30 s: its own answers are not the point.
                    h.advance(relink ? 1.0 : 120.0);
                    EXPECT_EQ(bridge.oldTokenUsesSince(requests, sockets), 0);
                    EXPECT_EQ(observed(h), before);

                    h.http().setCancellation(PendingURLSession::Cancellation::endsNextTurn);
                    h.model().reauthenticate();
                    h.settle();
                }
            }
        }
    }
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
