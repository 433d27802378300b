/*
 * Fetches a manifest, then the script it names, checks the answers and passes both bodies to the
 * cache in one call. The coroutine fetchHarness holds that whole sequence and runs either directly
 * on a session given to the loader or on a Worker thread. For the worker, fetchAndCache packs the
 * request into a Download, posts it to the worker's event loop and awaits the future of its
 * promise; a cancellation follows the same posted route under the download's number. The worker's
 * table of running downloads and its stop flag are touched only on the worker thread while it
 * runs, so they need no lock.
 */
#include "show/HarnessLoader.h"

#include "cloud/NetworkURLSession.h"
#include "core/NumberText.h"
#include "core/TextRules.h"
#include "show/OfflineShowCache.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QPromise>
#include <QStringList>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>

namespace harlune {

namespace {

using Outcome = HarnessLoader::Outcome;

// Relative, because belowBase puts it after the base path. The trailing "/" matters to
// isInHarnessFolder too: without it, a sibling folder such as "bridge-harness/v10" would pass the
// prefix test.
const QString harnessFolder = QStringLiteral("bridge-harness/v1/");
const QString manifestName = QStringLiteral("manifest.json");
// Characters a path segment may hold besides the unreserved ones.
const QByteArray segmentSafe = QByteArrayLiteral("!$&'()*+,;=:@");

Unexpected<HarnessLoaderFailure> failure(HarnessLoaderError::Code code,
                                         std::optional<int> status = std::nullopt) {
    return unexpected(HarnessLoaderFailure(HarnessLoaderError{code, status}));
}

TransportError cancelledError() {
    return TransportError{TransportError::Code::cancelled, QStringLiteral("Operation canceled")};
}

// The base's path without its trailing "/"s, then "/": where the paths below the base begin.
QString basePathPrefix(const QUrl& base) {
    QString path = base.path(QUrl::FullyEncoded);
    // A base path of "/app//" gives "/app/", and an empty one gives "/", so the result ends in
    // exactly one slash.
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    return path + u'/';
}

QUrl belowBase(const QUrl& base, const QString& encodedTail) {
    QUrl url = base;
    // The tail is already percent-encoded. StrictMode keeps its escapes; the default mode would
    // take "%" literally and turn "a%20b" into "a%2520b".
    url.setPath(basePathPrefix(base) + encodedTail, QUrl::StrictMode);
    return url;
}

bool isDotSegment(const QString& segment) {
    return segment == u"." || segment == u"..";
}

// The file name as path segments, each percent-encoded; nothing when a segment is "." or ".."
// and would lead out of the harness folder.
std::optional<QString> encodedFilePath(const QString& file) {
    // Splitting comes before encoding, so "/" stays a separator while "?", "#" and "%" become part
    // of a name: "lib/a b?.js" gives "lib/a%20b%3F.js". A segment written "%2e%2e" becomes
    // "%252e%252e", an ordinary name and not a parent step.
    QStringList encoded;
    for (const QString& segment : file.split(u'/')) {
        if (isDotSegment(segment)) {
            return std::nullopt;
        }
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment, segmentSafe)));
    }
    return encoded.join(u'/');
}

// Whether an answer came from below the harness folder of the base's origin, after redirects.
bool isInHarnessFolder(const QUrl& url, const QUrl& base) {
    if (!url.isValid() || !isSameOrigin(url, base)) {
        return false;
    }
    const QString path = url.path(QUrl::FullyEncoded);
    const QString folder = basePathPrefix(base) + harnessFolder;
    if (!path.startsWith(folder)) {
        return false;
    }
    const QStringList segments = path.split(u'/');
    // The prefix alone is not enough, since a path can start with the folder and still step out of
    // it. Segments are decoded before the comparison, so "%2e%2e" counts as "..".
    return std::none_of(segments.begin(), segments.end(), [](const QString& segment) {
        return isDotSegment(QUrl::fromPercentEncoding(segment.toLatin1()));
    });
}

