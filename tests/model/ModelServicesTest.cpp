// The production adopters of the model's seams, against real local services: the QWebSocket
// connection against the local test cloud's show-updates channel, the disconnect notice sent
// from a worker thread while the caller waits, and the production bundle wired without starting
// anything.

#include "model/ModelServices.h"
#include "cloud/BridgeAPIClient.h"
#include "model/AppModel.h"
#include "model/UrlOpener.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/RecordingURLSession.h"
#include "support/TestCloud.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::CloudAnswer;
using test::processEventsUntil;
using test::TestCloud;

QUrl showUpdatesURL(const TestCloud& cloud, const QString& token) {
    const BridgeAPIClient client(cloud.baseUrl(), std::make_shared<test::RecordingURLSession>());
    const CloudResult<QUrl> url = client.showUpdatesWebSocketURL(token);
    EXPECT_TRUE(url.ok());
    return url.ok() ? url.value() : QUrl();
}

struct SocketEvents {
    int opened = 0;
    QStringList texts;
    QList<QByteArray> binaries;
    QStringList failures;

    WebSocketConnection::Handlers handlers() {
        return {[this] { ++opened; }, [this](const QString& m) { texts.append(m); },
                [this](const QByteArray& m) { binaries.append(m); },
                [this](const QString& d) { failures.append(d); }};
    }
};

TEST(QtWebSocketConnection, OpensReceivesTextAndBinaryAndReportsTheServerClosingOnce) {
    TestCloud cloud;
    ASSERT_TRUE(cloud.start());
    QtWebSocketFactory factory;
    SocketEvents events;
    const std::unique_ptr<WebSocketConnection> socket = factory.makeConnection();
    socket->open(showUpdatesURL(cloud, cloud.deviceToken()), events.handlers());
    EXPECT_EQ(events.opened, 0) << "never inside open()";
    ASSERT_TRUE(processEventsUntil([&] { return events.opened == 1; }));
    ASSERT_TRUE(cloud.waitForShowUpdatesClients(1));

    cloud.sendShowUpdate(R"({"type":"force_drop","data":{"active":true}})");
    cloud.sendShowUpdateBinary(QByteArray("\x01\x02", 2));
    ASSERT_TRUE(
        processEventsUntil([&] { return !events.texts.isEmpty() && !events.binaries.isEmpty(); }));
    EXPECT_EQ(events.texts, QStringList{R"({"type":"force_drop","data":{"active":true}})"});
    EXPECT_EQ(events.binaries, QList<QByteArray>{QByteArray("\x01\x02", 2)});

    cloud.closeShowUpdates();
    ASSERT_TRUE(processEventsUntil([&] { return !events.failures.isEmpty(); }));
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(events.failures.size(), 1) << "one failure ends the connection";
}

TEST(QtWebSocketConnection, ARefusedHandshakeFailsAndAClosedConnectionCallsNothingMore) {
    TestCloud cloud;
    ASSERT_TRUE(cloud.start());
    QtWebSocketFactory factory;

    SocketEvents refused;
    const auto wrongToken = factory.makeConnection();
    wrongToken->open(showUpdatesURL(cloud, "not-the-token"), refused.handlers());
    ASSERT_TRUE(processEventsUntil([&] { return !refused.failures.isEmpty(); }));
    EXPECT_EQ(refused.opened, 0);

    SocketEvents closed;
    auto socket = factory.makeConnection();
    socket->open(showUpdatesURL(cloud, cloud.deviceToken()), closed.handlers());
    ASSERT_TRUE(cloud.waitForShowUpdatesClients(1));
    ASSERT_TRUE(processEventsUntil([&] { return closed.opened == 1; }));
    socket->close(WebSocketConnection::goingAway);
    cloud.sendShowUpdate("{}");
    ASSERT_TRUE(cloud.waitForShowUpdatesClients(0));
    processEventsUntil([] { return false; }, 100);
    EXPECT_TRUE(closed.texts.isEmpty());
    EXPECT_TRUE(closed.failures.isEmpty()) << "the model's own close is not a failure";
    socket.reset(); // destroying a closed connection calls nothing either
}

