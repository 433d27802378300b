#pragma once
// A websocket server on 127.0.0.1 that misbehaves on purpose, for the show-updates channel's
// bounds: it floods every client with pings, reading the answers or leaving them unread, pings
// at a pace it is told, and sends text frames of any size as one frame. It answers the opening
// handshake of any path and writes its frames itself, byte by byte as the protocol has them.
//
// Runs on a thread of its own, like the test cloud, so it keeps sending while a test's main
// thread waits. Its own memory stays small: it writes a flood only as fast as the client takes
// it. Every member may be called from any thread.

#include "support/ServerThread.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

namespace harlune::test {

class HostileWebSocketServer final {
public:
    // What each client gets once its handshake is answered.
    enum class Greeting {
        quiet,                 // nothing until told
        pingFloodReadingPongs, // pings without end; the answers are read and counted
        pingFloodLeavingPongs, // pings without end; the answers are never read
    };

    HostileWebSocketServer();
    ~HostileWebSocketServer();

    HostileWebSocketServer(const HostileWebSocketServer&) = delete;
    HostileWebSocketServer& operator=(const HostileWebSocketServer&) = delete;

    // Starts listening; false when the server cannot start (the test must then fail).
    [[nodiscard]] bool start();
    void stop();

    // "http://127.0.0.1:<port>", a server address for the bridge.
    QUrl baseUrl() const;
    // "ws://127.0.0.1:<port>" followed by `path`.
    QUrl webSocketUrl(const QString& path = QStringLiteral("/ws/show-updates")) const;

    void setGreeting(Greeting greeting);
    // A flood stops on its own after this many pings to one client.
    void setFloodLimit(qint64 pings);

    // To every open client: `count` pings with a short payload, one every `intervalMs`.
    void pingEvery(int count, int intervalMs);
    // To every open client, as one text frame however long.
    void sendText(const QByteArray& text);

    // Clients whose handshake was answered, since the start.
    int connections() const;
    // Of those, the ones still open (the client has not closed or dropped the connection).
    int openConnections() const;
    // The request target of the latest handshake, as sent.
    QByteArray lastTarget() const;
    qint64 pingsSent() const;
    // Answers read back from the clients (always 0 while the answers are left unread).
    qint64 pongsReceived() const;

    struct Shared;
    class Server;

private:
    std::shared_ptr<Shared> shared_;
    ServerThread<Server> serving_;
};

} // namespace harlune::test
