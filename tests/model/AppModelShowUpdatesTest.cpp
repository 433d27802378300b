// The show-updates channel in virtual time over fake websockets: opening, closing and the
// reconnect a second after a failure, the dispatch of each message, live control state against
// the operator's own mode choice, and the debounced reload of the active show with its revision
// filter per show.

#include "model/AppModel.h"
#include "support/ModelDocuments.h"
#include "support/TestModelHarness.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::document;
using test::FakeWebSocket;
using test::mode;
using test::showRow;
using test::showSnapshot;
using test::TestModelHarness;
using test::theme;
using Field = AppModel::Field;

constexpr char activeShowPath[] = "api/runtime/active-show";
constexpr char publishPath[] = "api/runtime/interpretation-tree";

QByteArray message(const char* type, const QJsonValue& data) {
    return document({{"type", type}, {"data", data}});
}

QByteArray showChanged(int revision) {
    return message("show_changed", QJsonObject{{"revision", revision}});
}

class AppModelShowUpdates : public ::testing::Test {
protected:
    void SetUp() override {
        engine().loadShowResult = QByteArray(R"({"subset":"any"})");
        model().setConnectionStatus(ConnectionStatus::connected);
    }

    // Nothing may be left waiting for an answer when the model goes.
    void TearDown() override { harness.settle(); }

    AppModel& model() { return harness.model(); }
    test::ScriptedEngineHost& engine() { return harness.engine(); }
    test::PendingURLSession& http() { return harness.http(); }
    test::FakeWebSocketFactory& sockets() { return harness.webSockets(); }
    void link() { ASSERT_TRUE(harness.link()); }
    // Opens the channel and completes its handshake.
    std::shared_ptr<FakeWebSocket> open() {
        model().startShowUpdates("device-token");
        const std::shared_ptr<FakeWebSocket> socket = sockets().live();
        EXPECT_TRUE(socket && socket->accept());
        return socket;
    }
    int requestsTo(const char* path) { return http().requestCount(QLatin1String(path)); }

    TestModelHarness harness{[] {
        TestModelHarness::Options options;
        options.arguments = {"harlune", "--local"};
        return options;
    }()};
};

TEST_F(AppModelShowUpdates, TheChannelOpensWithTheTokenAndEachOpenClosesThePreviousOne) {
    const std::shared_ptr<FakeWebSocket> first = open();
    ASSERT_TRUE(first->url.has_value());
    EXPECT_EQ(first->url->scheme(), "ws");
    EXPECT_EQ(first->url->path(), "/ws/show-updates");
    EXPECT_EQ(QUrlQuery(*first->url).queryItemValue("role"), "runtime");
    EXPECT_EQ(QUrlQuery(*first->url).queryItemValue("token"), "device-token");
    EXPECT_TRUE(model().hasShowUpdatesChannel());

    const std::shared_ptr<FakeWebSocket> second = open();
    EXPECT_TRUE(first->closedByModel);
    EXPECT_EQ(first->closeCode, 1001);
    EXPECT_FALSE(first->fail()) << "the old channel's closing reaches nobody";
    harness.advance(2.0);
    EXPECT_EQ(sockets().sockets.size(), 2u) << "and leads to no reconnect";

    model().stopShowUpdates();
    EXPECT_EQ(second->closeCode, 1001);
    EXPECT_FALSE(model().hasShowUpdatesChannel());
    model().stopShowUpdates(); // closing a closed channel does nothing
}

TEST_F(AppModelShowUpdates, AFailedChannelReopensASecondLaterWhileConnected) {
    const std::shared_ptr<FakeWebSocket> first = open();
    ASSERT_TRUE(first->fail());
    harness.advance(0.99);
    EXPECT_EQ(sockets().sockets.size(), 1u);
    harness.advance(0.02);
    const std::shared_ptr<FakeWebSocket> second = sockets().live();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->url, first->url) << "with the same token";

    // It fails before its handshake too: the next attempt follows a second later again.
    ASSERT_TRUE(second->fail());
    harness.advance(1.01);
    EXPECT_EQ(sockets().sockets.size(), 3u);

    // Not connected when the reconnect comes due: nothing is opened.
    ASSERT_TRUE(sockets().live()->fail());
    model().setConnectionStatus(ConnectionStatus::reconnecting);
    harness.advance(5.0);
    EXPECT_EQ(sockets().sockets.size(), 3u);

    // Stopping forgets a pending reconnect.
    model().setConnectionStatus(ConnectionStatus::connected);
    ASSERT_TRUE(open()->fail());
    model().stopShowUpdates();
    harness.advance(5.0);
    EXPECT_EQ(sockets().sockets.size(), 4u);
}

