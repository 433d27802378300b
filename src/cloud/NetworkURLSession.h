#pragma once
// The production transport: QNetworkAccessManager, awaited with QCoro. The transfer itself runs
// on Qt's network thread; the coroutine resumes on the thread that owns the session.
//
// Thread: one session per thread. Create it, and call data(), on a thread that runs a Qt event
// loop (the main thread, or the worker that sends the disconnect notice at quit).

#include "cloud/URLRequestPerforming.h"

#include <memory>

class QNetworkAccessManager;

namespace harlune {

class NetworkURLSession final : public URLRequestPerforming {
public:
    NetworkURLSession();
    ~NetworkURLSession() override;

    NetworkURLSession(const NetworkURLSession&) = delete;
    NetworkURLSession& operator=(const NetworkURLSession&) = delete;

    // The headers are sent as given; the loading layer adds only its transport defaults (host,
    // connection), and the session asks for "gzip, deflate" unless the request names its own
    // accepted encodings. The session undoes content codings itself (HttpBodyDecoder) and
    // stops a transfer as soon as its body passes request.maximumBodySize; the loading layer
    // reads no further ahead of the session than a small buffer. The timeout bounds
    // idle time of each request: it runs again whenever data moves. The session follows
    // redirects itself, each with a request and a reply of its own, so an answer's body holds
    // that answer's bytes alone (see URLRequestPerforming for which redirects are followed).
    QCoro::Task<CloudResult<URLData>> data(URLRequest request, CancelToken cancel) override;

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
};

} // namespace harlune
