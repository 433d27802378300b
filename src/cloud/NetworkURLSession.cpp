#include "cloud/NetworkURLSession.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>
#include <limits>

namespace harlune {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

int timeoutMilliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 60'000;
    }
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(ms);
}

// Failures below HTTP: the connection, the proxy, TLS, redirects. Qt reports HTTP statuses of
// 400 and more as errors too (ContentNotFoundError and so on); those are answers, not failures,
// and are vetted from the status code by the client.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return code > 0 && code < 200;
}

} // namespace

NetworkURLSession::NetworkURLSession() : manager_(std::make_unique<QNetworkAccessManager>()) {}

NetworkURLSession::~NetworkURLSession() = default;

QCoro::Task<CloudResult<URLData>> NetworkURLSession::data(URLRequest request, CancelToken cancel) {
    if (cancel.isCancelled()) {
        co_return TransportError{TransportError::Code::cancelled,
                                 QStringLiteral("Operation canceled")};
    }

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headerFields) {
        networkRequest.setRawHeader(name, value);
    }
    // A credential stays with the server it was meant for.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.value("Authorization").has_value()
                                    ? QNetworkRequest::SameOriginRedirectPolicy
                                    : QNetworkRequest::NoLessSafeRedirectPolicy);

    // GET goes through get(); every other method as a custom verb, so that Qt adds no
    // Content-Type of its own to a POST without a body.
    QNetworkReply* reply = nullptr;
    if (request.httpMethod == "GET" && !request.httpBody.has_value()) {
        reply = manager_->get(networkRequest);
    } else {
        reply = manager_->sendCustomRequest(networkRequest, request.httpMethod,
                                            request.httpBody.value_or(QByteArray()));
    }
    const std::unique_ptr<QNetworkReply, DeleteLater> owner(reply);
    const auto subscription = cancel.onCancel([reply] { reply->abort(); });

    // The time-out bounds idle time: it starts again whenever bytes move. Qt's own transfer
    // time-out runs on a coarse timer that may fire 5 % early, so the session keeps its own.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    idle.setInterval(timeoutMilliseconds(request.timeoutInterval));
    bool timedOut = false;
    QObject::connect(&idle, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    const auto progressed = [&idle] { idle.start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, progressed);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, progressed);
    idle.start();

    co_await reply;
    idle.stop();

    const QNetworkReply::NetworkError error = reply->error();
    if (timedOut) {
        co_return TransportError{TransportError::Code::timedOut,
                                 QStringLiteral("The server did not answer in time.")};
    }
    if (error == QNetworkReply::OperationCanceledError) {
        co_return TransportError{TransportError::Code::cancelled, reply->errorString()};
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect that was not followed still is an answer: its status is what the server said.
    const bool refusedRedirect = error == QNetworkReply::InsecureRedirectError && status.isValid();
    if (isTransportFailure(error) && !refusedRedirect) {
        co_return TransportError{TransportError::Code::failed, reply->errorString()};
    }
    if (status.isValid()) {
        co_return URLData{reply->readAll(), URLResponse{status.toInt(), reply->url()}};
    }
    if (error != QNetworkReply::NoError) {
        co_return TransportError{TransportError::Code::failed, reply->errorString()};
    }
    co_return URLData{reply->readAll(), URLResponse{std::nullopt, reply->url()}};
}

} // namespace harlune