TEST_F(AppModelShowUpdates, TextAndBinaryMessagesAreHandledAlikeAndJunkIsIgnored) {
    const std::shared_ptr<FakeWebSocket> socket = open();
    const QByteArray drop = message("force_drop", QJsonObject{{"active", true}});
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(drop)));
    ASSERT_TRUE(socket->sendBinary(drop));
    EXPECT_EQ(engine().forcedDrops, (std::vector<bool>{true, true}));

    harness.clearAnnouncements();
    engine().calls.clear();
    const QByteArray junk[] = {
        "not json",
        "[1,2]",
        R"({"data":{}})",
        R"({"type":7})",
        message("no_such_type", QJsonObject{}),
        message("control_state", "not an object"),
        message("force_drop", QJsonObject{{"active", "yes"}}),
        message("bootstrap", 12),
        QByteArray("\xff\xfe", 2),
    };
    for (const QByteArray& bytes : junk) {
        ASSERT_TRUE(socket->sendBinary(bytes));
        ASSERT_TRUE(socket->sendText(QString::fromUtf8(bytes)));
    }
    // A bootstrap the model cannot read is dropped; what it reached before failing stays.
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(message("bootstrap", QJsonArray{1}))));
    EXPECT_TRUE(engine().calls.isEmpty());
    EXPECT_TRUE(harness.announcements().empty());
    EXPECT_EQ(model().statusMessage(), "");
    EXPECT_TRUE(socket->isLive()) << "the channel keeps receiving";
    harness.advance(2.0);
    EXPECT_EQ(sockets().sockets.size(), 1u);
}

TEST_F(AppModelShowUpdates, EachMessageKindReachesItsOperation) {
    link();
    engine().interpretation = QByteArray(R"({"mode":"m1"})");
    const std::shared_ptr<FakeWebSocket> socket = open();

    // A bootstrap is applied as a fetched one.
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(message(
        "bootstrap", QJsonObject{{"shows", QJsonArray{showRow("a", true), showRow("b", false)}},
                                 {"active_show", showSnapshot("a")}}))));
    EXPECT_EQ(model().selectedShowId(), "a");
    EXPECT_EQ(model().shows().size(), 2);

    // A show snapshot selects its show.
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(message("show_snapshot", showSnapshot("b")))));
    EXPECT_EQ(model().selectedShowId(), "b");
    EXPECT_EQ(engine().loadedShows.back().first, showSnapshot("b"));

    // A forced drop goes to the engine, except while the operator holds one.
    engine().forcedDrops.clear();
    ASSERT_TRUE(
        socket->sendText(QString::fromUtf8(message("force_drop", QJsonObject{{"active", false}}))));
    model().beginForcedDrop(AppModel::DropHoldSource::keyboard);
    ASSERT_TRUE(
        socket->sendText(QString::fromUtf8(message("force_drop", QJsonObject{{"active", false}}))));
    EXPECT_EQ(engine().forcedDrops, (std::vector<bool>{false, true})) << "the hold's own drop";
    EXPECT_TRUE(model().isDropHeld());
    model().endForcedDrop(AppModel::DropHoldSource::keyboard);

    // The shifts: the lighting one republishes the interpretation, the colour one does not.
    harness.runPending();
    const int published = requestsTo(publishPath);
    ASSERT_TRUE(socket->sendText(R"({"type":"shift_color_scheme"})"));
    harness.runPending();
    EXPECT_EQ(engine().sessionMethods, QStringList{"shiftColorScheme"});
    EXPECT_EQ(requestsTo(publishPath), published);
    ASSERT_TRUE(socket->sendText(R"({"type":"shift_lighting_only","data":null})"));
    harness.runPending();
    EXPECT_EQ(engine().sessionMethods, (QStringList{"shiftColorScheme", "shiftLighting"}));
    EXPECT_EQ(requestsTo(publishPath), published + 1);

    // Without a script session nothing is shifted, but the lighting shift still publishes.
    engine().session = false;
    ASSERT_TRUE(socket->sendText(R"({"type":"shift_lighting_only"})"));
    ASSERT_TRUE(socket->sendText(R"({"type":"shift_color_scheme"})"));
    harness.runPending();
    EXPECT_EQ(engine().sessionMethods.size(), 2);
    EXPECT_EQ(requestsTo(publishPath), published + 2);
}

