/*
 * Harness downloads run here against a local HTTP server, and the tests compare the cache files on
 * disk with what was planted there beforehand. The fixture starts the server with a valid script
 * and fills the cache with an old one; a test then changes the server's answers and calls fetch,
 * which runs the loader's coroutine to its end. The loader asks for the manifest first and then
 * for the script it names, and stores the pair only when both are accepted. A failure is a variant
 * of the loader's own error, a JSON syntax error or a transport error, and has to leave the old
 * pair in place.
 */
#include "show/HarnessLoader.h"

#include "show/EngineHost.h"
#include "show/OfflineShowCache.h"
#include "support/AwaitTask.h"
#include "support/InMemoryCredentialStore.h"
#include "support/InMemoryPreferencesStore.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::CloudAnswer;
using test::TestCloud;
using Code = HarnessLoaderError::Code;

// Both paths apply to a server without a base path. The script's path is the manifest's folder
// joined with the manifest's file entry, so it changes when a test serves another name.
const QString manifestPath = QStringLiteral("/bridge-harness/v1/manifest.json");
const QString scriptPath = QStringLiteral("/bridge-harness/v1/engine.js");

QByteArray readAll(const QString& path) {
    QFile file(path);
    // The marker keeps a missing file apart from an empty one, which would otherwise both read as
    // no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Nullopt covers success as well as failures of another kind. Comparing the result with an
// expected error therefore checks in one step that the download failed and that the loader itself
// refused it.
std::optional<HarnessLoaderError> loaderError(const HarnessLoader::Outcome& outcome) {
    if (outcome) {
        return std::nullopt;
    }
    if (const auto* own = std::get_if<HarnessLoaderError>(&outcome.error())) {
        return *own;
    }
    return std::nullopt;
}

class HarnessLoaderTest : public ::testing::Test {
protected:
    explicit HarnessLoaderTest(QString basePath = {}) : cloud(std::move(basePath)) {}

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder or server.
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(cloud.start()) << "the local test cloud did not start";
        // This default makes an unchanged fetch succeed, and its text differs from the cached
        // "old();", so a replaced cache is easy to recognise.
        cloud.setHarness("var BridgeEngine = 1;");
        // What an earlier connect left; a failed download must not touch it.
        cache.saveHarnessJS("old();", "{\"old\":1}");
    }

    // Waits for the coroutine while events are processed. If it does not finish, the test is
    // marked as failed and an ordinary error is returned, so the caller's checks still have an
    // outcome to look at.
    HarnessLoader::Outcome fetch(const QUrl& base, CancelToken cancel = {}) {
        std::optional<HarnessLoader::Outcome> outcome =
            test::awaitTask(loader.fetchAndCache(base, cache, std::move(cancel)));
        if (!outcome) {
            ADD_FAILURE() << "the harness download did not complete";
            return unexpected(HarnessLoaderFailure(TransportError{}));
        }
        return *outcome;
    }
    HarnessLoader::Outcome fetch() { return fetch(cloud.baseUrl()); }

    // The files are read straight from the folder and not through the cache object, so the checks
    // see the stored bytes themselves.
    QByteArray cachedScript() const { return readAll(folder.filePath("VantrelBridge/engine.js")); }
    QByteArray cachedManifest() const {
        return readAll(folder.filePath("VantrelBridge/manifest.json"));
    }
    void expectCacheUntouched(const char* what) const {
        EXPECT_EQ(cachedScript(), "old();") << what;
        EXPECT_EQ(cachedManifest(), "{\"old\":1}") << what;
    }

    // The folder is declared before the cache because members are built in this order and the
    // cache takes its path. Destruction runs the other way, so the folder is removed after the
    // cache is gone.
    QTemporaryDir folder;
    TestCloud cloud;
    OfflineShowCache cache{std::make_shared<test::InMemoryPreferencesStore>(),
                           std::make_shared<test::InMemoryCredentialStore>(), folder.path()};
    // The manifest's harnessMajor has to equal this number: 1 and 1.0 are accepted, 2 is not.
    HarnessLoader loader{1};
};

