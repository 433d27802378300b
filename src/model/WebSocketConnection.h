#pragma once
// The show-updates channel's transport: one websocket connection per open, made by a factory so
// that model tests can play the server. `QtWebSocketFactory` makes the production connections
// over QWebSocket.
//
// Main thread only. Handlers run on the main thread on later turns of the event loop, never
// inside `open` or `close`. The address carries the device token in its query: it is never
// logged or shown, and neither are the transport's error texts, which may repeat it.

#include <QByteArray>
#include <QString>
#include <QUrl>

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

class QtWebSocketFactory final : public WebSocketFactory {
public:
    [[nodiscard]] std::unique_ptr<WebSocketConnection> makeConnection() override;
};

} // namespace harlune