// The body of a successful answer, or why there is none.
Expected<URLData, HarnessLoaderFailure> vetted(CloudResult<URLData> result) {
    if (!result) {
        if (const TransportError* transport = result.error().transportError()) {
            return unexpected(HarnessLoaderFailure(*transport));
        }
        // An error that is not a transport error keeps only its text, because HarnessLoaderFailure
        // has no alternative for it.
        return unexpected(HarnessLoaderFailure(
            TransportError{TransportError::Code::failed, result.error().description()}));
    }
    const std::optional<int> status = result.value().response.httpStatusCode;
    // A missing status means the answer was not HTTP; it travels on as an empty status, which
    // selects the second message in description(). 204 passes and 304 does not.
    if (!status || *status < 200 || *status > 299) {
        return failure(HarnessLoaderError::Code::unsuccessfulStatus, status);
    }
    return std::move(result).value();
}

URLRequest getRequest(QUrl url) {
    URLRequest request;
    request.url = std::move(url);
    return request;
}

// The script's path below the harness folder, or the manifest's error.
Expected<QString, HarnessLoaderFailure> scriptPath(const QByteArray& manifest,
                                                   std::int64_t harnessMajor) {
    // Malformed JSON keeps the reader's own error; well-formed JSON with unsuitable content gives
    // invalidManifest in the checks below.
    auto parsed = JsonRead::parseDocument(manifest);
    if (!parsed) {
        return unexpected(HarnessLoaderFailure(parsed.error()));
    }
    const auto* object = std::get_if<QJsonObject>(&*parsed);
    if (object == nullptr || object->isEmpty()) {
        return failure(HarnessLoaderError::Code::invalidManifest);
    }
    const std::optional<std::int64_t> major =
        JsonRead::exactInteger(object->value(QStringLiteral("harnessMajor")));
    // The version is checked before the file name, so a manifest of another major version is
    // rejected without its other members being read.
    if (!major || *major != harnessMajor) {
        return failure(HarnessLoaderError::Code::invalidManifest);
    }
    const std::optional<QString> file = JsonRead::stringMember(*object, u"file");
    if (!file) {
        return failure(HarnessLoaderError::Code::invalidManifest);
    }
    const std::optional<QString> encoded = encodedFilePath(*file);
    if (!encoded) {
        return failure(HarnessLoaderError::Code::invalidManifest);
    }
    return harnessFolder + *encoded;
}

// The URL and the token are taken by value because the coroutine outlives the call that starts it.
// The session and the cache are references, so the caller must keep both alive until the task
// ends.
QCoro::Task<Outcome> fetchHarness(URLRequestPerforming& session, QUrl baseURL,
                                  std::int64_t harnessMajor, OfflineShowCache& cache,
                                  CancelToken cancel) {
    auto manifest = vetted(co_await session.data(
        getRequest(belowBase(baseURL, harnessFolder + manifestName)), cancel));
    if (!manifest) {
        co_return unexpected(manifest.error());
    }
    const auto path = scriptPath(manifest->body, harnessMajor);
    if (!path) {
        co_return unexpected(path.error());
    }
    URLRequest scriptRequest = getRequest(belowBase(baseURL, *path));
    // Only the script request sets this limit; the manifest request keeps the default of
    // URLRequest.
    scriptRequest.maximumBodySize = HarnessLoader::maximumScriptSize;
    auto script = vetted(co_await session.data(std::move(scriptRequest), cancel));
    if (!script) {
        co_return unexpected(script.error());
    }
    if (!isInHarnessFolder(script->response.url, baseURL)) {
        co_return failure(HarnessLoaderError::Code::scriptOutsideHarnessFolder);
    }
    // The cache keeps the last script that can run; a body that could not run must not
    // replace it, or the next start would have no lighting at all.
    if (script->body.isEmpty()) {
        co_return failure(HarnessLoaderError::Code::emptyScript);
    }
    if (!TextRules::strictUtf8(script->body)) {
        co_return failure(HarnessLoaderError::Code::scriptNotText);
    }
    // A cancellation can arrive after the last body did, when no request is left to abort. There
    // is no suspension between this check and the save, so a cancel job queued on this thread
    // cannot slip in between.
    if (cancel.isCancelled()) {
        co_return unexpected(HarnessLoaderFailure(cancelledError()));
    }
    cache.saveHarnessJS(script->body, manifest->body);
    // Spelled out: QCoro would store a bare monostate as its own "no result yet" state.
    co_return Outcome(std::monostate{});
}

