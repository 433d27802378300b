// The show-updates channel over a real QWebSocket against the local test cloud, with the model's
// requests going to the same cloud: every message kind as text and as binary frames, junk that
// must not harm, show-change notices reloading the active show (the revision filter per show),
// and the channel the server drops reopening after one second; and a hostile server's ping
// flood ending the channel, which reopens after one second. The model's own time is virtual;
// the test turns the event loop until the awaited event has happened.

#include "cloud/NetworkURLSession.h"
#include "model/AppModel.h"
#include "support/EventLoop.h"
#include "support/HostileWebSocketServer.h"
#include "support/ModelDocuments.h"
#include "support/TestCloud.h"
#include "support/TestModelHarness.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::document;
using test::HostileWebSocketServer;
using test::showRow;
using test::showSnapshot;
using test::TestCloud;
using test::TestModelHarness;

constexpr char activeShowRoute[] = "/api/runtime/active-show";

QByteArray message(const char* type, const QJsonValue& data) {
    return document({{"type", type}, {"data", data}});
}

class AppModelShowUpdatesChannel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cloud.start()) << "the local test cloud did not start";
        TestModelHarness::Options options;
        options.arguments = {"harlune", "--server", cloud.baseUrl().toString()};
        options.realWebSockets = true;
        options.apiSession = std::make_shared<NetworkURLSession>();
        harness = std::make_unique<TestModelHarness>(options);
        ASSERT_TRUE(harness->link(cloud.deviceToken()));
        engine().loadShowResult = QByteArray(R"({"subset":"any"})");
        engine().interpretation = QByteArray(R"({"mode":"m1"})");
        model().setConnectionStatus(ConnectionStatus::connected);
        ASSERT_TRUE(model().applyBootstrap(
            document({{"shows", QJsonArray{showRow("a", true), showRow("b", false)}},
                      {"active_show", showSnapshot("a")}})));
        model().startShowUpdates(cloud.deviceToken());
        ASSERT_TRUE(pumpUntil([this] { return cloud.showUpdatesClientCount() == 1; }))
            << "the channel did not open";
    }

    AppModel& model() { return harness->model(); }
    test::ScriptedEngineHost& engine() { return harness->engine(); }

    // Turns the event loop, and runs what falls due now in the model's virtual time, until
    // `done` holds; generous, so a busy machine only makes it slower.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
        return test::processEventsUntil(
            [&] {
                harness->runPending();
                return done();
            },
            timeoutMs);
    }
    // Sends `bytes` (as text, or as a binary frame) followed by a control state naming a fresh
    // theme, and waits for that theme: everything sent before it has been handled by then.
    void deliver(const QByteArray& bytes, bool binary = false) {
        binary ? cloud.sendShowUpdateBinary(bytes) : cloud.sendShowUpdate(bytes);
        const QString marker = QStringLiteral("marker-%1").arg(++markers);
        cloud.sendShowUpdate(message("control_state", QJsonObject{{"theme_name", marker}}));
        ASSERT_TRUE(pumpUntil([&] { return model().selectedThemeName() == marker; }))
            << "the channel stopped delivering";
    }
    qsizetype requestsTo(const QString& route) const { return cloud.requestsTo(route).size(); }

    TestCloud cloud;
    std::unique_ptr<TestModelHarness> harness;
    int markers = 0;
};