// The manifest has unusual spacing, unknown keys and a major written as 1.0. Parsing it and
// writing it out again would change these bytes, so equality shows that the original body is
// stored.
TEST_F(HarnessLoaderTest, StoresTheScriptAndTheManifestExactlyAsServed) {
    const QByteArray script = test::testEngineScript().toUtf8();
    const QByteArray manifest =
        R"({ "build": "2024.5", "file": "engine.js", "harnessMajor": 1.0, "notes": [1, 2] })";
    cloud.setHarness(script);
    cloud.setHarnessManifest(manifest);

    const HarnessLoader::Outcome outcome = fetch();
    ASSERT_TRUE(outcome) << description(outcome.error()).toStdString();
    EXPECT_EQ(cachedScript(), script);
    EXPECT_EQ(cachedManifest(), manifest);

    const QList<test::CloudRequest> requests = cloud.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, manifestPath.toUtf8());
    EXPECT_EQ(requests[1].target, scriptPath.toUtf8());
    for (const test::CloudRequest& request : requests) {
        EXPECT_EQ(request.method, "GET");
        // The harness is fetched without credentials, so no authorization header may go along with
        // either request.
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_TRUE(request.body.isEmpty());
    }

    // What the model does next: the cached script runs in the engine host.
    const std::optional<QString> cached = cache.loadHarnessJS();
    ASSERT_TRUE(cached.has_value());
    EngineHost host;
    host.loadHarness(*cached);
    EXPECT_TRUE(host.session().hasValue());
}

// These bodies are all valid JSON, so the refusal comes from checking the content. Values are not
// converted, which is why "1" and true are no major. A file entry must stay inside the harness
// folder, and even a harmless "." segment is refused.
TEST_F(HarnessLoaderTest, ManifestsThatAreNotForThisBuildStoreNothing) {
    struct Case {
        const char* name;
        QByteArray manifest;
    };
    const Case cases[] = {
        {"major 2", R"({"harnessMajor":2,"file":"engine.js"})"},
        {"major as a string", R"({"harnessMajor":"1","file":"engine.js"})"},
        {"major with a fraction", R"({"harnessMajor":1.5,"file":"engine.js"})"},
        {"major true", R"({"harnessMajor":true,"file":"engine.js"})"},
        {"no major", R"({"file":"engine.js"})"},
        {"empty object", "{}"},
        {"an array", R"([{"harnessMajor":1,"file":"engine.js"}])"},
        {"no file", R"({"harnessMajor":1})"},
        {"file not a string", R"({"harnessMajor":1,"file":7})"},
        {"file leading out of the folder", R"({"harnessMajor":1,"file":"../../api/health"})"},
        {"file with a dot segment", R"({"harnessMajor":1,"file":"builds/./engine.js"})"},
    };
    for (const Case& c : cases) {
        // The record is cleared for each case so that the count of one below means the manifest of
        // this case and nothing after it.
        cloud.clearRequests();
        cloud.setHarnessManifest(c.manifest);
        const HarnessLoader::Outcome outcome = fetch();
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(loaderError(outcome), (HarnessLoaderError{Code::invalidManifest})) << c.name;
        EXPECT_EQ(description(outcome.error()), "Invalid harness manifest") << c.name;
        EXPECT_EQ(HarnessLoaderError::domain(), "HarnessLoader");
        EXPECT_EQ(static_cast<int>(Code::invalidManifest), 1);
        EXPECT_EQ(cloud.requests().size(), 1) << c.name << ": the script must not be fetched";
        expectCacheUntouched(c.name);
    }
}

// A body that cannot be read at all keeps the parser's own message. The bare 1 belongs here too:
// the reader does not accept a plain number as a document, whereas an array is read and then
// refused as an invalid manifest.
TEST_F(HarnessLoaderTest, AManifestThatIsNotJsonFailsWithTheParsersError) {
    for (const QByteArray& body : {QByteArray("<html>gateway</html>"), QByteArray("1")}) {
        cloud.setHarnessManifest(body);
        const HarnessLoader::Outcome outcome = fetch();
        ASSERT_FALSE(outcome) << body.constData();
        const auto* syntax = std::get_if<JsonRead::SyntaxError>(&outcome.error());
        ASSERT_NE(syntax, nullptr) << body.constData();
        EXPECT_FALSE(syntax->message.isEmpty());
        EXPECT_NE(description(outcome.error()), "Invalid harness manifest");
        expectCacheUntouched(body.constData());
    }
}

