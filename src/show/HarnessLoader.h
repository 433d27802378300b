#pragma once
// Downloads the engine harness: the manifest at "bridge-harness/v1/manifest.json" below the
// server base URL, then the script it names below "bridge-harness/v1/", and hands both bodies,
// byte for byte, to the offline cache. Nothing is stored unless both downloads succeeded.
//
// Plain GET requests with the session's default headers and no device token. An answer with a
// status outside 200...299 is an error and never reaches the cache, and so is a script that is
// empty, not UTF-8 text, or larger than maximumScriptSize: the script already cached stays. The
// script address must stay below "bridge-harness/v1/" on the server's origin: a manifest naming "."
// or ".." segments is invalid, and a script answer that was redirected elsewhere is refused.
//
// Threads: the downloads and the cache writes run on the loader's own worker thread, which has
// its own network session. Construct the loader, call fetchAndCache() and destroy it on one
// thread that runs a Qt event loop (the main thread); the result arrives on that thread. A loader
// given a session of its own instead downloads through it on the calling thread (model tests
// answer its requests in virtual time).

#include "cloud/CloudResult.h"
#include "cloud/URLRequestPerforming.h"
#include "core/CancelToken.h"
#include "core/Expected.h"
#include "core/JsonRead.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace harlune {

class OfflineShowCache;

// The loader's own errors, in the domain "HarnessLoader".
struct HarnessLoaderError {
    enum class Code {
        invalidManifest = 1,            // "Invalid harness manifest"
        unsuccessfulStatus = 2,         // an answer outside 200...299, or not HTTP at all
        scriptOutsideHarnessFolder = 3, // the script answer came from outside the folder
        emptyScript = 4,                // the script answer has no bytes
        scriptNotText = 5,              // the script is not valid UTF-8 text
    };

    Code code = Code::invalidManifest;
    // The status of an unsuccessfulStatus answer; absent for an answer that was not HTTP.
    std::optional<int> httpStatus{};

    static QString domain() { return QStringLiteral("HarnessLoader"); }
    QString description() const;

    bool operator==(const HarnessLoaderError&) const = default;
};

// The session's transport errors and the JSON reader's complaint pass unchanged.
using HarnessLoaderFailure =
    std::variant<TransportError, JsonRead::SyntaxError, HarnessLoaderError>;

QString description(const HarnessLoaderFailure& failure);

class HarnessLoader final {
public:
    using Outcome = Expected<std::monostate, HarnessLoaderFailure>;

    // The largest engine script accepted, in bytes after decompression: many times any real
    // engine, which is a few megabytes of JavaScript at most.
    static constexpr std::int64_t maximumScriptSize = 64 * 1024 * 1024;

    explicit HarnessLoader(std::int64_t harnessMajor = 1);
    // Downloads through `session` on the calling thread, which must be the session's own.
    HarnessLoader(std::int64_t harnessMajor, std::shared_ptr<URLRequestPerforming> session);
    // Cancels the downloads still running and waits for them, so no worker outlives the cache
    // it writes to. Their callers receive TransportError::Code::cancelled.
    ~HarnessLoader();

    HarnessLoader(const HarnessLoader&) = delete;
    HarnessLoader& operator=(const HarnessLoader&) = delete;

    // The only manifest major version accepted.
    std::int64_t harnessMajor() const { return harnessMajor_; }

    // Downloads the harness for `baseURL` and stores it through `cache.saveHarnessJS`.
    // Cancelling `cancel` aborts the download in flight; it then fails with
    // TransportError::Code::cancelled and stores nothing.
    // @warning `cache` must outlive the loader: the worker writes to it until the download ends.
    QCoro::Task<Outcome> fetchAndCache(QUrl baseURL, OfflineShowCache& cache,
                                       CancelToken cancel = {});

    class Worker;

private:
    const std::int64_t harnessMajor_;
    int nextDownloadId_ = 0;
    std::shared_ptr<Worker> worker_; // started by the first download
    std::shared_ptr<URLRequestPerforming> session_; // when set, used instead of the worker
};

} // namespace harlune
