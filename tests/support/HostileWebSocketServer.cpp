/*
 * Accepts websocket clients on a loopback port, answers their handshake by hand and then sends
 * them pings or text as told. Each accepted socket gets a HostileClient, which goes from handshake
 * to greeting; a flood is then driven by the socket's own bytesWritten signal. The public methods
 * reach this in two ways: settings and counts go through the mutex-guarded Shared, while commands
 * to clients are run on the server through ServerThread. Settings are read once per client, at its
 * handshake, so they must be set before the client connects.
 */
#include "support/HostileWebSocketServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace harlune::test {

// Held by shared_ptr from the public object, the server and each client, so the port and counts
// can still be read after the server has stopped.
struct HostileWebSocketServer::Shared {
    mutable QMutex mutex;
    // Everything below is guarded by mutex.
    quint16 port = 0;
    Greeting greeting = Greeting::quiet;
    // Counted in pings, not bytes: at 6 bytes a ping, the default comes to 24 MB for one client.
    qint64 floodLimit = 4'000'000;
    int connections = 0;
    int openConnections = 0;
    QByteArray lastTarget;
    qint64 pingsSent = 0;
    qint64 pongsReceived = 0;
};

namespace {

// RFC 6455: the server proves it read the handshake by hashing the client's key with this.
constexpr char kHandshakeGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// A server's frame is never masked: FIN and the opcode, then the length in the shortest form.
QByteArray frame(unsigned char opcode, const QByteArray& payload) {
    QByteArray bytes;
    bytes.append(char(0x80 | opcode));
    const qint64 size = payload.size();
    // The length takes one of three forms. A payload of 5 bytes gives the single byte 5; 300 gives
    // 126, then 1 and 44 (1 * 256 + 44); 70000 gives 127 and then eight bytes, highest first. The
    // mask bit, the top bit of the first length byte, stays clear in all three.
    if (size < 126) {
        bytes.append(char(size));
    } else if (size <= 0xFFFF) {
        bytes.append(char(126));
        bytes.append(char(size >> 8));
        bytes.append(char(size & 0xFF));
    } else {
        bytes.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.append(char((size >> shift) & 0xFF));
        }
    }
    return bytes + payload;
}

constexpr unsigned char kText = 0x1;
constexpr unsigned char kPing = 0x9;
constexpr unsigned char kPong = 0xA;

// The bytes of `count` pings, each with a four-byte payload.
QByteArray pings(int count) {
    // Two header bytes and four of payload make 6 bytes a ping, so 1024 of them take 6144.
    const QByteArray one = frame(kPing, QByteArrayLiteral("ping"));
    return one.repeated(count);
}

// One client, on the server's thread.
class HostileClient final : public QObject {
public:
    HostileClient(QTcpSocket* socket, std::shared_ptr<HostileWebSocketServer::Shared> shared,
                  QObject* parent)
        : QObject(parent), socket_(socket), shared_(std::move(shared)) {
        // A socket from QTcpServer starts as the server's child. Taking it over ties its life to
        // this client, so deleting the client closes the connection.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &HostileClient::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &HostileClient::onGone);
        connect(socket, &QTcpSocket::bytesWritten, this, &HostileClient::pump);
    }

    bool isOpen() const { return open_; }

    void pingEvery(int count, int intervalMs) {
        auto* timer = new QTimer(this);
        timer->setInterval(intervalMs);
        // The count is shared with the lambda through a pointer because a lambda that is not
        // mutable could not change its own copy.
        auto left = std::make_shared<int>(count);
        connect(timer, &QTimer::timeout, this, [this, timer, left] {
            // The timer ends one tick after the last ping: with a count of 3 and 100 ms, pings go
            // out at about 100, 200 and 300 ms, and the tick at 400 removes the timer. A client
            // that has gone ends it early, and so does deleting the client, which is the timer's
            // parent.
            if (*left <= 0 || !open_) {
                timer->deleteLater();
                return;
            }
            --*left;
            socket_->write(pings(1));
            QMutexLocker lock(&shared_->mutex);
            ++shared_->pingsSent;
        });
        timer->start();
    }

    void sendText(const QByteArray& text) {
        if (open_) {
            socket_->write(frame(kText, text));
        }
    }

private:
    void onReadyRead() {
        // TCP keeps no message borders, so bytes gather here until a whole handshake or frame is
        // present.
        buffer_ += socket_->readAll();
        if (!handshaken_) {
            answerHandshake();
            return;
        }
        countPongs();
    }

