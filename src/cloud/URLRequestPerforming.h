#pragma once
// The transport seam every cloud request passes through. The client builds a URLRequest, hands
// it to data() and vets what comes back itself; the transport only moves bytes. Its production
// adopter is NetworkURLSession; tests pass fakes or the real session against a local cloud.

#include "cloud/CloudResult.h"
#include "core/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace harlune {

struct URLRequest {
    // 32 MiB: a show with tens of thousands of fixtures is a few megabytes of JSON.
    static constexpr std::int64_t defaultMaximumBodySize = 32 * 1024 * 1024;

    enum class CachePolicy {
        useProtocolCachePolicy // the loading layer's default
    };

    QUrl url;
    QByteArray httpMethod = "GET";
    // In the order they were set; names compare case-insensitively.
    QList<QPair<QByteArray, QByteArray>> headerFields;
    std::optional<QByteArray> httpBody;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    double timeoutInterval = 60.0; // seconds
    // The largest body the answer may have, in bytes, counted after any content coding is
    // undone. The default holds every JSON answer of the cloud with room to spare; requests for
    // larger kinds of document (the engine script) set their own.
    std::int64_t maximumBodySize = defaultMaximumBodySize;

    // Sets a header field, replacing a field of the same name.
    void setValue(const QByteArray& value, const QByteArray& field);
    std::optional<QByteArray> value(const QByteArray& field) const;

    bool operator==(const URLRequest&) const = default;
};

struct URLResponse {
    // Absent for a response of another kind than HTTP (a file or data URL, for example).
    std::optional<int> httpStatusCode;
    QUrl url; // where the answer came from, after redirects

    bool operator==(const URLResponse&) const = default;
};

struct URLData {
    QByteArray body;
    URLResponse response;
};

class URLRequestPerforming {
public:
    virtual ~URLRequestPerforming() = default;

    // Sends `request` and completes with the answer's body and response, or with a
    // TransportError (and no other kind of error). Cancelling `cancel` stops a transfer in
    // flight; the call then completes with TransportError::Code::cancelled.
    //
    // An answer with a status in 200...299 comes with its whole body or not at all: a transfer
    // that ended early, a body that does not decode, and one larger than
    // request.maximumBodySize (TransportError::Code::tooLarge) are errors. For any other status
    // the status is the answer; its body is informational and empty when it could not be read.
    //
    // Redirects (301, 302, 303, 307, 308 with a Location) are followed as mayFollowRedirect
    // allows, at most maximumRedirects of them; a redirect that may not be followed is itself
    // the answer. A 303, and a 301 or 302 of a POST, continue as a GET without a body.
    //
    // @warning A request that carries an "Authorization" header follows redirects only to the
    // origin (scheme, host, port) it was sent to, so the credential never leaves that server.
    virtual QCoro::Task<CloudResult<URLData>> data(URLRequest request, CancelToken cancel) = 0;

    static constexpr int maximumRedirects = 20;
};

// Scheme, host and port alike; a missing port counts as the scheme's own (80, 443).
bool isSameOrigin(const QUrl& a, const QUrl& b);

// Whether an answer from `from` may be followed to `to`: only to http or https, never from https
// down to http, and for a request with a credential only on its own origin.
bool mayFollowRedirect(const QUrl& from, const QUrl& to, bool carriesCredential);

} // namespace harlune