// One download between the caller's thread and the worker. The promise always ends with an
// outcome, so the caller never waits on a future without one.
struct Download {
    QUrl baseURL;
    std::int64_t harnessMajor = 1;
    OfflineShowCache* cache = nullptr;
    QPromise<Outcome> promise;
    bool completed = false;

    // The first outcome wins. The destructor calls this as well, which does nothing after a normal
    // end but answers the caller when the job was dropped before it ran.
    void complete(Outcome outcome) {
        if (!completed) {
            completed = true;
            promise.addResult(std::move(outcome));
            promise.finish();
        }
    }
    ~Download() { complete(unexpected(HarnessLoaderFailure(cancelledError()))); }
};

} // namespace

QString HarnessLoaderError::description() const {
    switch (code) {
    case Code::invalidManifest:
        return QStringLiteral("Invalid harness manifest");
    case Code::unsuccessfulStatus:
        if (httpStatus) {
            return QStringLiteral("Couldn’t download the engine script: the server returned "
                                  "HTTP %1. Check the server address, or try again later.")
                .arg(NumberText::formatInt(*httpStatus));
        }
        return QStringLiteral("Couldn’t download the engine script: the server’s answer was not "
                              "an HTTP response. Check the server address.");
    case Code::scriptOutsideHarnessFolder:
        return QStringLiteral("Couldn’t download the engine script: the server sent it from "
                              "outside its engine folder, so it was not used. Check the server "
                              "address.");
    case Code::emptyScript:
        return QStringLiteral("The downloaded engine script was empty, so the previous one stays "
                              "in use. Try connecting again; if it keeps happening, check the "
                              "server.");
    case Code::scriptNotText:
        return QStringLiteral("The downloaded engine script is not valid text (UTF-8), so the "
                              "previous one stays in use. Try connecting again; if it keeps "
                              "happening, check the server.");
    }
    // Reached only by a value outside the enumeration, as every enumerator returns above.
    return QStringLiteral("Invalid harness manifest");
}

QString description(const HarnessLoaderFailure& failure) {
    if (const auto* transport = std::get_if<TransportError>(&failure)) {
        return transport->description;
    }
    if (const auto* syntax = std::get_if<JsonRead::SyntaxError>(&failure)) {
        return syntax->message;
    }
    // The two other alternatives are ruled out above. A new alternative in the variant needs its
    // own branch, or std::get throws here.
    return std::get<HarnessLoaderError>(failure).description();
}

// The worker thread: its own event loop and network session, on which every download of one
// loader runs. Everything but post() and the constructor and destructor runs on the worker.
class HarnessLoader::Worker final : public QThread {
public:
    Worker() {
        setObjectName(QStringLiteral("HarnessLoader"));
        // A QThread object belongs to the thread that created it, so jobs queued on it would run
        // there. This separate object is moved over to receive them; jobs posted before the event
        // loop starts wait in its queue.
        context_.moveToThread(this);
        start();
    }

    ~Worker() override {
        post([this] {
            stopping_ = true;
            // values() is a copy of the table. Cancelling may end a download at once, and
            // runDownload then removes its entry, which would disturb a loop over the table
            // itself.
            for (const CancelToken& token : running_.values()) {
                token.cancel();
            }
            // With no download running, no runDownload is left to end the event loop, and wait()
            // below would block forever.
            quitWhenIdle();
        });
        wait();
    }

    // Any thread: runs `job` on the worker, in the order posted.
    void post(std::function<void()> job) {
        QMetaObject::invokeMethod(&context_, std::move(job), Qt::QueuedConnection);
    }

    void begin(int id, std::shared_ptr<Download> download) {
        CancelToken token;
        running_.insert(id, token);
        // A download that begins after the stop starts out cancelled but still takes the normal
        // route, so its caller gets an outcome.
        if (stopping_) {
            token.cancel();
        }
        runDownload(id, std::move(download), token);
    }