TEST_F(HarnessLoaderTest, AnAnswerThatIsNotASuccessNeverReachesTheCache) {
    struct Case {
        const char* name;
        QString path;
        CloudAnswer answer;
        int status;
    };
    // The body is a good manifest even in the 404 and 500 cases, so the status alone can cause the
    // refusal.
    const QByteArray validManifest = R"({"harnessMajor":1,"file":"engine.js"})";
    const Case cases[] = {
        {"manifest 404", manifestPath, CloudAnswer::json(validManifest, 404), 404},
        {"manifest 500", manifestPath, CloudAnswer::json(validManifest, 500), 500},
        {"script 404", scriptPath, CloudAnswer::json("not found", 404), 404},
        {"script 503", scriptPath, CloudAnswer::json("var BridgeEngine = 2;", 503), 503},
        {"script 304", scriptPath, CloudAnswer::empty(304), 304},
        {"script moved to a file that is not there", scriptPath,
         CloudAnswer::redirect(QUrl(cloud.baseUrl().toString() + "/bridge-harness/v1/gone.js")),
         404},
    };
    for (const Case& c : cases) {
        // An answer queued for the previous case must not be left over. The queued one replaces a
        // single response, and the other file is still served normally.
        cloud.clearAnswers();
        cloud.queueAnswer("GET", c.path, c.answer);
        const HarnessLoader::Outcome outcome = fetch();
        ASSERT_FALSE(outcome) << c.name;
        // The reported status is that of the final response. In the redirect case this is the 404
        // of the missing target and not the code of the redirect.
        EXPECT_EQ(loaderError(outcome), (HarnessLoaderError{Code::unsuccessfulStatus, c.status}))
            << c.name;
        EXPECT_TRUE(description(outcome.error()).contains(QString::number(c.status))) << c.name;
        expectCacheUntouched(c.name);
    }
}

// A connection that breaks is a transport error, whichever of the two downloads it hits. In the
// script cases the manifest has already arrived, and it must not be stored without its script.
TEST_F(HarnessLoaderTest, ATransferThatFailsStoresNothing) {
    struct Case {
        const char* name;
        QString path;
        CloudAnswer answer;
    };
    const Case cases[] = {
        {"manifest connection dropped", manifestPath, CloudAnswer::dropped()},
        {"script connection dropped", scriptPath, CloudAnswer::dropped()},
        {"script cut short", scriptPath, CloudAnswer::truncated("var BridgeEngine = 3;")},
    };
    for (const Case& c : cases) {
        // Set, not queued: the network layer sends a GET again once when its connection drops.
        cloud.clearAnswers();
        cloud.setAnswer("GET", c.path, c.answer);
        const HarnessLoader::Outcome outcome = fetch();
        ASSERT_FALSE(outcome) << c.name;
        const auto* transport = std::get_if<TransportError>(&outcome.error());
        ASSERT_NE(transport, nullptr) << c.name;
        EXPECT_EQ(transport->code, TransportError::Code::failed) << c.name;
        expectCacheUntouched(c.name);
    }
}

