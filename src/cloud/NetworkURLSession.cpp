#include "cloud/NetworkURLSession.h"

#include "cloud/HttpBodyDecoder.h"
#include "core/NumberText.h"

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

TransportError bodyError(HttpBodyDecoder::Failure failure, const QByteArray& contentEncoding,
                         std::int64_t maximumSize) {
    using Failure = HttpBodyDecoder::Failure;
    switch (failure) {
    case Failure::tooLarge:
        return TransportError{
            TransportError::Code::tooLarge,
            QStringLiteral("The server’s answer is larger than %1 MB, far more than any show "
                           "needs, so it was not used. Check that the server address is right.")
                .arg(NumberText::formatInt(maximumSize / (1024 * 1024)))};
    case Failure::unsupportedEncoding:
        return TransportError{
            TransportError::Code::failed,
            QStringLiteral("The server’s answer is compressed in a way this bridge cannot read "
                           "(“%1”), so it was not used. Check that the server address is right.")
                .arg(QString::fromLatin1(contentEncoding.left(40)))};
    case Failure::truncated:
        return TransportError{
            TransportError::Code::failed,
            QStringLiteral("The server’s answer ended before it was complete, so it was not "
                           "used. Check the network connection and try again.")};
    case Failure::corrupt:
        break;
    }
    return TransportError{TransportError::Code::failed,
                          QStringLiteral("The server’s answer could not be decompressed, so it "
                                         "was not used. Try again; if it keeps happening, check "
                                         "that the server address is right.")};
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
    // Qt undoes content codings only when it chose the accepted encodings itself; naming them
    // here leaves the raw bytes to HttpBodyDecoder, which also sees a stream that stops early.
    if (!request.value("Accept-Encoding").has_value()) {
        networkRequest.setRawHeader("Accept-Encoding", HttpBodyDecoder::acceptedEncodings);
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

    // The body is decoded as it arrives, so an answer past the limit stops the transfer at
    // once instead of filling memory first. The decoder is made with the first body bytes,
    // when the headers of the final answer (after redirects) are known.
    std::optional<HttpBodyDecoder> decoder;
    std::optional<HttpBodyDecoder::Failure> bodyFailure;
    const auto ensureDecoder = [&decoder, reply, &request] {
        if (!decoder) {
            decoder.emplace(reply->rawHeader("Content-Encoding"), request.maximumBodySize);
        }
    };
    std::int64_t discarded = 0;
    const auto onBytes = [reply, &decoder, &bodyFailure, &discarded, &ensureDecoder, &request] {
        ensureDecoder();
        const QByteArray bytes = reply->readAll();
        if (bodyFailure) {
            // The rest of an error answer whose body failed: only its status counts.
            discarded += bytes.size();
            if (discarded > request.maximumBodySize) {
                reply->abort(); // last: the coroutine may resume inside it
            }
            return;
        }
        // The raw size counts against the limit too: no need to wait for the bytes.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() >
            request.maximumBodySize) {
            bodyFailure = HttpBodyDecoder::Failure::tooLarge;
        } else if (!decoder->append(bytes)) {
            bodyFailure = decoder->failure();
        }
        if (!bodyFailure) {
            return;
        }
        // An error status is the answer whatever its body holds; Qt has already recorded it as
        // the reply's error, and stopping the transfer would record a second one.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool errorStatus = status.isValid() && (status.toInt() < 200 || status.toInt() > 299);
        if (!errorStatus || *bodyFailure == HttpBodyDecoder::Failure::tooLarge) {
            reply->abort(); // last: the coroutine may resume inside it
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &idle, onBytes);
    // Bytes of a redirect's own answer are not the body.
    QObject::connect(reply, &QNetworkReply::redirected, &idle, [&decoder] { decoder.reset(); });
    idle.start();

    co_await reply;
    idle.stop();

    const QNetworkReply::NetworkError error = reply->error();
    // Set only when the session itself stopped the transfer because of the body.
    const bool stoppedForBody = bodyFailure.has_value();
    if (timedOut) {
        co_return TransportError{TransportError::Code::timedOut,
                                 QStringLiteral("The server did not answer in time.")};
    }
    if (error == QNetworkReply::OperationCanceledError && !stoppedForBody) {
        co_return TransportError{TransportError::Code::cancelled, reply->errorString()};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect that was not followed still is an answer: its status is what the server said.
    const bool refusedRedirect = error == QNetworkReply::InsecureRedirectError && status.isValid();
    if (isTransportFailure(error) && !refusedRedirect && !stoppedForBody) {
        co_return TransportError{TransportError::Code::failed, reply->errorString()};
    }
    ensureDecoder();
    if (!bodyFailure && (!decoder->append(reply->readAll()) || !decoder->finish())) {
        bodyFailure = decoder->failure();
    }
    const bool success = status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
    if (status.isValid() && !success) {
        // The status is the answer; Qt reports an error status as a content error of its own.
        co_return URLData{bodyFailure ? QByteArray() : decoder->takeBody(),
                          URLResponse{status.toInt(), reply->url()}};
    }
    if (bodyFailure) {
        co_return bodyError(*bodyFailure, reply->rawHeader("Content-Encoding"),
                            request.maximumBodySize);
    }
    // Every other error on a successful answer: a content error, the connection closing
    // before the whole body arrived, a protocol failure. Never a partial body.
    if (error != QNetworkReply::NoError) {
        co_return TransportError{TransportError::Code::failed, reply->errorString()};
    }
    co_return URLData{
        decoder->takeBody(),
        URLResponse{status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt,
                    reply->url()}};
}

} // namespace harlune