    void cancel(int id) {
        // The download may have ended while the cancel job was queued; its number is then gone and
        // nothing happens.
        if (running_.contains(id)) {
            // A copy: the handlers may end the download, which removes its entry.
            const CancelToken token = running_.value(id);
            token.cancel();
        }
    }

protected:
    void run() override {
        exec();
        // The session was created on this thread, so it is destroyed here too, after the event
        // loop and before the thread ends.
        session_.reset();
    }

private:
    // begin() drops the returned task; a QCoro task starts at once and carries on without its
    // handle. The shared Download stays alive in the coroutine until the end.
    QCoro::Task<> runDownload(int id, std::shared_ptr<Download> download, CancelToken cancel) {
        if (!session_) {
            session_ = std::make_unique<NetworkURLSession>();
        }
        Outcome outcome = co_await fetchHarness(*session_, download->baseURL,
                                                download->harnessMajor, *download->cache, cancel);
        download->complete(std::move(outcome));
        // The entry must go before the idle check, or the last download would still count as
        // running and the thread would never quit.
        running_.remove(id);
        quitWhenIdle();
    }

    void quitWhenIdle() {
        // Both conditions are needed: quitting with downloads still running would leave their
        // coroutines suspended without an event loop to resume them.
        if (stopping_ && running_.isEmpty()) {
            quit();
        }
    }

    QObject context_;
    std::unique_ptr<NetworkURLSession> session_;
    QHash<int, CancelToken> running_;
    bool stopping_ = false;
};

HarnessLoader::HarnessLoader(std::int64_t harnessMajor) : harnessMajor_(harnessMajor) {}

HarnessLoader::HarnessLoader(std::int64_t harnessMajor,
                             std::shared_ptr<URLRequestPerforming> session)
    : harnessMajor_(harnessMajor), session_(std::move(session)) {}

HarnessLoader::~HarnessLoader() = default;

QCoro::Task<HarnessLoader::Outcome>
HarnessLoader::fetchAndCache(QUrl baseURL, OfflineShowCache& cache, CancelToken cancel) {
    // A token cancelled beforehand ends here, before a worker is started or a session is asked.
    if (cancel.isCancelled()) {
        co_return unexpected(HarnessLoaderFailure(cancelledError()));
    }
    if (session_) {
        // Held for the download, so the loader may go away meanwhile.
        const std::shared_ptr<URLRequestPerforming> session = session_;
        co_return co_await fetchHarness(*session, std::move(baseURL), harnessMajor_, cache,
                                        std::move(cancel));
    }
    if (!worker_) {
        worker_ = std::make_shared<Worker>();
    }
    // Shared and not unique, because the job is stored in a std::function, which requires a
    // copyable closure.
    auto download = std::make_shared<Download>();
    download->baseURL = std::move(baseURL);
    download->harnessMajor = harnessMajor_;
    download->cache = &cache;
    download->promise.start();
    QFuture<Outcome> future = download->promise.future();

    const int id = ++nextDownloadId_;
    Worker* worker = worker_.get();
    worker->post([worker, id, download = std::move(download)]() mutable {
        worker->begin(id, std::move(download));
    });
    // Registered after the begin job is posted, so a cancel job queues behind it and finds the
    // number in the table. The weak pointer keeps a waiting caller from holding the worker alive
    // after the loader is gone.
    const auto subscription = cancel.onCancel([running = std::weak_ptr<Worker>(worker_), id] {
        if (const std::shared_ptr<Worker> alive = running.lock()) {
            // The job captures a plain pointer. A shared one could be the last reference, and the
            // worker would then be destroyed on its own thread, which cannot wait for itself.
            Worker* target = alive.get();
            target->post([target, id] { target->cancel(id); });
        }
    });
    // Nothing from here on uses a member of the loader, so the loader may be destroyed during the
    // wait; the future then still receives its outcome.
    co_return co_await future;
}

} // namespace harlune
