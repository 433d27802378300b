// The request frame over real HTTP: addresses, methods, headers, bodies, timeouts, the answer
// check, transport errors, cancellation and redirects.

#include "CloudFixture.h"
#include "support/RecordingURLSession.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <functional>

namespace harlune {
namespace {

using test::CloudAnswer;
using test::CloudFixture;
using test::CloudRequest;
using test::complete;
using test::failureOf;
using test::failureOfCompleted;
using test::TestCloud;

// Runs BridgeAPIClient against local test servers and compares both what the server received and
// what the client returned. A typical test scripts an answer, runs one operation through
// complete(), which waits for the coroutine and hands back its result, and then reads the cloud's
// request log. Tables of cases share a server, so a case clears that log or sets its own answer
// before it calls. A recording session shows what never travels over the wire, such as the
// timeout, and a second server on another port plays the foreign origin for redirects.
TEST(BridgeAPIAddress, JoinsThePathAfterOneSlashHoweverTheBaseEnds) {
    TestCloud root;
    TestCloud tenant(QStringLiteral("/tenant/a"));
    ASSERT_TRUE(root.start());
    ASSERT_TRUE(tenant.start());
    auto session = std::make_shared<NetworkURLSession>();

    struct Case {
        const char* name;
        TestCloud* cloud;
        const char* baseSuffix;
        const char* target;
    };
    const Case cases[] = {
        {"base without slash", &root, "", "/api/config"},
        {"base with one slash", &root, "/", "/api/config"},
        {"base with three slashes", &root, "///", "/api/config"},
        {"base path without slash", &tenant, "", "/tenant/a/api/config"},
        {"base path with one slash", &tenant, "/", "/tenant/a/api/config"},
        {"base path with three slashes", &tenant, "///", "/tenant/a/api/config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the two clouds serves three cases, so without this the second case on a cloud
        // would count two requests where one is expected.
        c.cloud->clearRequests();
        // The suffix is joined as text so that the client gets the slashes just as written: with
        // "///" the tenant base ends in "/tenant/a///" and the request must still ask for
        // "/tenant/a/api/config".
        const QUrl base(c.cloud->baseUrl().toString() + QString::fromLatin1(c.baseSuffix));
        const auto result =
            complete(BridgeAPIClient(base, session).fetchConfig(c.cloud->deviceToken()));
        EXPECT_TRUE(result.ok()) << result.error().description().toStdString();
        ASSERT_EQ(c.cloud->requests().size(), 1);
        EXPECT_EQ(c.cloud->requests().first().target, QByteArray(c.target));
    }
}

// Adds nothing to CloudFixture; it only gives the general request tests a suite name of their own.
class BridgeAPIFrame : public CloudFixture {};

// Every operation's method, address, headers, body and timeout, as the server received them.
class BridgeAPIRequests : public CloudFixture {
protected:
    // Wraps the fixture's real session, so requests still reach the test cloud while a copy stays
    // readable here. The initialiser reads session while the fixture is being constructed, before
    // SetUp runs, so session has to be set by then.
    std::shared_ptr<test::RecordingURLSession> recorder =
        std::make_shared<test::RecordingURLSession>(session);
};

// failureOf reduces each operation to an optional error, so that calls with different result types
// fit one table; an empty optional means success. Each case is checked twice, first as the server
// saw it and then as the client built it.
TEST_F(BridgeAPIRequests, SendEachOperationWithItsMethodPathHeadersBodyAndTimeout) {
    using Call = std::function<QCoro::Task<std::optional<CloudError>>(const BridgeAPIClient&,
                                                                      const QString&)>;
    struct Case {
        const char* name;
        Call call;
        QByteArray method;
        QByteArray target;
        bool authorised;
        std::optional<QByteArray> jsonBody;
        double timeout;
    };
    // The uneven spacing is deliberate: the tree must arrive byte for byte, and parsing and
    // rewriting it on the way would lose the double space.
    const QByteArray tree = R"({"mode": "ambient",  "tree": [ ]})";
    // An absent jsonBody means neither a body nor a Content-Type, also for a POST such as
    // disconnect; pairing start differs by sending "{}". The health check alone has 5 s, and it
    // and the two pairing calls carry no token.
    const Case cases[] = {
        {"health check", [](auto& c, auto&) { return failureOf(c.fetchAPIVersion()); }, "GET",
         "/api/health", false, std::nullopt, 5.0},
        {"disconnect", [](auto& c, auto& t) { return failureOf(c.disconnect(t)); }, "POST",
         "/api/bridge/disconnect", true, std::nullopt, 60.0},
        {"pairing start", [](auto& c, auto&) { return failureOf(c.startPairing()); }, "POST",
         "/api/bridge/pairing/start", false, QByteArray("{}"), 60.0},
        {"pairing status",
         [](auto& c, auto&) { return failureOf(c.pollPairingStatus("TEST-PAIR-CODE")); }, "GET",
         "/api/bridge/pairing/status?code=TEST-PAIR-CODE", false, std::nullopt, 60.0},
        {"bootstrap", [](auto& c, auto& t) { return failureOf(c.fetchRuntimeBootstrap(t)); }, "GET",
         "/api/runtime/bootstrap", true, std::nullopt, 60.0},
        {"configuration", [](auto& c, auto& t) { return failureOf(c.fetchConfig(t)); }, "GET",
         "/api/config", true, std::nullopt, 60.0},
        {"show", [](auto& c, auto& t) { return failureOf(c.fetchShow("show-1", t)); }, "GET",
         "/api/shows/show-1", true, std::nullopt, 60.0},
        {"show activation", [](auto& c, auto& t) { return failureOf(c.activateShow("show-1", t)); },
         "POST", "/api/shows/show-1/activate", true, std::nullopt, 60.0},
        {"control state",
         [](auto& c, auto& t) {
             return failureOf(c.patchControlState(QJsonObject{{"theme_name", "Rave"}}, t));
         },
         "PATCH", "/api/control-state", true, QByteArray(R"({"theme_name":"Rave"})"), 60.0},
        {"interpretation tree",
         [tree](auto& c, auto& t) { return failureOf(c.publishInterpretationTree(tree, t)); },
         "POST", "/api/runtime/interpretation-tree", true, tree, 60.0},
        {"account", [](auto& c, auto& t) { return failureOf(c.fetchSessionInfo(t)); }, "GET",
         "/api/auth/me", true, std::nullopt, 60.0},
        {"active show", [](auto& c, auto& t) { return failureOf(c.fetchRuntimeActiveShow(t)); },
         "GET", "/api/runtime/active-show", true, std::nullopt, 60.0},
    };

    // The show and activation cases both ask for this id, so it has to exist before the loop.
    cloud.setShow(QStringLiteral("show-1"), QJsonObject{{"id", "show-1"}});
    const BridgeAPIClient api(cloud.baseUrl(), recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.clearRequests();
        // The recorder keeps its requests across cases, unlike the cloud's log, so the check below
        // counts from here.
        const qsizetype before = recorder->requests().size();

        const std::optional<CloudError> failure = failureOfCompleted(c.call(api, token()));
        // The streamed text is evaluated only when the expectation fails, so an empty failure is
        // never dereferenced.
        EXPECT_FALSE(failure.has_value()) << failure->description().toStdString();

        ASSERT_EQ(cloud.requests().size(), 1);
        const CloudRequest sent = cloud.requests().first();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target, c.target);
        if (c.authorised) {
            EXPECT_EQ(sent.header("Authorization"), "Bearer " + token().toUtf8());
        } else {
            // The header must be missing altogether; an empty "Bearer " would fail here too.
            EXPECT_FALSE(sent.hasHeader("Authorization"));
        }
        if (c.jsonBody) {
            EXPECT_EQ(sent.header("Content-Type"), "application/json");
            EXPECT_EQ(sent.body, *c.jsonBody);
        } else {
            EXPECT_FALSE(sent.hasHeader("Content-Type"));
            EXPECT_TRUE(sent.body.isEmpty());
        }

        // Timeout and cache policy leave no trace in the HTTP message, so they are read from the
        // request handed to the session. Exactly one new entry also means that the operation did
        // not ask twice.
        ASSERT_EQ(recorder->requests().size(), before + 1);
        const URLRequest& built = recorder->requests().last();
        EXPECT_EQ(built.timeoutInterval, c.timeout);
        EXPECT_EQ(built.cachePolicy, URLRequest::CachePolicy::useProtocolCachePolicy);
    }
}

// The one real wait in this suite: the health check gives up on a silent server after its own
// 5 s, long before the 60 s of every other request.
TEST_F(BridgeAPIFrame, HealthCheckGivesUpOnASilentServerAfterFiveSeconds) {
    cloud.setAnswer("GET", QStringLiteral("/api/health"), CloudAnswer::silent());
    QElapsedTimer elapsed;
    elapsed.start();
    const auto result = complete(client().fetchAPIVersion());
    const qint64 ms = elapsed.elapsed();
    ASSERT_FALSE(result.ok());
    ASSERT_NE(result.error().transportError(), nullptr);
    EXPECT_EQ(result.error().transportError()->code, TransportError::Code::timedOut);
    // The lower bound shows that the client really waited its 5 s instead of failing early; the
    // upper one leaves 10 s for a busy machine and is still far below 60 s.
    EXPECT_GE(ms, 5000);
    EXPECT_LT(ms, 15000);
}

TEST_F(BridgeAPIFrame, OnlyStatusesFrom200To299PassTheAnswerCheck) {
    struct Case {
        int status;
        bool passes;
    };
    // 199 and 200, and 299 and 300, sit on either side of the two limits; the others are common
    // statuses outside the range.
    const Case cases[] = {{199, false}, {200, true},  {299, true}, {300, false},
                          {304, false}, {401, false}, {500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The body is the same good JSON in each case, so the status alone decides the outcome.
        cloud.setAnswer("GET", QStringLiteral("/api/runtime/bootstrap"),
                        CloudAnswer::json(R"({"shows":[]})", c.status));
        const auto result = complete(client().fetchRuntimeBootstrap(token()));
        if (c.passes) {
            ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
            EXPECT_EQ(result.value(), QByteArray(R"({"shows":[]})"));
        } else {
            ASSERT_FALSE(result.ok());
            // A refused status has to survive in three forms: as the error value, as the number
            // from httpStatus() and in the text, for example "Server returned HTTP 401".
            EXPECT_EQ(result.error(), CloudError(BridgeAPIError::httpError(c.status)));
            EXPECT_EQ(result.error().httpStatus(), c.status);
            EXPECT_EQ(result.error().description(),
                      QStringLiteral("Server returned HTTP ") + QString::number(c.status));
        }
    }
}

TEST_F(BridgeAPIFrame, AnErrorStatusIsReportedEvenWhenItsBodyWouldDecode) {
    // This body is a usable account answer, so a client that decoded before it looked at the
    // status would report success.
    cloud.setAnswer("GET", QStringLiteral("/api/auth/me"),
                    CloudAnswer::json(R"({"display_name":"Ada"})", 500));
    const auto result = complete(client().fetchSessionInfo(token()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), CloudError(BridgeAPIError::httpError(500)));
}

TEST_F(BridgeAPIFrame, AnAnswerThatIsNotHTTPIsAnInvalidResponseWhateverItsBody) {
    // A data URL answers without any HTTP status.
    const auto overData =
        complete(client(QUrl(QStringLiteral("data:text/plain,hello"))).fetchConfig(token()));
    ASSERT_FALSE(overData.ok());
    EXPECT_EQ(overData.error(), CloudError(BridgeAPIError::invalidResponse()));

    // A body that would decode does not help either.
    auto fake = std::make_shared<test::RecordingURLSession>();
    // This recorder wraps no session and returns the scripted result instead. The body is a
    // complete health answer and only the status is absent, so the error can come from nothing but
    // the missing status.
    fake->setScriptedResult(URLData{R"({"api_version":"1","app_download_url":"/d"})",
                                    URLResponse{std::nullopt, QUrl()}});
    const auto decoded = complete(BridgeAPIClient(cloud.baseUrl(), fake).fetchAPIVersion());
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), CloudError(BridgeAPIError::invalidResponse()));
}

TEST_F(BridgeAPIFrame, TransportFailuresArePassedOnWithTheirOwnText) {
    struct Case {
        const char* name;
        CloudAnswer answer;
    };
    // Both cases break the connection after it was made. The truncated one must fail as a whole:
    // the part of the body that did arrive may not be returned as a result.
    const Case cases[] = {
        {"dropped connection", CloudAnswer::dropped()},
        {"body cut short", CloudAnswer::truncated(R"({"shows":[1,2,3,4,5,6,7,8]})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.setAnswer("GET", QStringLiteral("/api/runtime/bootstrap"), c.answer);
        const auto result = complete(client().fetchRuntimeBootstrap(token()));
        ASSERT_FALSE(result.ok());
        ASSERT_NE(result.error().transportError(), nullptr)
            << result.error().description().toStdString();
        // Neither case is a timeout, so both carry the general code, unlike the silent server of
        // the health check test.
        EXPECT_EQ(result.error().transportError()->code, TransportError::Code::failed);
        EXPECT_FALSE(result.error().description().isEmpty());
    }

    // A port nobody listens on refuses the connection.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Its number is read while the socket is open, and
    // closing the socket leaves the port without a listener.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const auto refused =
        complete(client(QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(closedPort)))
                     .fetchConfig(token()));
    ASSERT_FALSE(refused.ok());
    // Only the kind of error and a non-empty text are required here; the code is left open.
    ASSERT_NE(refused.error().transportError(), nullptr);
    EXPECT_FALSE(refused.error().description().isEmpty());
}

TEST_F(BridgeAPIFrame, CancellingAbortsTheTransferInFlight) {
    cloud.setAnswer("GET", QStringLiteral("/api/config"), CloudAnswer::silent());
    CancelToken cancel;
    // A QCoro task starts running when it is called, so the request goes out before complete() is
    // reached.
    auto task = client().fetchConfig(token(), cancel);
    // Cancelling must wait until the server has the request. Any earlier and the test could pass
    // without a transfer to abort, which is the case of the next test.
    ASSERT_TRUE(cloud.waitForRequests(1));

    cancel.cancel();
    const auto result = complete(std::move(task));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancelled());
    // The result alone would not show that the transfer stopped, since a client could report the
    // cancellation and leave the socket open. The server's view of that same connection settles
    // it.
    EXPECT_TRUE(cloud.waitForConnectionClosed(cloud.requests().first().connectionId))
        << "the client kept the connection open";
}

TEST_F(BridgeAPIFrame, AnOperationCancelledBeforeItStartsSendsNothing) {
    CancelToken cancel;
    cancel.cancel();
    const auto result = complete(client().fetchConfig(token(), cancel));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_TRUE(cloud.requests().isEmpty());
}

// Put into the Authorization header as it is, this token would end that line at "\r\n" and add a
// header "X-Injected: yes". The client reports invalidResponse although no server was asked.
TEST_F(BridgeAPIFrame, ATokenWithALineBreakIsRefusedBeforeAnythingIsSent) {
    const auto result = complete(client().fetchConfig(QStringLiteral("token\r\nX-Injected: yes")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), CloudError(BridgeAPIError::invalidResponse()));
    EXPECT_TRUE(cloud.requests().isEmpty());
}

// The device token never follows a redirect to another origin; same-origin redirects, and
// redirects of requests without a token, are followed.
class BridgeAPIRedirects : public CloudFixture {
protected:
    // The base sets up the first cloud; the second has to be listening before a test builds a
    // redirect from its address.
    void SetUp() override {
        CloudFixture::SetUp();
        ASSERT_TRUE(elsewhere.start()) << "the second test cloud did not start";
    }
    // Replaces the path of the server's base address and keeps scheme, host and port, which are
    // what make up the origin.
    static QUrl at(const TestCloud& server, const char* path) {
        QUrl url = server.baseUrl();
        url.setPath(QString::fromLatin1(path));
        return url;
    }
    TestCloud elsewhere; // another port: another origin
};

TEST_F(BridgeAPIRedirects, AnAuthenticatedRequestDoesNotFollowARedirectToAnotherOrigin) {
    // With the same token on both clouds, a redirect followed by mistake would not be hidden
    // behind a refusal of the token.
    elsewhere.setDeviceToken(token());
    cloud.setAnswer("GET", QStringLiteral("/api/config"),
                    CloudAnswer::redirect(at(elsewhere, "/api/config")));
    const auto result = complete(client().fetchConfig(token()));
    ASSERT_FALSE(result.ok());
    // The redirect is not followed, so its own 302 reaches the answer check and is reported like
    // any other status outside 200 to 299.
    EXPECT_EQ(result.error(), CloudError(BridgeAPIError::httpError(302)));
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the token went to another origin";
}

TEST_F(BridgeAPIRedirects, AnAuthenticatedRequestFollowsARedirectOnItsOwnOrigin) {
    cloud.setDocument(QStringLiteral("/api/runtime/active-show"), R"({"moved":true})");
    // Queued: asked a second time, "/api/config" would answer "{}", which must not join the body.
    cloud.queueAnswer("GET", QStringLiteral("/api/config"),
                      CloudAnswer::redirect(at(cloud, "/api/runtime/active-show"), 307));
    const auto result = complete(client().fetchConfig(token()));
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    EXPECT_EQ(result.value(), QByteArray(R"({"moved":true})"));
    const QList<CloudRequest> requests = cloud.requests();
    // Both hops must show up in order, and the second must carry the token again: dropping it on
    // the same origin would break a legitimate redirect.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, "/api/config");
    EXPECT_EQ(requests[1].target, "/api/runtime/active-show");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + token().toUtf8());
}