// A cached script that runs is never replaced by one that cannot: the next start would have no
// lighting.
TEST_F(HarnessLoaderTest, AScriptThatCouldNotRunNeverReplacesTheCachedOne) {
    const QByteArray script = test::testEngineScript().toUtf8();
    const QByteArray gzipped = test::gzip(script);
    struct Case {
        const char* name;
        CloudAnswer answer;
        // The expected failure comes from one of two stages: the transfer, which includes
        // decompression and the size limit, or the loader's check of a body that arrived complete.
        std::variant<TransportError::Code, Code> error;
    };
    // The limit counts inflated bytes, so a small compressed body can still be too large; one byte
    // over is enough. The bytes FF and FE do not occur in UTF-8, and C3 opens a two-byte character
    // whose second byte is missing here.
    const Case cases[] = {
        {"gzip that does not decompress", CloudAnswer::encoded("\x1f\x8b garbage", "gzip"),
         TransportError::Code::failed},
        {"gzip stream cut short", CloudAnswer::encoded(gzipped.left(gzipped.size() / 2), "gzip"),
         TransportError::Code::failed},
        {"gzip inflating past the script limit",
         CloudAnswer::gzipBomb(HarnessLoader::maximumScriptSize + 1),
         TransportError::Code::tooLarge},
        {"empty body", CloudAnswer::json(""), Code::emptyScript},
        {"not UTF-8", CloudAnswer::json("var a = \"\xff\xfe\";"), Code::scriptNotText},
        {"last character cut", CloudAnswer::json("var a = \"\xc3"), Code::scriptNotText},
    };
    for (const Case& c : cases) {
        cloud.clearAnswers();
        cloud.setAnswer("GET", scriptPath, c.answer);
        const HarnessLoader::Outcome outcome = fetch();
        ASSERT_FALSE(outcome) << c.name;
        if (const auto* code = std::get_if<TransportError::Code>(&c.error)) {
            const auto* transport = std::get_if<TransportError>(&outcome.error());
            ASSERT_NE(transport, nullptr) << c.name;
            EXPECT_EQ(transport->code, *code) << c.name;
        } else {
            EXPECT_EQ(loaderError(outcome), (HarnessLoaderError{std::get<Code>(c.error)}))
                << c.name;
            // The user has to learn that the lighting still works with the earlier script, so the
            // message says so for each of the loader's own refusals.
            EXPECT_TRUE(description(outcome.error()).contains(u"previous one stays in use"))
                << c.name;
        }
        expectCacheUntouched(c.name);
        // This reads through the cache as the next start would, in addition to the file comparison
        // above.
        EXPECT_EQ(cache.loadHarnessJS(), QStringLiteral("old();")) << c.name;
    }

    // A compressed script that decodes is stored as the script itself.
    cloud.clearAnswers();
    cloud.setAnswer("GET", scriptPath, CloudAnswer::gzipped(script));
    const HarnessLoader::Outcome outcome = fetch();
    ASSERT_TRUE(outcome) << description(outcome.error()).toStdString();
    EXPECT_EQ(cachedScript(), script);
}

// The address that finally answers is what counts, not just the one asked for. A redirect to
// another path on the same server is refused, since that content is not part of the harness.
TEST_F(HarnessLoaderTest, AScriptRedirectedOutOfTheHarnessFolderIsRefused) {
    QUrl elsewhere = cloud.baseUrl();
    elsewhere.setPath(QStringLiteral("/api/health"));
    cloud.queueAnswer("GET", scriptPath, CloudAnswer::redirect(elsewhere));
    const HarnessLoader::Outcome outcome = fetch();
    EXPECT_EQ(loaderError(outcome), (HarnessLoaderError{Code::scriptOutsideHarnessFolder}));
    expectCacheUntouched("redirected out of the folder");

    // A move inside the folder is still the harness.
    QUrl inside = cloud.baseUrl();
    inside.setPath(QStringLiteral("/bridge-harness/v1/builds/engine.js"));
    cloud.setHarness("var BridgeEngine = 4;", QStringLiteral("builds/engine.js"));
    // The line above serves the script under builds/engine.js. The manifest is set afterwards so
    // that it names engine.js again, and the loader can reach the script only through the
    // redirect.
    cloud.setHarnessManifest(R"({"harnessMajor":1,"file":"engine.js"})");
    // Asked a second time, "engine.js" would answer 404 with a body of its own; the cache holds
    // the moved script's bytes alone.
    CloudAnswer movedInside = CloudAnswer::redirect(inside);
    movedInside.body = "<p>Moved.</p>";
    cloud.queueAnswer("GET", scriptPath, movedInside);
    // Cleared after the first download so that the two counts below belong to the redirected one
    // alone.
    cloud.clearRequests();
    const HarnessLoader::Outcome moved = fetch();
    ASSERT_TRUE(moved) << description(moved.error()).toStdString();
    EXPECT_EQ(cachedScript(), "var BridgeEngine = 4;");
    // One request for each address shows that the redirect was followed within the same download
    // and the original was not asked again.
    EXPECT_EQ(cloud.requestsTo(scriptPath).size(), 1);
    EXPECT_EQ(cloud.requestsTo(inside.path()).size(), 1);
}

