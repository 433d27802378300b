/*
 * Builds a request for each cloud operation, sends it through the shared transport and turns the
 * answer into a decoded record, a JSON object, raw bytes or a bare success. An operation gets its
 * request from `makeRequest`, adds a body or query if it has one, and passes it to a helper that
 * ends in `vettedBody`, where the transport is called. Requests travel as `CloudResult`, so a
 * failure while building one flows down the same path and comes back before anything is sent. The
 * operations are plain functions that start free coroutines owning their arguments, so no
 * coroutine refers to the client.
 */
#include "cloud/BridgeAPIClient.h"

#include "cloud/CloudJson.h"

namespace harlune {

namespace {

constexpr double defaultTimeout = 60.0;
constexpr double healthCheckTimeout = 5.0;

// Removes the whole run of slashes, so "x//" becomes "x" and callers can add exactly one of their
// own. An empty text ends the loop.
QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(u'/')) {
        text.chop(1);
    }
    return text;
}

// Percent-encodes everything but the unreserved characters, so "+", "&", "=", "/", "?", "#",
// "%" and spaces reach the server as the text the caller gave.
QString encodedComponent(const QString& text) {
    // The encoder works on the UTF-8 bytes and returns pure ASCII, so reading it as Latin-1 loses
    // nothing: "é" becomes "%C3%A9".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A header value cannot hold a line break: Qt would send the rest as a header field of its own.
bool holdsControlCharacter(const QString& text) {
    // Refuses tabs as well as line breaks. Characters from 0x80 up pass; their UTF-8 bytes are all
    // 0x80 or above, so none can turn into a line break.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

// A show id as one path segment below "api/shows/".
CloudResult<QString> showPath(const QString& id, const QString& suffix) {
    // Dots are unreserved, so encoding would leave these two ids as they are, and as path segments
    // they mean "here" and "one level up": "api/shows/../activate" would address "api/activate".
    if (id == QStringLiteral(".") || id == QStringLiteral("..")) {
        return BridgeAPIError::invalidResponse();
    }
    // The suffix is added after the encoding so that its "/" stays a separator, while one inside
    // the id does not: "a/b" with "/activate" gives "api/shows/a%2Fb/activate".
    return QStringLiteral("api/shows/") + encodedComponent(id) + suffix;
}

// Sends the request and vets the answer: HTTP, status 200...299. Hands back the body.
QCoro::Task<CloudResult<QByteArray>> vettedBody(std::shared_ptr<URLRequestPerforming> session,
                                                CloudResult<URLRequest> request,
                                                CancelToken cancel) {
    // A request that could not be built arrives as its error and leaves here, before the transport
    // is touched. The operations rely on this instead of returning early themselves.
    if (!request) {
        co_return request.error();
    }
    if (!session) {
        co_return BridgeAPIError::invalidResponse();
    }
    // `session` is a by-value parameter, so the coroutine frame keeps the transport alive until
    // the answer arrives. The request is moved out here and must not be read afterwards.
    CloudResult<URLData> answer = co_await session->data(std::move(request).value(), cancel);
    if (!answer) {
        co_return answer.error();
    }
    const std::optional<int> status = answer.value().response.httpStatusCode;
    if (!status) {
        co_return BridgeAPIError::invalidResponse();
    }
    // Both ends are inclusive: 200 and 299 pass, 199 and 300 fail. A redirect status that gets
    // this far is therefore an error too.
    if (*status < 200 || *status > 299) {
        co_return BridgeAPIError::httpError(*status);
    }
    co_return std::move(answer.value().body);
}

// Success depends only on the transport and the status; an empty body or one that is not JSON
// still counts as success.
QCoro::Task<CloudResult<void>> statusOnly(std::shared_ptr<URLRequestPerforming> session,
                                          CloudResult<URLRequest> request, CancelToken cancel) {
    CloudResult<QByteArray> body =
        co_await vettedBody(std::move(session), std::move(request), std::move(cancel));
    if (!body) {
        co_return body.error();
    }
    co_return CloudResult<void>();
}

// Vets the answer, then reads its body with `read` (a record's decode, or the JSON object rule).
template <class T>
QCoro::Task<CloudResult<T>> readBody(std::shared_ptr<URLRequestPerforming> session,
                                     CloudResult<URLRequest> request, CancelToken cancel,
                                     CloudResult<T> (*read)(const QByteArray&)) {
    // All parameters are taken by value because the coroutine suspends here and may outlive its
    // caller's variables. `read` is a plain function pointer, so it carries no captured state that
    // could go stale meanwhile.
    CloudResult<QByteArray> body =
        co_await vettedBody(std::move(session), std::move(request), std::move(cancel));
    if (!body) {
        co_return body.error();
    }
    co_return read(body.value());
}

// Not a coroutine itself: it only picks the reader and hands on the task. A type used here needs a
// static `decode` that takes the body.
template <class Record>
QCoro::Task<CloudResult<Record>> decodedRecord(std::shared_ptr<URLRequestPerforming> session,
                                               CloudResult<URLRequest> request,
                                               CancelToken cancel) {
    return readBody<Record>(std::move(session), std::move(request), std::move(cancel),
                            &Record::decode);
}

QCoro::Task<CloudResult<QJsonObject>> jsonObject(std::shared_ptr<URLRequestPerforming> session,
                                                 CloudResult<URLRequest> request,
                                                 CancelToken cancel) {
    return readBody<QJsonObject>(std::move(session), std::move(request), std::move(cancel),
                                 &CloudJson::parseObject);
}

} // namespace

// Nothing is checked here. An invalid base address or a null transport shows up later, as
// `invalidResponse` from the operation that needs it.
BridgeAPIClient::BridgeAPIClient(QUrl baseURL, std::shared_ptr<URLRequestPerforming> session)
    : baseURL_(std::move(baseURL)), session_(std::move(session)) {}

// Joins the addresses as text, because resolving a relative URL would replace the last segment of
// the base path: "/v1" with "api/config" must give "/v1/api/config", not "/api/config". The
// encoded form keeps existing escapes intact, and strict parsing refuses a malformed result
// instead of repairing it.
CloudResult<QUrl> BridgeAPIClient::endpoint(const QString& path) const {
    if (!baseURL_.isValid()) {
        return BridgeAPIError::invalidResponse();
    }
    const QString base = withoutTrailingSlashes(baseURL_.toString(QUrl::FullyEncoded));
    const QString tail = path.startsWith(u'/') ? path.mid(1) : path;
    const QUrl url(base + u'/' + tail, QUrl::StrictMode);
    if (!url.isValid()) {
        return BridgeAPIError::invalidResponse();
    }
    return url;
}

// Without a token the request carries no Authorization header, as in the health check and the
// pairing calls. The 60-second timeout set here can be replaced by the caller afterwards.
CloudResult<URLRequest>
BridgeAPIClient::makeRequest(const QString& path, const QByteArray& method,
                             const std::optional<QString>& deviceToken) const {
    CloudResult<QUrl> url = endpoint(path);
    if (!url) {
        return url.error();
    }
    URLRequest request;
    request.url = url.value();
    request.timeoutInterval = defaultTimeout;
    if (method != "GET") {
        request.httpMethod = method;
    }
    if (deviceToken) {
        // Must come before the header is set, since the token is copied into it as it stands.
        if (holdsControlCharacter(*deviceToken)) {
            return BridgeAPIError::invalidResponse();
        }
        request.setValue("Bearer " + deviceToken->toUtf8(), "Authorization");
    }
    return request;
}

namespace {

// Sets type and body together so that neither goes out without the other. Callers first check that
// the request was built, because they pass a reference to its value.
void setJSONBody(URLRequest& request, QByteArray body) {
    request.setValue("application/json", "Content-Type");
    request.httpBody = std::move(body);
}

} // namespace

QCoro::Task<CloudResult<BridgeAPIVersionResponse>>
BridgeAPIClient::fetchAPIVersion(CancelToken cancel) const {
    CloudResult<URLRequest> request = makeRequest(QStringLiteral("api/health"), "GET", {});
    if (request) {
        // Has to follow `makeRequest`, which has already written the default timeout.
        request.value().timeoutInterval = healthCheckTimeout;
    }
    return decodedRecord<BridgeAPIVersionResponse>(session_, std::move(request), std::move(cancel));
}

QCoro::Task<CloudResult<void>> BridgeAPIClient::disconnect(const QString& deviceToken,
                                                           CancelToken cancel) const {
    return statusOnly(session_,
                      makeRequest(QStringLiteral("api/bridge/disconnect"), "POST", deviceToken),
                      std::move(cancel));
}

QCoro::Task<CloudResult<PairingStartResponse>>
BridgeAPIClient::startPairing(CancelToken cancel) const {
    CloudResult<URLRequest> request =
        makeRequest(QStringLiteral("api/bridge/pairing/start"), "POST", {});
    if (request) {
        setJSONBody(request.value(), QByteArrayLiteral("{}"));
    }
    return decodedRecord<PairingStartResponse>(session_, std::move(request), std::move(cancel));
}

QCoro::Task<CloudResult<PairingStatusResponse>>
BridgeAPIClient::pollPairingStatus(const QString& code, CancelToken cancel) const {
    CloudResult<URLRequest> request =
        makeRequest(QStringLiteral("api/bridge/pairing/status"), "GET", {});
    if (request) {
        QUrl url = request.value().url;
        // The code is encoded by hand so that it stays a single item: "a+b&c" is sent as
        // "code=a%2Bb%26c". Strict mode keeps these escapes as written.
        url.setQuery(QStringLiteral("code=") + encodedComponent(code), QUrl::StrictMode);
        if (url.isValid()) {
            request.value().url = url;
        } else {
            // Storing the error in `request` lets the call below report it without sending.
            request = BridgeAPIError::invalidResponse();
        }
    }
    return decodedRecord<PairingStatusResponse>(session_, std::move(request), std::move(cancel));
}

// The body is not checked to be JSON; whoever receives the bytes has to parse them and handle
// malformed text.
QCoro::Task<CloudResult<QByteArray>>
BridgeAPIClient::fetchRuntimeBootstrap(const QString& deviceToken, CancelToken cancel) const {
    return vettedBody(session_,
                      makeRequest(QStringLiteral("api/runtime/bootstrap"), "GET", deviceToken),
                      std::move(cancel));
}

QCoro::Task<CloudResult<QByteArray>> BridgeAPIClient::fetchConfig(const QString& deviceToken,
                                                                  CancelToken cancel) const {
    return vettedBody(session_, makeRequest(QStringLiteral("api/config"), "GET", deviceToken),
                      std::move(cancel));
}

QCoro::Task<CloudResult<QJsonObject>> BridgeAPIClient::fetchShow(const QString& id,
                                                                 const QString& deviceToken,
                                                                 CancelToken cancel) const {
    CloudResult<QString> path = showPath(id, {});
    // Both arms must have the same type, so the path's error is wrapped explicitly as a failed
    // request, which then passes through `jsonObject` unsent.
    CloudResult<URLRequest> request = path ? makeRequest(path.value(), "GET", deviceToken)
                                           : CloudResult<URLRequest>(path.error());
    return jsonObject(session_, std::move(request), std::move(cancel));
}

QCoro::Task<CloudResult<QJsonObject>> BridgeAPIClient::activateShow(const QString& id,
                                                                    const QString& deviceToken,
                                                                    CancelToken cancel) const {
    CloudResult<QString> path = showPath(id, QStringLiteral("/activate"));
    CloudResult<URLRequest> request = path ? makeRequest(path.value(), "POST", deviceToken)
                                           : CloudResult<URLRequest>(path.error());
    return jsonObject(session_, std::move(request), std::move(cancel));
}

QCoro::Task<CloudResult<void>> BridgeAPIClient::patchControlState(const QJsonObject& fields,
                                                                  const QString& deviceToken,
                                                                  CancelToken cancel) const {
    CloudResult<URLRequest> request =
        makeRequest(QStringLiteral("api/control-state"), "PATCH", deviceToken);
    if (request) {
        CloudResult<QByteArray> body = CloudJson::writeCompact(fields);
        if (body) {
            setJSONBody(request.value(), std::move(body).value());
        } else {
            // A body that cannot be written replaces the good request with its error, so no PATCH
            // goes out with an empty body.
            request = body.error();
        }
    }
    return statusOnly(session_, std::move(request), std::move(cancel));
}

QCoro::Task<CloudResult<void>>
BridgeAPIClient::publishInterpretationTree(const QByteArray& payload, const QString& deviceToken,
                                           CancelToken cancel) const {
    CloudResult<URLRequest> request =
        makeRequest(QStringLiteral("api/runtime/interpretation-tree"), "POST", deviceToken);
    if (request) {
        setJSONBody(request.value(), payload);
    }
    return statusOnly(session_, std::move(request), std::move(cancel));
}

QCoro::Task<CloudResult<BridgeSessionInfo>>
BridgeAPIClient::fetchSessionInfo(const QString& deviceToken, CancelToken cancel) const {
    return decodedRecord<BridgeSessionInfo>(
        session_, makeRequest(QStringLiteral("api/auth/me"), "GET", deviceToken),
        std::move(cancel));
}

QCoro::Task<CloudResult<QByteArray>>
BridgeAPIClient::fetchRuntimeActiveShow(const QString& deviceToken, CancelToken cancel) const {
    return vettedBody(session_,
                      makeRequest(QStringLiteral("api/runtime/active-show"), "GET", deviceToken),
                      std::move(cancel));
}

// Needs no control character check, as the token is percent-encoded here: a line break becomes
// "%0A". An https base with the path "/v1" gives a wss address with the path
// "/v1/ws/show-updates".
CloudResult<QUrl> BridgeAPIClient::showUpdatesWebSocketURL(const QString& deviceToken) const {
    if (!baseURL_.isValid()) {
        return BridgeAPIError::invalidResponse();
    }
    QUrl url(withoutTrailingSlashes(baseURL_.toString(QUrl::FullyEncoded)), QUrl::StrictMode);
    if (!url.isValid()) {
        return BridgeAPIError::invalidResponse();
    }
    // Qt keeps schemes in lower case, so an "HTTPS" base also gets the encrypted channel.
    url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss")
                                                          : QStringLiteral("ws"));
    // The slash can survive the trimming above when the base text ends in something else, such as
    // a query: "/v1/?x=1" still has the path "/v1/".
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/')) {
        path.chop(1);
    }
    // The path is already encoded, so it must not go through the setter's default decoded mode,
    // which would turn "%2F" into "%252F".
    url.setPath(path + QStringLiteral("/ws/show-updates"), QUrl::StrictMode);
    // Replaces any query the base carried. Encoding the token keeps an "&" in it from starting
    // another item.
    url.setQuery(QStringLiteral("role=runtime&token=") + encodedComponent(deviceToken),
                 QUrl::StrictMode);
    if (!url.isValid()) {
        return BridgeAPIError::invalidResponse();
    }
    return url;
}

} // namespace harlune