TEST_F(AppModelShowUpdates, LiveControlStateIsPublishedHandedToTheEngineAndSaved) {
    link();
    model().setThemes({theme("Rave"), theme("Ice")});
    model().applyLiveControlState({{"mode", "m2"},
                                   {"mode_to", "m3"},
                                   {"mode_lerp", 1.7},
                                   {"theme_name", "Unknown"},
                                   {"manual_dimmer", 0.4},
                                   {"other", "kept"}});
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m2", "m3", 1.0}));
    EXPECT_EQ(model().confirmedModeSelection(), model().lightingModeSelection());
    EXPECT_EQ(model().selectedThemeName(), "Unknown") << "not compared with the themes";
    EXPECT_EQ(model().lastControlState().value("other"), "kept");
    ASSERT_EQ(engine().controls.size(), 1u);
    const EngineHost::ControlArguments& control = engine().controls[0];
    EXPECT_EQ(control.modeId, "m2");
    EXPECT_EQ(control.modeTo, "m3");
    EXPECT_EQ(control.modeLerp, 1.7) << "the engine gets the blend as it came";
    EXPECT_EQ(control.themeName, "Unknown");
    EXPECT_EQ(control.themes->size(), 2);
    EXPECT_EQ(control.manualDimmer, 0.4);
    EXPECT_EQ(harness.cache().loadWorkspaceUI()->selectedModeLerp, 1.0);
    harness.runPending();
    EXPECT_EQ(requestsTo(publishPath), 0) << "the engine had no interpretation to send";
    engine().interpretation = QByteArray(R"({"mode":"m2"})");

    // No mode: the selection stays, no publish, the engine gets no mode; the rest is merged and
    // the workspace saved.
    engine().controls.clear();
    model().applyLiveControlState({{"mode_lerp", 0.3}});
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m2", "m3", 1.0}));
    EXPECT_EQ(model().lastControlState().value("mode_lerp"), 0.3);
    ASSERT_EQ(engine().controls.size(), 1u);
    EXPECT_FALSE(engine().controls[0].modeId.has_value());
    harness.runPending();
    EXPECT_EQ(requestsTo(publishPath), 0);

    // An empty mode publishes no selection, but is a mode: the interpretation goes out.
    model().applyLiveControlState({{"mode", ""}, {"mode_lerp", "0.5"}});
    EXPECT_EQ(model().selectedModeId(), "m2");
    harness.runPending();
    EXPECT_EQ(requestsTo(publishPath), 1);

    // A blend given as text is 0; a null next mode is none.
    model().applyLiveControlState({{"mode", "m1"}, {"mode_to", QJsonValue()}, {"mode_lerp", "x"}});
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m1", std::nullopt, 0.0}));
}

TEST_F(AppModelShowUpdates, AnIncomingModeGivesWayToAPendingLocalChoice) {
    link();
    engine().interpretation = QByteArray(R"({"mode":"m1"})");
    model().setLightingModes(
        {BootstrapViewData::blackoutOption(), mode("m1", "Pulse", 1), mode("m2", "Sweep", 2)});
    model().selectLightingBlend({"m1", std::nullopt, 0.0});
    engine().controls.clear();

    model().applyLiveControlState(
        {{"mode", "m2"}, {"mode_to", "m1"}, {"mode_lerp", 0.5}, {"theme_name", "Ice"}});
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m1", std::nullopt, 0.0}));
    EXPECT_EQ(model().selectedThemeName(), "Ice");
    EXPECT_EQ(model().lastControlState().value("mode"), "m1");
    EXPECT_EQ(model().lastControlState().value("mode_to"), QJsonValue());
    EXPECT_EQ(model().lastControlState().value("mode_lerp"), 0.0);
    ASSERT_EQ(engine().controls.size(), 1u);
    EXPECT_EQ(engine().controls[0].modeId, "m1");
    EXPECT_EQ(engine().controls[0].modeLerp, 0.0);
    EXPECT_EQ(harness.cache().loadWorkspaceUI()->selectedThemeName, "Ice");
    EXPECT_EQ(model().confirmedModeSelection(), (LightingModeSelection{"blackout", {}, 0.0}))
        << "the cloud confirmed nothing";
    harness.runPending();
    EXPECT_EQ(requestsTo(publishPath), 1) << "a publish started for the message";
}

