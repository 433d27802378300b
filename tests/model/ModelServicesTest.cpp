// The production adopters of the model's seams, against real local services: the QWebSocket
// connection against the local test cloud's show-updates channel and against a hostile server
// that floods it with pings, the disconnect notice sent from a worker thread while the caller
// waits, and the production bundle wired without starting anything.

#include "model/ModelServices.h"
#include "cloud/BridgeAPIClient.h"
#include "model/AppModel.h"
#include "model/UrlOpener.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/HostileWebSocketServer.h"
#include "support/PeakMemory.h"
#include "support/RecordingURLSession.h"
#include "support/TestCloud.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::CloudAnswer;
using test::HostileWebSocketServer;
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

TEST(QtWebSocketConnection, AMessageAboveTheLimitEndsTheConnectionInsteadOfBeingHeld) {
    EXPECT_EQ(QtWebSocketFactory().maximumMessageSize(),
              static_cast<std::uint64_t>(URLRequest::defaultMaximumBodySize))
        << "the same cap as every HTTP answer";

    TestCloud cloud;
    ASSERT_TRUE(cloud.start());
    QtWebSocketFactory factory(1024);
    SocketEvents events;
    const std::unique_ptr<WebSocketConnection> socket = factory.makeConnection();
    socket->open(showUpdatesURL(cloud, cloud.deviceToken()), events.handlers());
    ASSERT_TRUE(processEventsUntil([&] { return events.opened == 1; }));

    const QByteArray fits(1000, 'a');
    cloud.sendShowUpdate(fits);
    cloud.sendShowUpdateBinary(QByteArray(1025, 'b'));
    cloud.sendShowUpdate(QByteArray(10, 'c'));
    ASSERT_TRUE(processEventsUntil([&] { return !events.failures.isEmpty(); }));
    EXPECT_EQ(events.texts, QStringList{QString::fromUtf8(fits)}) << "nothing after the large one";
    EXPECT_TRUE(events.binaries.isEmpty());
    EXPECT_EQ(events.failures.size(), 1);
}