TEST_F(BridgeAPIRedirects, ARequestWithoutATokenFollowsARedirectToAnotherOrigin) {
    cloud.setAnswer("GET", QStringLiteral("/api/health"),
                    CloudAnswer::redirect(at(elsewhere, "/api/health")));
    const auto result = complete(client().fetchAPIVersion());
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    // The answer must come from the second cloud; success alone would not tell which server gave
    // it.
    EXPECT_EQ(elsewhere.requestsTo(QStringLiteral("/api/health")).size(), 1);
}

// The arguments are taken by value because the coroutine outlives the call that started it: after
// the first suspension, references to the caller's strings could dangle. Only outcome is shared,
// so it has to live until the worker has ended. The session is created here so that it belongs to
// the worker thread.
QCoro::Task<> disconnectFromWorker(QUrl base, QString deviceToken, std::atomic<int>* outcome) {
    auto workerSession = std::make_shared<NetworkURLSession>();
    const CloudResult<void> result =
        co_await BridgeAPIClient(base, workerSession).disconnect(deviceToken);
    *outcome = result.ok() ? 1 : 2;
}

// The disconnect notice at quit runs on a worker with its own session while the main thread
// waits; the test cloud answers from its own thread meanwhile.
TEST_F(BridgeAPIFrame, ADisconnectNoticeCompletesOnAWorkerThreadWhileTheMainThreadWaits) {
    QThread worker;
    worker.start();
    QObject anchor;
    // An object's thread decides where calls queued to it run, so this makes the lambda below run
    // in the worker's event loop. An object can only be moved while it has no parent.
    anchor.moveToThread(&worker);

    std::atomic<int> outcome{0}; // 0 pending, 1 ok, 2 failed
    const QUrl base = cloud.baseUrl();
    const QString deviceToken = token();
    QMetaObject::invokeMethod(&anchor, [base, deviceToken, &outcome] {
        disconnectFromWorker(base, deviceToken, &outcome);
    });

    QElapsedTimer waited;
    waited.start();
    // No events are processed on the main thread here, so a notice that needed the main event loop
    // would leave outcome at 0 until the 2 s are over.
    while (outcome == 0 && waited.elapsed() < 2000) {
        QThread::msleep(5); // blocks the main thread on purpose, as the quit path does
    }
    // The worker must have finished before outcome, anchor and the thread object go out of scope,
    // also when the wait above ran out.
    worker.quit();
    worker.wait();
    // A wait that ran out leaves 0 and a failed notice leaves 2, so both fail here.
    EXPECT_EQ(outcome.load(), 1);
    EXPECT_EQ(cloud.requestsTo(QStringLiteral("/api/bridge/disconnect")).size(), 1);
}

} // namespace
} // namespace harlune
