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

// What the loading layer may hold of an answer before this thread has taken it.
constexpr qint64 readBufferSize = 256 * 1024;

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

// Failures below HTTP: the connection, the proxy, TLS. Qt reports HTTP statuses of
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

TransportError cancelledError() {
    return TransportError{TransportError::Code::cancelled, QStringLiteral("Operation canceled")};
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request and the one answer it got: the loading layer never follows redirects itself, so
// every body read here belongs to this answer alone.
struct Exchange {
    CloudResult<URLData> answer;
    QByteArray location; // the answer's Location field, as sent
};

QCoro::Task<Exchange> exchange(QNetworkAccessManager& manager, URLRequest request,
                               CancelToken cancel) {
    if (cancel.isCancelled()) {
        co_return Exchange{cancelledError(), {}};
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
    // When Qt follows a redirect it now and then sends the redirected request once more on its
    // kept-alive connection and joins that second answer's body to the final one. The session
    // follows redirects itself, one reply per request.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);

    // GET goes through get(); every other method as a custom verb, so that Qt adds no
    // Content-Type of its own to a POST without a body.
    QNetworkReply* reply = nullptr;
    if (request.httpMethod == "GET" && !request.httpBody.has_value()) {
        reply = manager.get(networkRequest);
    } else {
        reply = manager.sendCustomRequest(networkRequest, request.httpMethod,
                                          request.httpBody.value_or(QByteArray()));
    }
    const std::unique_ptr<QNetworkReply, DeleteLater> owner(reply);
    const auto subscription = cancel.onCancel([reply] { reply->abort(); });
    // Without a bound the loading layer reads from the network as fast as the server sends and
    // queues it all for this thread, so an answer that never ends fills memory far past the
    // body's limit before it can be stopped. Bounded, it reads only as fast as this thread
    // takes the bytes, which it does as they arrive.
    reply->setReadBufferSize(readBufferSize);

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
    // when the answer's headers are known.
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
    idle.start();

    co_await reply;
    idle.stop();

    const QNetworkReply::NetworkError error = reply->error();
    // Set only when the session itself stopped the transfer because of the body.
    const bool stoppedForBody = bodyFailure.has_value();
    if (timedOut) {
        co_return Exchange{TransportError{TransportError::Code::timedOut,
                                          QStringLiteral("The server did not answer in time.")},
                           {}};
    }
    if (error == QNetworkReply::OperationCanceledError && !stoppedForBody) {
        co_return Exchange{TransportError{TransportError::Code::cancelled, reply->errorString()},
                           {}};
    }
    if (isTransportFailure(error) && !stoppedForBody) {
        co_return Exchange{TransportError{TransportError::Code::failed, reply->errorString()}, {}};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    ensureDecoder();
    if (!bodyFailure && (!decoder->append(reply->readAll()) || !decoder->finish())) {
        bodyFailure = decoder->failure();
    }
    const bool success = status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
    if (status.isValid() && !success) {
        // The status is the answer; Qt reports an error status as a content error of its own.
        co_return Exchange{URLData{bodyFailure ? QByteArray() : decoder->takeBody(),
                                   URLResponse{status.toInt(), reply->url()}},
                           isRedirectStatus(status.toInt()) ? reply->rawHeader("Location")
                                                            : QByteArray()};
    }
    if (bodyFailure) {
        co_return Exchange{
            bodyError(*bodyFailure, reply->rawHeader("Content-Encoding"), request.maximumBodySize),
            {}};
    }
    // Every other error on a successful answer: a content error, the connection closing
    // before the whole body arrived, a protocol failure. Never a partial body.
    if (error != QNetworkReply::NoError) {
        co_return Exchange{TransportError{TransportError::Code::failed, reply->errorString()}, {}};
    }
    co_return Exchange{
        URLData{decoder->takeBody(),
                URLResponse{status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt,
                            reply->url()}},
        {}};
}

// The request that follows a redirect answer: a 303, and a 301 or 302 of a POST, go on as a GET
// without their body, as browsers do; 307 and 308 repeat the request as it was.
void redirectRequest(URLRequest& request, const QUrl& target, int status) {
    request.url = target;
    const bool becomesGet = (status == 303 && request.httpMethod != "HEAD") ||
                            ((status == 301 || status == 302) && request.httpMethod == "POST");
    if (becomesGet) {
        request.httpMethod = "GET";
        request.httpBody.reset();
        request.headerFields.removeIf([](const QPair<QByteArray, QByteArray>& field) {
            return field.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        });
    }
}

} // namespace

NetworkURLSession::NetworkURLSession() : manager_(std::make_unique<QNetworkAccessManager>()) {}

NetworkURLSession::~NetworkURLSession() = default;

QCoro::Task<CloudResult<URLData>> NetworkURLSession::data(URLRequest request, CancelToken cancel) {
    const bool carriesCredential = request.value("Authorization").has_value();
    for (int redirects = 0;; ++redirects) {
        Exchange answered = co_await exchange(*manager_, request, cancel);
        if (answered.location.isEmpty() || !answered.answer.ok()) {
            co_return std::move(answered.answer);
        }
        const URLResponse& response = answered.answer.value().response;
        const QUrl location = QUrl::fromEncoded(answered.location, QUrl::StrictMode);
        const QUrl target = response.url.resolved(location);
        // A redirect that may not be followed still is an answer: its status is what the
        // server said.
        if (!location.isValid() || !mayFollowRedirect(response.url, target, carriesCredential)) {
            co_return std::move(answered.answer);
        }
        if (redirects == maximumRedirects) {
            co_return TransportError{
                TransportError::Code::failed,
                QStringLiteral("The server sent the request on through more than %1 redirects, "
                               "so its answer was not used. Check that the server address is "
                               "right.")
                    .arg(NumberText::formatInt(maximumRedirects))};
        }
        redirectRequest(request, target, *response.httpStatusCode);
    }
}

} // namespace harlune