// Slashes separate segments and stay as they are, while characters inside a segment are encoded.
// An unencoded ? or # would start a query or fragment and cut the path short: "engine?ü#1.js"
// becomes "engine%3F%C3%BC%231.js", with ü taking two bytes in UTF-8.
TEST_F(HarnessLoaderTest, FileNamesBecomePathSegmentsWithUnsafeCharactersEncoded) {
    cloud.setHarness("var BridgeEngine = 5;", QString::fromUtf8("builds/v 7/engine?ü#1.js"));
    const HarnessLoader::Outcome outcome = fetch();
    ASSERT_TRUE(outcome) << description(outcome.error()).toStdString();
    ASSERT_EQ(cloud.requests().size(), 2);
    EXPECT_EQ(cloud.requests()[1].target, "/bridge-harness/v1/builds/v%207/engine%3F%C3%BC%231.js");
    EXPECT_EQ(cachedScript(), "var BridgeEngine = 5;");
}

// The script request is never answered, which holds the download open until it is cancelled.
// Cancelling must end it with the code cancelled, so callers can tell this from a real failure.
TEST_F(HarnessLoaderTest, CancellingAbortsTheDownloadAndStoresNothing) {
    cloud.setAnswer("GET", scriptPath, CloudAnswer::silent());
    CancelToken cancel;
    std::optional<HarnessLoader::Outcome> outcome;
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine keeps
    // its parameters in its own frame while captures would vanish with the temporary lambda. The
    // token is passed by value, and cancelling the local one still reaches the copy.
    auto task = [](HarnessLoader& loader, OfflineShowCache& cache, QUrl base, CancelToken cancel,
                   std::optional<HarnessLoader::Outcome>& out) -> QCoro::Task<> {
        out.emplace(co_await loader.fetchAndCache(base, cache, cancel));
    };
    auto running = task(loader, cache, cloud.baseUrl(), cancel, outcome);
    // The second request is the script, so waiting for two places the cancellation after the
    // manifest has been accepted.
    ASSERT_TRUE(cloud.waitForRequests(2)) << "the script was never asked for";
    cancel.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(*outcome);
    const auto* transport = std::get_if<TransportError>(&outcome->error());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->code, TransportError::Code::cancelled);
    expectCacheUntouched("cancelled");
}

// A loader may be destroyed while a download is waiting. The coroutine still has to finish and
// report cancelled, otherwise its caller would wait forever for an outcome.
TEST_F(HarnessLoaderTest, ALoaderGoingAwayEndsItsDownloadsAsCancelled) {
    cloud.setAnswer("GET", manifestPath, CloudAnswer::silent());
    auto owned = std::make_unique<HarnessLoader>(1);
    std::optional<HarnessLoader::Outcome> outcome;
    auto task = [](HarnessLoader& loader, OfflineShowCache& cache, QUrl base,
                   std::optional<HarnessLoader::Outcome>& out) -> QCoro::Task<> {
        out.emplace(co_await loader.fetchAndCache(base, cache));
    };
    auto running = task(*owned, cache, cloud.baseUrl(), outcome);
    ASSERT_TRUE(cloud.waitForRequests(1));
    // By now the manifest request is open, so the destruction hits a running download and not one
    // that has yet to start.
    owned.reset();
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(*outcome);
    const auto* transport = std::get_if<TransportError>(&outcome->error());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->code, TransportError::Code::cancelled);
    expectCacheUntouched("loader destroyed");
}

// Runs the same setup for a server whose address has a path of its own, as when several
// installations share one host.
class HarnessLoaderBasePathTest : public HarnessLoaderTest {
protected:
    HarnessLoaderBasePathTest() : HarnessLoaderTest(QStringLiteral("/tenant/a")) {}
};

TEST_F(HarnessLoaderBasePathTest, BothDownloadsAreMadeBelowTheBasePath) {
    // A base address may be written with no, one or two slashes at its end. All three must lead to
    // the same targets, without a doubled slash before bridge-harness and without losing the last
    // part, "a", of the base path.
    for (const QString& suffix : {QString(), QStringLiteral("/"), QStringLiteral("//")}) {
        cloud.clearRequests();
        const QUrl base(cloud.baseUrl().toString() + suffix);
        const HarnessLoader::Outcome outcome = fetch(base);
        ASSERT_TRUE(outcome) << description(outcome.error()).toStdString();
        const QList<test::CloudRequest> requests = cloud.requests();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0].target, "/tenant/a/bridge-harness/v1/manifest.json");
        EXPECT_EQ(requests[1].target, "/tenant/a/bridge-harness/v1/engine.js");
        EXPECT_EQ(cachedScript(), "var BridgeEngine = 1;");
    }
}

} // namespace
} // namespace harlune