TEST_F(AppModelShowUpdates, ShowChangeNoticesAreDebouncedAndFilteredByRevisionPerShow) {
    link();
    const std::shared_ptr<FakeWebSocket> socket = open();
    model().setSelectedShowId("a");

    // 5, 5, 4 in quick succession: one reload, 0.12 s after the first.
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(showChanged(5))));
    harness.advance(0.05);
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(showChanged(5))));
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(showChanged(4))));
    harness.advance(0.06);
    EXPECT_EQ(requestsTo(activeShowPath), 0);
    harness.advance(0.02);
    std::optional<int> reload = http().findPending("GET", activeShowPath);
    ASSERT_TRUE(reload.has_value());
    EXPECT_EQ(http().pendingRequest(*reload)->value("Authorization"), "Bearer device-token");
    ASSERT_TRUE(http().answer(*reload, 200, document({{"active_show", showSnapshot("a")}})));
    EXPECT_EQ(engine().loadedShows.back().first, showSnapshot("a"));

    // A catalogue notice carries no revision and is always taken; each accepted notice
    // restarts the delay.
    ASSERT_TRUE(socket->sendText(R"({"type":"shared_catalog_changed","data":{"revision":1}})"));
    harness.advance(0.1);
    ASSERT_TRUE(socket->sendText(R"({"type":"show_changed"})"));
    harness.advance(0.1);
    EXPECT_EQ(requestsTo(activeShowPath), 1);
    harness.advance(0.03);
    reload = http().findPending("GET", activeShowPath);
    ASSERT_TRUE(reload.has_value());
    // An answer without "active_show" is the snapshot itself.
    ASSERT_TRUE(http().answer(*reload, 200, document(showSnapshot("a", {}, 6))));
    EXPECT_EQ(engine().loadedShows.back().first, showSnapshot("a", {}, 6));

    // Another show counts its own revisions: 3 is taken for "b" after 5 for "a".
    model().setSelectedShowId("b");
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(showChanged(3))));
    harness.advance(0.13);
    EXPECT_EQ(requestsTo(activeShowPath), 3);
    ASSERT_TRUE(http().answer(*http().findPending("GET", activeShowPath), 200, "[1]"))
        << "an answer that is no object applies nothing";
    model().setSelectedShowId("a");
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(showChanged(4))));
    harness.advance(0.13);
    EXPECT_EQ(requestsTo(activeShowPath), 3) << "4 is not above a's 5";
    ASSERT_TRUE(socket->sendText(QString::fromUtf8(showChanged(6))));
    harness.advance(0.13);
    EXPECT_EQ(requestsTo(activeShowPath), 4);
    ASSERT_TRUE(http().fail(*http().findPending("GET", activeShowPath)));
    EXPECT_EQ(model().statusMessage(), "") << "a failed reload says nothing";
}

TEST_F(AppModelShowUpdates, AShowSwitchBeforeOrDuringTheReloadDropsIt) {
    link();
    ASSERT_TRUE(model().applyBootstrap(
        document({{"shows", QJsonArray{showRow("a", true), showRow("b", false)}},
                  {"active_show", showSnapshot("a")}})));
    engine().loadedShows.clear();

    // A switch during the fetch: the fetched show is not applied.
    model().scheduleActiveShowReload(1);
    harness.advance(0.13);
    const std::optional<int> reload = http().findPending("GET", activeShowPath);
    ASSERT_TRUE(reload.has_value());
    QCoro::Task<> switching = model().selectShow("b");
    ASSERT_TRUE(http().answer(*reload, 200, document({{"active_show", showSnapshot("a")}})));
    EXPECT_TRUE(engine().loadedShows.empty());
    ASSERT_TRUE(http().answer(*http().findPending("POST", "api/shows/b/activate"), 200,
                              document(showSnapshot("b"))));
    ASSERT_TRUE(switching.isReady());

    // A switch between the notice and its delay: no fetch at all.
    model().scheduleActiveShowReload(2);
    QCoro::Task<> back = model().selectShow("a");
    harness.advance(0.13);
    EXPECT_EQ(requestsTo(activeShowPath), 1);

    // Without a device token the reload does nothing either.
    ASSERT_EQ(harness.cache().clearAuthToken(model().serverURL()), std::nullopt);
    model().scheduleActiveShowReload(3);
    harness.advance(0.13);
    EXPECT_EQ(requestsTo(activeShowPath), 1);
}

} // namespace
} // namespace harlune
