#pragma once
// The show-updates channel's transport: one websocket connection per open, made by a factory so
// that model tests can play the server. `QtWebSocketFactory` makes the production connections
// over QWebSocket, within bounds a hostile peer cannot push past: the size of a message, the
// bytes read ahead, the rate of pings and pongs, and the answers to pings left unread.
//
// Main thread only. Handlers run on the main thread on later turns of the event loop, never
// inside `open` or `close`. The address carries the device token in its query: it is never
// logged or shown, and neither are the transport's error texts, which may repeat it.

#include "cloud/URLRequestPerforming.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace harlune {

class WebSocketConnection {
public:
    struct Handlers {
        // The handshake completed.
        std::function<void()> opened;
        std::function<void(const QString& message)> textMessage;
        std::function<void(const QByteArray& message)> binaryMessage;
        // The connection closed, was refused or broke; no handler runs after this one.
        std::function<void(const QString& description)> failed;
    };

    // The going-away close code that stopping the channel sends.
    static constexpr int goingAway = 1001;

    // Closes an open connection without running any handler.
    virtual ~WebSocketConnection() = default;

    // Connects to `url` (ws or wss). Called once per connection.
    virtual void open(const QUrl& url, Handlers handlers) = 0;
    // Closes with `closeCode` and no reason; no handler runs afterwards.
    virtual void close(int closeCode = goingAway) = 0;
};

class WebSocketFactory {
public:
    virtual ~WebSocketFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<WebSocketConnection> makeConnection() = 0;
};

// Counts the control frames (pings and pongs) a peer sends: more than `limit` of them within
// any one second is a flood. Control frames carry no show data; a server pings now and then to
// keep a connection alive, never hundreds of times a second.
class ControlFrameRate final {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `limit` is at least 1.
    explicit ControlFrameRate(int limit);

    // Notes one frame that arrived at `now` (times never go back); false when it is one more
    // than the limit within the second that ends at `now`.
    [[nodiscard]] bool admit(TimePoint now);

private:
    // The arrival times of the frames admitted within the last second, oldest first.
    std::deque<TimePoint> recent_;
    std::size_t limit_;
};

class QtWebSocketFactory final : public WebSocketFactory {
public:
    struct Limits {
        // A message (or frame) larger than this ends its connection as a failure before it is
        // held in memory whole: a peer cannot exhaust memory through the channel. The default
        // is the cap on every HTTP answer of the cloud. The socket reads ahead at most one
        // frame of this size (it holds a frame whole before handing it on), so a peer that
        // sends faster than the bridge reads is held back by the network, not by memory.
        std::uint64_t maximumMessageSize = URLRequest::defaultMaximumBodySize;
        // Pings and pongs the peer may send within any one second; one more ends the
        // connection as a failure (see ControlFrameRate).
        int maximumControlFramesPerSecond = 100;
        // Bytes of answers to pings the peer has left unread beyond what the network holds for
        // it; more ends the connection as a failure. The bridge sends nothing else on the
        // channel, so a backlog means the peer pings without reading the answers.
        qint64 maximumUnsentBytes = 64 * 1024;
    };

    QtWebSocketFactory() = default;
    explicit QtWebSocketFactory(std::uint64_t maximumMessageSize);
    explicit QtWebSocketFactory(Limits limits);

    const Limits& limits() const { return limits_; }
    std::uint64_t maximumMessageSize() const { return limits_.maximumMessageSize; }

    [[nodiscard]] std::unique_ptr<WebSocketConnection> makeConnection() override;

private:
    Limits limits_;
};

} // namespace harlune