TEST_F(AppModelShowUpdatesChannel, EveryMessageKindArrivesAsTextAndAsBinaryFrames) {
    // Control state, as text and as a binary frame.
    deliver(message("control_state", QJsonObject{{"mode", "m2"}, {"mode_lerp", 0.25}}));
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m2", std::nullopt, 0.25}));
    deliver(message("control_state", QJsonObject{{"mode", "m3"}, {"mode_to", "m2"}}), true);
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m3", "m2", 0.0}));
    // Each incoming mode republished the interpretation to the cloud.
    EXPECT_TRUE(pumpUntil([this] { return requestsTo("/api/runtime/interpretation-tree") >= 2; }));

    // A show snapshot selects its show; a bootstrap replaces the show state.
    deliver(message("show_snapshot", showSnapshot("b")), true);
    EXPECT_EQ(model().selectedShowId(), "b");
    EXPECT_EQ(engine().loadedShows.back().first, showSnapshot("b"));
    deliver(message("bootstrap",
                    QJsonObject{{"shows", QJsonArray{showRow("a", true), showRow("c", false)}},
                                {"active_show", showSnapshot("a")}}));
    EXPECT_EQ(model().selectedShowId(), "a");
    EXPECT_EQ(model().shows().size(), 2);
    EXPECT_EQ(model().shows()[1].id, "c");

    // The forced drop and the two shifts.
    engine().forcedDrops.clear();
    deliver(message("force_drop", QJsonObject{{"active", true}}));
    deliver(message("force_drop", QJsonObject{{"active", false}}), true);
    EXPECT_EQ(engine().forcedDrops, (std::vector<bool>{true, false}));
    deliver(R"({"type":"shift_lighting_only"})");
    deliver(R"({"type":"shift_color_scheme"})", true);
    EXPECT_EQ(engine().sessionMethods, (QStringList{"shiftLighting", "shiftColorScheme"}));

    // Junk of every kind leaves the model as it was and the channel open.
    const LightingModeSelection selection = model().lightingModeSelection();
    const QList<ShowOption> shows = model().shows();
    const size_t loaded = engine().loadedShows.size();
    engine().calls.clear();
    const QByteArray junk[] = {
        "{",
        "null",
        "[]",
        R"({"type":null})",
        R"({"kind":"control_state"})",
        message("lights_out", QJsonObject{}),
        message("show_snapshot", QJsonArray{}),
        message("bootstrap", "text"),
        message("bootstrap", QJsonArray{1, 2}),
        QByteArray(4096, '\0'),
    };
    for (const QByteArray& bytes : junk) {
        deliver(bytes);
        deliver(bytes, true);
    }
    EXPECT_EQ(model().lightingModeSelection(), selection);
    EXPECT_EQ(model().shows(), shows);
    EXPECT_EQ(engine().loadedShows.size(), loaded);
    EXPECT_FALSE(engine().calls.contains("setForcedDrop"));
    EXPECT_FALSE(engine().calls.contains("invokeSessionMethod"));
    EXPECT_EQ(model().statusMessage(), "");
    EXPECT_EQ(cloud.showUpdatesClientCount(), 1);
}

TEST_F(AppModelShowUpdatesChannel, ShowChangeNoticesReloadTheActiveShowWithRevisionsPerShow) {
    const auto notice = [](int revision) {
        return message("show_changed", QJsonObject{{"revision", revision}});
    };
    // Waits, past the debounce, for the `count`th reload and for its show to reach the engine.
    const auto reloaded = [this](qsizetype count, const QJsonObject& show) {
        harness->advance(0.13);
        return pumpUntil([&] {
            return requestsTo(activeShowRoute) == count && !engine().loadedShows.empty() &&
                   engine().loadedShows.back().first == show;
        });
    };

    // Show "a" at revision 5.
    cloud.setDocument(activeShowRoute, document({{"active_show", showSnapshot("a", {}, 5)}}));
    deliver(notice(5));
    ASSERT_TRUE(reloaded(1, showSnapshot("a", {}, 5)));
    deliver(notice(5));
    harness->advance(0.13);

    // Show "b" becomes the active one; its revisions count on their own.
    deliver(message("show_snapshot", showSnapshot("b", {}, 2)));
    ASSERT_EQ(model().selectedShowId(), "b");
    cloud.setDocument(activeShowRoute, document(showSnapshot("b", {}, 3)));
    deliver(notice(3));
    ASSERT_TRUE(reloaded(2, showSnapshot("b", {}, 3))) << "3 counts for b, though a saw 5";

    // Back on "a": 4 is not above its 5; the catalogue notice always reloads.
    deliver(message("show_snapshot", showSnapshot("a", {}, 5)));
    deliver(notice(4));
    harness->advance(0.13);
    cloud.setDocument(activeShowRoute, document({{"active_show", showSnapshot("a", {}, 6)}}));
    deliver(R"({"type":"shared_catalog_changed","data":{"revision":1}})", true);
    ASSERT_TRUE(reloaded(3, showSnapshot("a", {}, 6)));

    // The reloads went out with the device token and nothing else was fetched.
    for (const test::CloudRequest& request : cloud.requestsTo(activeShowRoute)) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + cloud.deviceToken().toUtf8());
    }
    EXPECT_EQ(requestsTo(activeShowRoute), 3);
}