TEST(WorkerThreadDisconnectNotifier, SendsTheNoticeWithTheTokenAndReturnsWhenAnswered) {
    TestCloud cloud;
    ASSERT_TRUE(cloud.start());
    WorkerThreadDisconnectNotifier notifier;
    QElapsedTimer elapsed;
    elapsed.start();
    notifier.notifyDisconnect(cloud.baseUrl(), cloud.deviceToken(), 10.0);
    EXPECT_LT(elapsed.elapsed(), 9000) << "returned on the answer, not the time-out";

    const QList<test::CloudRequest> notices = cloud.requestsTo("/api/bridge/disconnect");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].method, "POST");
    EXPECT_EQ(notices[0].header("Authorization"), "Bearer " + cloud.deviceToken().toUtf8());
}

TEST(WorkerThreadDisconnectNotifier, AServerThatNeverAnswersReleasesTheCallerAtTheTimeOut) {
    TestCloud cloud;
    ASSERT_TRUE(cloud.start());
    cloud.setAnswer("POST", "/api/bridge/disconnect", CloudAnswer::silent());
    WorkerThreadDisconnectNotifier notifier;
    QElapsedTimer elapsed;
    elapsed.start();
    notifier.notifyDisconnect(cloud.baseUrl(), cloud.deviceToken(), 0.3);
    EXPECT_GE(elapsed.elapsed(), 290);
    EXPECT_LT(elapsed.elapsed(), 5000);
    ASSERT_TRUE(cloud.waitForRequests(1));
    // The notifier goes away with the notice still in flight: it is cancelled, not left behind.
}

TEST(UrlOpener, OnlyWebAddressesWithAHostAreOpenable) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://cloud.example.test/pair?code=ABC", true},
        {"http://127.0.0.1:4041/shows/a", true},
        {"HTTPS://cloud.example.test", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https:///no-host", false},
        {"ftp://cloud.example.test", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isOpenableWebURL(QUrl(c.url)), c.openable) << c.url;
    }
    DesktopUrlOpener opener;
    EXPECT_FALSE(opener.open(QUrl("file:///etc/passwd")));
}

// The real parts, wired into a model: nothing starts, and the cache lives in the user's data
// folder (here a temporary one).
TEST(ProductionModelServices, WireTheRealPartsAndStartNothing) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    test::EnvironmentGuard environment;
    environment.set("XDG_DATA_HOME", home.filePath("data"));
    environment.set("XDG_CONFIG_HOME", home.filePath("config"));
    {
        ModelServices services = makeProductionModelServices({"harlune", "--local"});
        EXPECT_TRUE(services.isComplete());
        EXPECT_NE(dynamic_cast<LiveEngineHost*>(services.engine.get()), nullptr);
        EXPECT_NE(dynamic_cast<LiveArtNetDiscovery*>(services.artnetDiscovery.get()), nullptr);
        EXPECT_EQ(services.microphone->status(), MicrophoneAuthorization::authorized);

        AppModel model(std::move(services));
        EXPECT_EQ(model.serverURLString(), "http://127.0.0.1:4041");
        EXPECT_FALSE(model.hasOfflineWorkspace());
        EXPECT_FALSE(model.isListening());
        EXPECT_FALSE(model.mic().isCapturing());
        EXPECT_EQ(model.artnetDiscovery().state(), ArtNetDiscoveryState{}) << "not started";
        EXPECT_EQ(model.dmxOutput().artNetTransportStatus(), UDPTransportStatus{});

        model.cache().saveShowSnapshot("{}");
        EXPECT_TRUE(QFile::exists(home.filePath("data/VantrelBridge/show_snapshot.json")));
    }
}

} // namespace
} // namespace harlune
