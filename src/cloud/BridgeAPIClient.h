#pragma once
// The HTTP JSON client of the cloud service. A plain value built for each call from the server
// base URL and a transport; it keeps nothing between calls and never retries by itself.
//
// Every request address is the base URL's text without its trailing "/"s, one "/", then the
// request path; the base may carry a path of its own. Each request is vetted before its body is
// read: an answer that is not HTTP is invalidResponse, a status outside 200...299 is httpError
// with that status (the body is not read), a transport error is passed on unchanged.
//
// The operations start at once and complete on the calling thread, which must be the thread of
// `session` (see NetworkURLSession). They copy what they need, so the client may go away while
// they run. Cancelling `cancel` aborts the transfer in flight;
// the operation then fails with TransportError::Code::cancelled.
//
// A device token holding a control character (a line break could smuggle header fields into
// the request) is refused with invalidResponse before anything is sent.
//
// Device tokens travel only in the "Authorization" header of the authenticated requests and in
// the query of the show-updates address. Neither the token nor that address may be logged or
// shown anywhere.

#include "cloud/BridgeAPIRecords.h"
#include "cloud/CloudResult.h"
#include "cloud/URLRequestPerforming.h"
#include "core/CancelToken.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace harlune {

class BridgeAPIClient final {
public:
    BridgeAPIClient(QUrl baseURL, std::shared_ptr<URLRequestPerforming> session);

    const QUrl& baseURL() const { return baseURL_; }
    const std::shared_ptr<URLRequestPerforming>& session() const { return session_; }

    // GET "api/health" with a 5 s timeout, the only request shorter than 60 s.
    QCoro::Task<CloudResult<BridgeAPIVersionResponse>>
    fetchAPIVersion(CancelToken cancel = {}) const;
    // POST "api/bridge/disconnect", no body; the answer body is ignored.
    QCoro::Task<CloudResult<void>> disconnect(const QString& deviceToken,
                                              CancelToken cancel = {}) const;
    // POST "api/bridge/pairing/start" with the body "{}".
    QCoro::Task<CloudResult<PairingStartResponse>> startPairing(CancelToken cancel = {}) const;
    // GET "api/bridge/pairing/status" with the single query item "code".
    QCoro::Task<CloudResult<PairingStatusResponse>>
    pollPairingStatus(const QString& code, CancelToken cancel = {}) const;
    // GET "api/runtime/bootstrap": the body exactly as received.
    QCoro::Task<CloudResult<QByteArray>> fetchRuntimeBootstrap(const QString& deviceToken,
                                                               CancelToken cancel = {}) const;
    // GET "api/config": the body exactly as received.
    QCoro::Task<CloudResult<QByteArray>> fetchConfig(const QString& deviceToken,
                                                     CancelToken cancel = {}) const;
    // GET "api/shows/<id>". The id is one path segment ("/", "?", "#", "%" and every other
    // character outside the unreserved set percent-encoded); "." and ".." are refused with
    // invalidResponse before anything is sent.
    QCoro::Task<CloudResult<QJsonObject>> fetchShow(const QString& id, const QString& deviceToken,
                                                    CancelToken cancel = {}) const;
    // POST "api/shows/<id>/activate", no body; the id as for fetchShow.
    QCoro::Task<CloudResult<QJsonObject>>
    activateShow(const QString& id, const QString& deviceToken, CancelToken cancel = {}) const;
    // PATCH "api/control-state" with `fields` as compact JSON. Fields holding a number that is
    // not finite fail with DataError::Code::notWritable and nothing is sent.
    QCoro::Task<CloudResult<void>> patchControlState(const QJsonObject& fields,
                                                     const QString& deviceToken,
                                                     CancelToken cancel = {}) const;
    // POST "api/runtime/interpretation-tree" with `payload` sent unchanged as JSON.
    QCoro::Task<CloudResult<void>> publishInterpretationTree(const QByteArray& payload,
                                                             const QString& deviceToken,
                                                             CancelToken cancel = {}) const;
    // GET "api/auth/me".
    QCoro::Task<CloudResult<BridgeSessionInfo>> fetchSessionInfo(const QString& deviceToken,
                                                                 CancelToken cancel = {}) const;
    // GET "api/runtime/active-show": the body exactly as received.
    QCoro::Task<CloudResult<QByteArray>> fetchRuntimeActiveShow(const QString& deviceToken,
                                                                CancelToken cancel = {}) const;

    // The show-updates websocket address: the base with "ws" ("wss" for https), its path
    // followed by "/ws/show-updates", and exactly the query "role=runtime&token=<token>".
    // @warning The result carries the device token: never log or show it.
    CloudResult<QUrl> showUpdatesWebSocketURL(const QString& deviceToken) const;

private:
    CloudResult<QUrl> endpoint(const QString& path) const;
    CloudResult<URLRequest> makeRequest(const QString& path, const QByteArray& method,
                                        const std::optional<QString>& deviceToken) const;

    QUrl baseURL_;
    std::shared_ptr<URLRequestPerforming> session_;
};

} // namespace harlune