TEST_F(AppModelShowUpdatesChannel, AChannelTheServerDropsReopensAfterOneSecond) {
    cloud.closeShowUpdates();
    // The model hears the close and arms its reconnect, one second ahead in its own time.
    ASSERT_TRUE(pumpUntil([this] { return harness->scheduler().timerCount() == 1; }));
    ASSERT_TRUE(harness->scheduler().nextDeadline().has_value());
    EXPECT_DOUBLE_EQ(*harness->scheduler().nextDeadline(), harness->scheduler().now() + 1.0);
    EXPECT_EQ(cloud.showUpdatesClientCount(), 0);

    harness->advance(1.0);
    ASSERT_TRUE(pumpUntil([this] { return cloud.showUpdatesClientCount() == 1; }))
        << "the channel was not reopened";
    const QList<test::CloudRequest> upgrades = [this] {
        QList<test::CloudRequest> found;
        for (const test::CloudRequest& request : cloud.requests()) {
            if (request.webSocket) {
                found.append(request);
            }
        }
        return found;
    }();
    ASSERT_EQ(upgrades.size(), 2);
    EXPECT_EQ(upgrades[1].queryValue("token"), cloud.deviceToken());
    EXPECT_EQ(upgrades[1].queryValue("role"), "runtime");

    // The reopened channel delivers.
    deliver(message("control_state", QJsonObject{{"mode", "m2"}}));
    EXPECT_EQ(model().selectedModeId(), "m2");
}

// A server that floods the channel with pings: the bridge ends the channel as a failure, as it
// does when a server drops it, and opens it again a second later, for as long as it is linked.
TEST(AppModelShowUpdatesFlood, APingFloodEndsTheChannelWhichReopensAfterOneSecond) {
    HostileWebSocketServer server;
    server.setGreeting(HostileWebSocketServer::Greeting::pingFloodReadingPongs);
    ASSERT_TRUE(server.start()) << "the hostile server did not start";
    TestModelHarness::Options options;
    options.arguments = QStringList{"harlune", "--server", server.baseUrl().toString()};
    options.realWebSockets = true;
    TestModelHarness harness(options);
    ASSERT_TRUE(harness.link());
    AppModel& model = harness.model();
    model.setConnectionStatus(ConnectionStatus::connected);
    model.startShowUpdates("device-token");
    const auto pumpUntil = [&harness](const std::function<bool()>& done) {
        return test::processEventsUntil(
            [&] {
                harness.runPending();
                return done();
            },
            30000);
    };

    for (int connection = 1; connection <= 3; ++connection) {
        ASSERT_TRUE(pumpUntil([&] { return server.connections() == connection; }))
            << "connection " << connection << " was not opened";
        EXPECT_TRUE(server.lastTarget().startsWith("/ws/show-updates?"));
        // The flood ends the channel; the model arms its reconnect one second ahead.
        ASSERT_TRUE(pumpUntil([&] { return harness.scheduler().timerCount() == 1; }))
            << "connection " << connection << " still open after " << server.pingsSent()
            << " pings";
        ASSERT_TRUE(harness.scheduler().nextDeadline().has_value());
        EXPECT_DOUBLE_EQ(*harness.scheduler().nextDeadline(), harness.scheduler().now() + 1.0);
        ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));
        EXPECT_EQ(server.connections(), connection) << "nothing reopens before the second";
        harness.advance(1.0);
    }
    EXPECT_LE(server.pongsReceived(), 3 * 101);
    EXPECT_EQ(model.statusMessage(), "") << "a failed channel says nothing";

    // Signed out (or otherwise not connected), the pending reconnect opens nothing.
    ASSERT_TRUE(pumpUntil([&] { return harness.scheduler().timerCount() == 1; }));
    model.setConnectionStatus(ConnectionStatus::disconnected);
    harness.advance(1.0);
    test::processEventsUntil([&] { return false; }, 300);
    EXPECT_EQ(server.connections(), 4);
    model.stopShowUpdates();
}

} // namespace
} // namespace harlune