    void answerHandshake() {
        // The blank line ends the request. Until it arrives nothing is consumed, and the next read
        // searches again from the start.
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        // Splitting at the line feed leaves a carriage return on the lines, which the trimming
        // below takes off; left on the key, it would change the hash and the client would refuse
        // the answer.
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        QByteArray key;
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 &&
                line.left(colon).trimmed().compare("Sec-WebSocket-Key", Qt::CaseInsensitive) == 0) {
                key = line.mid(colon + 1).trimmed();
            }
        }
        // "GET /ws/show-updates HTTP/1.1" splits into three parts, and the second is the target.
        // value() yields an empty entry where a malformed request has too few parts, instead of
        // reading out of range.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // Removes the request and its four-byte blank line only; whatever follows already belongs
        // to the client's frames.
        buffer_.remove(0, end + 4);
        const QByteArray accept =
            QCryptographicHash::hash(key + kHandshakeGuid, QCryptographicHash::Sha1).toBase64();
        socket_->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                       accept + "\r\n\r\n");
        handshaken_ = true;
        open_ = true;
        HostileWebSocketServer::Greeting greeting;
        {
            // The greeting and flood limit are copied under the same lock that counts the client,
            // so a later setGreeting or setFloodLimit affects new clients only.
            QMutexLocker lock(&shared_->mutex);
            ++shared_->connections;
            ++shared_->openConnections;
            shared_->lastTarget = requestLine.value(1);
            greeting = shared_->greeting;
            floodLeft_ = shared_->floodLimit;
        }
        switch (greeting) {
        case HostileWebSocketServer::Greeting::quiet:
            break;
        case HostileWebSocketServer::Greeting::pingFloodReadingPongs:
            flooding_ = true;
            break;
        case HostileWebSocketServer::Greeting::pingFloodLeavingPongs:
            flooding_ = true;
            // Reads nothing more: the answers stay in the network, which fills up (a small
            // receive window fills it sooner), and then in the client.
            disconnect(socket_, &QTcpSocket::readyRead, this, &HostileClient::onReadyRead);
            // By default Qt's read buffer has no limit and would keep draining the network even
            // with nobody reading. A limit of one byte makes it stop, so the unread answers hold
            // up the client.
            socket_->setReadBufferSize(1);
            socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            break;
        }
        // Starts the flood; after this, each bytesWritten signal calls pump again. For a quiet
        // client it returns at once.
        pump();
    }

    // Writes the flood only as fast as the client takes it, so its bytes do not pile up here.
    void pump() {
        if (!flooding_ || !open_) {
            return;
        }
        constexpr int kBlock = 1024;
        static const QByteArray block = pings(kBlock);
        // Refills to just over 64 KiB: if nothing leaves meanwhile, ten blocks make 61440 bytes,
        // still under 65536, so an eleventh is added and the loop stops at 67584. The last block
        // may be short: a limit of 2500 goes out as 1024, 1024 and 452.
        while (socket_->bytesToWrite() < 64 * 1024 && floodLeft_ > 0) {
            const int count = int(std::min<qint64>(kBlock, floodLeft_));
            socket_->write(count == kBlock ? block : pings(count));
            floodLeft_ -= count;
            // Taken after the write, so the lock is not held during socket work. The count is of
            // pings handed to the socket, not of pings that arrived.
            QMutexLocker lock(&shared_->mutex);
            shared_->pingsSent += count;
        }
    }

    // Client frames are masked: the header, the length, four mask bytes, the payload.
    void countPongs() {
        // Takes every whole frame off the front of the buffer and leaves a partial one for the
        // next read. A pong answering "ping" is 10 bytes: 2 of header, 4 of mask, 4 of payload.
        // With 7 of them here, the loop breaks and nothing is removed.
        qint64 pongs = 0;
        for (;;) {
            if (buffer_.size() < 2) {
                break;
            }
            const auto first = static_cast<unsigned char>(buffer_[0]);
            const auto second = static_cast<unsigned char>(buffer_[1]);
            // The low seven bits are the length itself up to 125; 126 and 127 say that it follows
            // in two or eight bytes, highest first.
            qint64 length = second & 0x7F;
            qsizetype at = 2;
            if (length == 126 || length == 127) {
                const int bytes = length == 126 ? 2 : 8;
                if (buffer_.size() < at + bytes) {
                    break;
                }
                length = 0;
                for (int i = 0; i < bytes; ++i) {
                    length = (length << 8) | static_cast<unsigned char>(buffer_[at + i]);
                }
                at += bytes;
            }
            at += (second & 0x80) != 0 ? 4 : 0;
            if (buffer_.size() < at + length) {
                break;
            }
            // The low four bits are the opcode. Other frames are skipped by their length, and the
            // payload is never unmasked since only the kind matters.
            pongs += (first & 0x0F) == kPong ? 1 : 0;
            buffer_.remove(0, at + length);
        }
        if (pongs > 0) {
            QMutexLocker lock(&shared_->mutex);
            shared_->pongsReceived += pongs;
        }
    }

    void onGone() {
        // A connection lost before its handshake was never counted as open, so it must not be
        // subtracted.
        if (open_) {
            open_ = false;
            QMutexLocker lock(&shared_->mutex);
            --shared_->openConnections;
        }
        // Deferred because this runs inside a signal of the socket, which is this object's child
        // and would be destroyed while still emitting.
        deleteLater();
    }

    QTcpSocket* socket_;
    std::shared_ptr<HostileWebSocketServer::Shared> shared_;
    QByteArray buffer_;
    bool handshaken_ = false;
    bool open_ = false;
    bool flooding_ = false;
    qint64 floodLeft_ = 0;
};

} // namespace

