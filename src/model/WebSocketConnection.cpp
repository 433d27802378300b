#include "model/WebSocketConnection.h"

#include <QAbstractSocket>
#include <QWebSocket>

namespace harlune {

namespace {

class QtWebSocketConnection final : public WebSocketConnection {
public:
    ~QtWebSocketConnection() override { close(goingAway); }

    void open(const QUrl& url, Handlers handlers) override {
        handlers_ = std::move(handlers);
        socket_ = std::make_unique<QWebSocket>();
        QWebSocket* socket = socket_.get();
        // Each handler runs from a copy: it may close or destroy this connection.
        QObject::connect(socket, &QWebSocket::connected, socket,
                         [this] { notify(handlers_.opened); });
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, socket,
            [this](const QString& message) { notify(handlers_.textMessage, message); });
        QObject::connect(
            socket, &QWebSocket::binaryMessageReceived, socket,
            [this](const QByteArray& message) { notify(handlers_.binaryMessage, message); });
        // An error is followed by `disconnected` when the socket was connecting or open; either
        // ends the connection, once.
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         socket, [this, socket] { fail(socket->errorString()); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
            fail(socket->closeReason().isEmpty()
                     ? QStringLiteral("The show-updates connection closed.")
                     : socket->closeReason());
        });
        socket->open(url);
    }

    void close(int closeCode) override {
        if (!socket_) {
            return;
        }
        handlers_ = {};
        QWebSocket* socket = socket_.release();
        socket->disconnect();
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
        // Not deleted under a signal of its own that may be running now.
        socket->deleteLater();
    }

private:
    template <typename Handler, typename... Arguments>
    static void notify(const Handler& handler, const Arguments&... arguments) {
        if (handler) {
            const Handler job = handler;
            job(arguments...);
        }
    }

    void fail(const QString& description) {
        if (!handlers_.failed) {
            return;
        }
        const auto failed = std::exchange(handlers_, {}).failed;
        failed(description);
    }

    std::unique_ptr<QWebSocket> socket_;
    Handlers handlers_;
};

} // namespace

std::unique_ptr<WebSocketConnection> QtWebSocketFactory::makeConnection() {
    return std::make_unique<QtWebSocketConnection>();
}

} // namespace harlune
