// The local test cloud itself, where later tests lean on it: the harness below a base path,
// the built-in pairing flow and delayed answers.

#include "CloudFixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>

namespace harlune {
namespace {

using test::CloudAnswer;
using test::complete;
using test::TestCloud;

// No co_await or co_return appears here, so this is a plain function: it moves the address into a
// request and hands back the session's own task, which the tests pass to complete().
QCoro::Task<CloudResult<URLData>> get(NetworkURLSession& session, QUrl url) {
    URLRequest request;
    request.url = std::move(url);
    return session.data(std::move(request), {});
}

TEST(TestCloud, ServesTheHarnessManifestAndScriptBelowItsBasePath) {
    TestCloud cloud(QStringLiteral("/tenant"));
    ASSERT_TRUE(cloud.start());
    // The name has a folder in it, so the manifest must give it whole and the script must be
    // served at that same path below /bridge-harness/v1/.
    cloud.setHarness("var BridgeEngine = {};", QStringLiteral("builds/engine-7.js"));
    NetworkURLSession session;
    // Kept as text so that paths are appended after /tenant; resolving a path with a leading slash
    // against the URL would drop it.
    const QString base = cloud.baseUrl().toString();

    const auto manifest =
        complete(get(session, QUrl(base + QStringLiteral("/bridge-harness/v1/manifest.json"))));
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest.value().response.httpStatusCode, 200);
    const QJsonObject fields = QJsonDocument::fromJson(manifest.value().body).object();
    EXPECT_EQ(fields.value("harnessMajor").toInt(), 1);
    EXPECT_EQ(fields.value("file").toString(), QStringLiteral("builds/engine-7.js"));

    const auto script = complete(
        get(session, QUrl(base + QStringLiteral("/bridge-harness/v1/builds/engine-7.js"))));
    ASSERT_TRUE(script.ok());
    EXPECT_EQ(script.value().response.httpStatusCode, 200);
    EXPECT_EQ(script.value().body, QByteArray("var BridgeEngine = {};"));

    // Same server and port but without /tenant. An HTTP error still counts as an answer at this
    // level, so ok() holds and the 404 shows only in the status code.
    const auto outside = complete(
        get(session, QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(cloud.port()) +
                          QStringLiteral("/bridge-harness/v1/manifest.json"))));
    ASSERT_TRUE(outside.ok());
    EXPECT_EQ(outside.value().response.httpStatusCode, 404);
}

class TestCloudPairing : public test::CloudFixture {};

TEST_F(TestCloudPairing, QueuedAnswersComeFirstThenTheBuiltInRouteAnswers) {
    const auto start = complete(client().startPairing());
    ASSERT_TRUE(start.ok()) << start.error().description().toStdString();
    EXPECT_EQ(start.value().code, cloud.pairingCode());

    // One queued answer serves one request: the first poll reads "pending", and the second, with
    // the same code, reaches the built-in route and reads "complete".
    cloud.queueAnswer("GET", QStringLiteral("/api/bridge/pairing/status"),
                      CloudAnswer::json(R"({"status":"pending"})").after(20));
    // Started before the poll so that the 20 ms delay falls inside the measured time; with only a
    // lower bound, a slow machine cannot fail the check.
    QElapsedTimer elapsed;
    elapsed.start();
    const auto pending = complete(client().pollPairingStatus(start.value().code));
    ASSERT_TRUE(pending.ok()) << pending.error().description().toStdString();
    EXPECT_EQ(pending.value().status, QStringLiteral("pending"));
    EXPECT_GE(elapsed.elapsed(), 20);

    const auto done = complete(client().pollPairingStatus(start.value().code));
    ASSERT_TRUE(done.ok()) << done.error().description().toStdString();
    EXPECT_EQ(done.value().status, QStringLiteral("complete"));
    EXPECT_EQ(done.value().deviceToken, cloud.deviceToken());

    // The token it handed out opens the authenticated routes; another one does not.
    EXPECT_TRUE(complete(client().fetchSessionInfo(*done.value().deviceToken)).ok());
    // Unlike the plain session above, the client turns a 401 into an error that carries the
    // status.
    const auto stranger = complete(client().fetchSessionInfo(QStringLiteral("other")));
    ASSERT_FALSE(stranger.ok());
    EXPECT_EQ(stranger.error().httpStatus(), 401);
}

} // namespace
} // namespace harlune