class HostileWebSocketServer::Server final : public QObject {
public:
    explicit Server(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    bool listen() {
        // Created here rather than in the constructor, so that it belongs to the thread that runs
        // listen and not to the one that built the Server.
        tcp_ = new QTcpServer(this);
        connect(tcp_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (tcp_->hasPendingConnections()) {
                clients_.append(new HostileClient(tcp_->nextPendingConnection(), shared_, this));
            }
        });
        // Port 0 lets the system pick a free port, so parallel tests do not collide; the real
        // number is read back below for the URLs.
        if (!tcp_->listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        QMutexLocker lock(&shared_->mutex);
        shared_->port = tcp_->serverPort();
        return true;
    }

    void shutdown() {
        // A client that has already deleted itself reads as null here, and deleting null does
        // nothing. Deleting one clears its QPointer but leaves the list's length alone, so the
        // loop can go on.
        for (const QPointer<HostileClient>& client : std::as_const(clients_)) {
            delete client.data();
        }
        clients_.clear();
        delete tcp_;
        tcp_ = nullptr;
    }

    // Passes over clients that are gone, whose null entries stay in the list until shutdown, and
    // those still in their handshake, where a frame would corrupt the HTTP answer.
    template <class Action> void eachOpenClient(Action action) {
        for (const QPointer<HostileClient>& client : std::as_const(clients_)) {
            if (!client.isNull() && client->isOpen()) {
                action(*client);
            }
        }
    }

private:
    std::shared_ptr<Shared> shared_;
    QTcpServer* tcp_ = nullptr;
    QList<QPointer<HostileClient>> clients_;
};

HostileWebSocketServer::HostileWebSocketServer() : shared_(std::make_shared<Shared>()) {}

HostileWebSocketServer::~HostileWebSocketServer() {
    stop();
}

bool HostileWebSocketServer::start() {
    // When already running, this succeeds without building a second Server, so the port and the
    // clients stay as they are.
    return serving_.running() ||
           serving_.start(QStringLiteral("hostile-websocket"), new Server(shared_),
                          [](Server& server) { return server.listen(); });
}

void HostileWebSocketServer::stop() {
    serving_.stop();
}

QUrl HostileWebSocketServer::baseUrl() const {
    QMutexLocker lock(&shared_->mutex);
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(shared_->port));
}

QUrl HostileWebSocketServer::webSocketUrl(const QString& path) const {
    QMutexLocker lock(&shared_->mutex);
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(shared_->port) + path);
}

void HostileWebSocketServer::setGreeting(Greeting greeting) {
    QMutexLocker lock(&shared_->mutex);
    shared_->greeting = greeting;
}

void HostileWebSocketServer::setFloodLimit(qint64 pings) {
    QMutexLocker lock(&shared_->mutex);
    shared_->floodLimit = pings;
}

void HostileWebSocketServer::pingEvery(int count, int intervalMs) {
    // The lambdas hold the arguments by reference, so they rely on run finishing the job before it
    // returns. Clients that connect later get none of these pings.
    serving_.run([&](Server& server) {
        server.eachOpenClient([&](HostileClient& client) { client.pingEvery(count, intervalMs); });
    });
}

void HostileWebSocketServer::sendText(const QByteArray& text) {
    serving_.run([&](Server& server) {
        server.eachOpenClient([&](HostileClient& client) { client.sendText(text); });
    });
}

int HostileWebSocketServer::connections() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->connections;
}

int HostileWebSocketServer::openConnections() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->openConnections;
}

QByteArray HostileWebSocketServer::lastTarget() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->lastTarget;
}

qint64 HostileWebSocketServer::pingsSent() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->pingsSent;
}

qint64 HostileWebSocketServer::pongsReceived() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->pongsReceived;
}

} // namespace harlune::test