TEST(ControlFrameRate, AFloodIsOneFrameMoreThanTheLimitWithinASecond) {
    using namespace std::chrono_literals;
    const ControlFrameRate::TimePoint start{};
    struct Case {
        const char* name;
        int limit;
        int frames;                     // evenly spread over `span`, the first at the start
        std::chrono::microseconds span; // from the first frame to the last
        int admitted;                   // frames admitted before the first refused one
    };
    const Case cases[] = {
        {"the limit at once", 100, 100, 0us, 100},
        {"one more than the limit at once", 100, 101, 0us, 100},
        {"one more than the limit within a second", 100, 101, 999'999us, 100},
        {"one more than the limit over exactly a second", 100, 101, 1'000'000us, 101},
        {"ninety a second for a minute", 100, 5400, 59'988'888us, 5400},
        {"a thousand a second", 100, 2000, 2'000'000us, 100},
        {"a limit below one counts as one", 0, 2, 0us, 1},
    };
    for (const Case& c : cases) {
        ControlFrameRate rate(c.limit);
        int admitted = 0;
        for (int i = 0; i < c.frames; ++i) {
            const auto at = c.frames == 1 ? start : start + c.span * i / (c.frames - 1);
            if (!rate.admit(at)) {
                break;
            }
            ++admitted;
        }
        EXPECT_EQ(admitted, c.admitted) << c.name;
    }
    // The window slides: after a refused burst, a second later there is room again.
    ControlFrameRate rate(2);
    EXPECT_TRUE(rate.admit(start));
    EXPECT_TRUE(rate.admit(start + 500ms));
    EXPECT_FALSE(rate.admit(start + 900ms));
    EXPECT_TRUE(rate.admit(start + 1400ms)) << "the refused frame does not count";
    EXPECT_FALSE(rate.admit(start + 1450ms)) << "the frames at 0.5 s and 1.4 s with this one";
}

// A server that pings without end, reading the answers or leaving them unread: the connection
// ends as a failure within its first few hundred pings, and the bridge holds next to nothing of
// the flood (it used to keep the connection and grow by about 130 bytes a ping).
TEST(QtWebSocketConnection, APingFloodEndsTheConnectionAsAFailureAndHoldsNothingOfIt) {
    // Without the rate limit, the answers the server leaves unread still end the connection
    // once they pile up in the bridge.
    QtWebSocketFactory::Limits noRateLimit;
    noRateLimit.maximumControlFramesPerSecond = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        HostileWebSocketServer::Greeting greeting;
        QtWebSocketFactory::Limits limits;
        qint64 mostAnswers; // read back by the server
    };
    const Case cases[] = {
        {"reading the answers", HostileWebSocketServer::Greeting::pingFloodReadingPongs, {}, 101},
        {"leaving the answers unread",
         HostileWebSocketServer::Greeting::pingFloodLeavingPongs,
         {},
         0},
        {"leaving the answers unread, no rate limit",
         HostileWebSocketServer::Greeting::pingFloodLeavingPongs, noRateLimit, 0},
    };
    for (const Case& c : cases) {
        HostileWebSocketServer server;
        server.setGreeting(c.greeting);
        server.setFloodLimit(4'000'000);
        ASSERT_TRUE(server.start()) << "the hostile server did not start";
        test::PeakMemory memory;
        ASSERT_TRUE(memory.start()) << "the kernel did not reset the memory high-water mark";

        QtWebSocketFactory factory(c.limits);
        SocketEvents events;
        const std::unique_ptr<WebSocketConnection> socket = factory.makeConnection();
        socket->open(server.webSocketUrl(), events.handlers());
        ASSERT_TRUE(processEventsUntil([&] { return !events.failures.isEmpty(); }, 30000))
            << c.name << ": still open after " << server.pingsSent() << " pings";
        EXPECT_EQ(events.opened, 1) << c.name;
        EXPECT_LE(server.pongsReceived(), c.mostAnswers) << c.name;
        // The bridge lets the connection go at once; the server sees it closed.
        if (c.greeting == HostileWebSocketServer::Greeting::pingFloodReadingPongs) {
            EXPECT_TRUE(processEventsUntil([&] { return server.openConnections() == 0; }))
                << c.name;
        }
        const qint64 sent = server.pingsSent();
        processEventsUntil([] { return false; }, 200);
        EXPECT_EQ(events.failures.size(), 1) << c.name;
        EXPECT_TRUE(events.texts.isEmpty()) << c.name;

        // What the whole process (the server's thread included) added while the flood ran.
        EXPECT_EQ(memory.overLimit(24.0), "") << c.name << ": " << sent << " pings sent";
    }
}

// Pings at the pace a server keeps a connection alive with are answered, and the connection
// stays; a frame as large as the limit still arrives whole, though the socket reads ahead no
// further than that.
TEST(QtWebSocketConnection, AServerPingingAtANormalRateKeepsTheConnection) {
    HostileWebSocketServer server;
    ASSERT_TRUE(server.start()) << "the hostile server did not start";
    QtWebSocketFactory::Limits limits;
    limits.maximumMessageSize = 1 << 20;
    QtWebSocketFactory factory(limits);
    SocketEvents events;
    const std::unique_ptr<WebSocketConnection> socket = factory.makeConnection();
    socket->open(server.webSocketUrl(), events.handlers());
    ASSERT_TRUE(processEventsUntil([&] { return events.opened == 1; }));
    ASSERT_TRUE(processEventsUntil([&] { return server.openConnections() == 1; }));

    // Fewer than the limit in all, so no stall of either side can bunch them into a flood.
    server.pingEvery(60, 10);
    ASSERT_TRUE(processEventsUntil([&] { return server.pongsReceived() == 60; }, 20000))
        << server.pongsReceived() << " of 60 pings answered";
    const QByteArray whole(1 << 20, 'w');
    server.sendText(whole);
    server.sendText("still here");
    ASSERT_TRUE(processEventsUntil([&] { return events.texts.size() == 2; }, 20000))
        << events.failures.join("; ").toStdString();
    EXPECT_EQ(events.texts.at(0).size(), whole.size());
    EXPECT_EQ(events.texts.at(1), "still here");
    EXPECT_TRUE(events.failures.isEmpty());
    EXPECT_EQ(server.openConnections(), 1);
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
