#include "model/WebSocketConnection.h"

#include <QAbstractSocket>
#include <QMaskGenerator>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>
#include <limits>
#include <utility>

namespace harlune {

ControlFrameRate::ControlFrameRate(int limit)
    : limit_(static_cast<std::size_t>(std::max(limit, 1))) {}

bool ControlFrameRate::admit(TimePoint now) {
    while (!recent_.empty() && now - recent_.front() >= std::chrono::seconds(1)) {
        recent_.pop_front();
    }
    if (recent_.size() >= limit_) {
        return false;
    }
    recent_.push_back(now);
    return true;
}

namespace {

// A frame header of the largest kind: two bytes, an eight-byte length and a four-byte mask.
constexpr qint64 kLargestFrameHeader = 14;

class QtWebSocketConnection;

// QWebSocket answers every ping itself and tells no one; the one thing it does per frame it
// sends is ask its mask generator for the frame's mask, which the protocol wants fresh for
// every frame a client sends. Since the bridge sends nothing else on the channel, each mask
// asked for after the handshake is one answer to a ping. The masks themselves are random, as
// QWebSocket's own would be (never 0, which QWebSocket takes for "no mask").
//
// A child of its socket, so it lives as long as the socket may ask.
class PongWatch final : public QMaskGenerator {
public:
    explicit PongWatch(QObject* socket) : QMaskGenerator(socket) {}

    // Told of every frame sent from here on; nullptr stops it.
    QtWebSocketConnection* watcher = nullptr;

    bool seed() override { return true; }
    quint32 nextMask() override;
};

class QtWebSocketConnection final : public WebSocketConnection {
public:
    explicit QtWebSocketConnection(const QtWebSocketFactory::Limits& limits)
        : limits_(limits), controlFrames_(limits.maximumControlFramesPerSecond) {}
    ~QtWebSocketConnection() override { close(goingAway); }

    void open(const QUrl& url, Handlers handlers) override {
        handlers_ = std::move(handlers);
        socket_ = std::make_unique<QWebSocket>();
        QWebSocket* socket = socket_.get();
        // Without these the socket gathers a message of any size the peer announces.
        socket->setMaxAllowedIncomingMessageSize(limits_.maximumMessageSize);
        socket->setMaxAllowedIncomingFrameSize(limits_.maximumMessageSize);
        // Without this it reads whatever the network holds, however fast the peer sends, and
        // answers all of it in one go. QWebSocket waits for a frame's whole payload in this
        // buffer, so it holds the largest frame allowed and no more.
        const std::uint64_t largestFrame = std::min<std::uint64_t>(
            limits_.maximumMessageSize, std::numeric_limits<qint64>::max() - kLargestFrameHeader);
        socket->setReadBufferSize(static_cast<qint64>(largestFrame) + kLargestFrameHeader);
        pongs_ = new PongWatch(socket);
        socket->setMaskGenerator(pongs_);
        // Each handler runs from a copy: it may close or destroy this connection.
        QObject::connect(socket, &QWebSocket::connected, socket, [this] {
            // The handshake's key took masks too; from here on each one is a pong.
            pongs_->watcher = this;
            notify(handlers_.opened);
        });
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, socket,
            [this](const QString& message) { notify(handlers_.textMessage, message); });
        QObject::connect(
            socket, &QWebSocket::binaryMessageReceived, socket,
            [this](const QByteArray& message) { notify(handlers_.binaryMessage, message); });
        // The bridge never pings, so every pong is one the peer chose to send.
        QObject::connect(socket, &QWebSocket::pong, socket, [this] { controlFrame(); });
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
        QWebSocket* socket = release();
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
        // Not deleted under a signal of its own that may be running now.
        socket->deleteLater();
    }

    // A ping answered, or a pong received: either is a control frame from the peer.
    void controlFrame() {
        if (!controlFrames_.admit(std::chrono::steady_clock::now())) {
            drop(QStringLiteral("The show-updates server sent control frames faster than any "
                                "server needs, so the connection was closed."));
        } else if (socket_ && socket_->bytesToWrite() > limits_.maximumUnsentBytes) {
            drop(QStringLiteral("The show-updates server does not read the answers to its "
                                "pings, so the connection was closed."));
        }
    }

private:
    template <typename Handler, typename... Arguments>
    static void notify(const Handler& handler, const Arguments&... arguments) {
        if (handler) {
            const Handler job = handler;
            job(arguments...);
        }
    }

    // Lets the socket go: no handler of this connection runs for it any more.
    QWebSocket* release() {
        pongs_->watcher = nullptr;
        QWebSocket* socket = socket_.release();
        socket->disconnect();
        return socket;
    }

    // Ends the connection as a failure while the socket may be in the middle of reading: what
    // it has read and not yet handled is thrown away at once, so the rest of a flood is not
    // answered frame by frame, and the socket goes on the next turn of the event loop, once
    // it has returned from reading.
    void drop(const QString& description) {
        if (!socket_) {
            return;
        }
        QWebSocket* socket = release();
        // The connection's own socket, which QWebSocket makes as its child; should a later Qt
        // make it otherwise, the read-ahead bound still holds what is left to handle.
        if (auto* transport = socket->findChild<QTcpSocket*>();
            transport != nullptr && transport->bytesAvailable() > 0) {
            transport->skip(transport->bytesAvailable());
        }
        QMetaObject::invokeMethod(
            socket,
            [socket] {
                socket->abort();
                socket->deleteLater();
            },
            Qt::QueuedConnection);
        fail(description);
    }

    void fail(const QString& description) {
        if (socket_) {
            // A failed connection reads nothing more: whatever the peer still sends stays
            // unread, and the socket goes once its signal has returned.
            drop(description);
            return;
        }
        if (!handlers_.failed) {
            return;
        }
        const auto failed = std::exchange(handlers_, {}).failed;
        failed(description);
    }

    const QtWebSocketFactory::Limits limits_;
    ControlFrameRate controlFrames_;
    std::unique_ptr<QWebSocket> socket_;
    PongWatch* pongs_ = nullptr; // owned by socket_
    Handlers handlers_;
};

quint32 PongWatch::nextMask() {
    if (watcher != nullptr) {
        // May end the connection; nothing of it is touched after this.
        watcher->controlFrame();
    }
    quint32 mask = 0;
    while (mask == 0) {
        mask = QRandomGenerator::global()->generate();
    }
    return mask;
}

} // namespace

QtWebSocketFactory::QtWebSocketFactory(std::uint64_t maximumMessageSize) {
    limits_.maximumMessageSize = maximumMessageSize;
}

QtWebSocketFactory::QtWebSocketFactory(Limits limits) : limits_(limits) {}

std::unique_ptr<WebSocketConnection> QtWebSocketFactory::makeConnection() {
    return std::make_unique<QtWebSocketConnection>(limits_);
}

} // namespace harlune
