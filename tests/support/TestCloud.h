#pragma once
// A local stand-in for the cloud service: a real HTTP/1.1 and websocket server on 127.0.0.1 at
// a free port, run on a thread of its own so it keeps answering while a test's main thread
// waits. It serves the cloud API (health, pairing, disconnect, bootstrap, configuration, shows
// and activation, control state, interpretation tree, account, active show), the engine harness
// below "bridge-harness/v1/" and the "/ws/show-updates" channel.
//
// Tests script answers per method and path (status, headers, body, a delay, a dropped or a
// silent connection) ahead of the built-in routes, and read back every request the server
// received, byte for byte. Every member may be called from any thread.
//
// Built-in behaviour:
// - Authenticated routes want "Authorization: Bearer <token>" with deviceToken() or the token of
//   a linked device, and answer 401 otherwise; the websocket wants such a token in its "token"
//   query item and answers 401 otherwise.
// - The pairing status of pairingCode() is "complete" with the device token, which links that
//   device; any other code is "unknown". Queue answers to make a pairing wait ("pending") first.
// - Unknown paths give 404, a known path with another method 405.

#include "support/ServerThread.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace harlune::test {

// One request as the server received it.
struct CloudRequest {
    int connectionId = 0; // requests on one kept-alive connection share it
    QByteArray method;    // "GET", "POST", "PATCH", ...
    QByteArray target;    // the request target exactly as sent, query included
    QString path;         // below the base path, percent-encoding as sent, no query
    QByteArray rawQuery;  // as sent, without the "?"
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
    QByteArray body;
    bool webSocket = false; // a websocket upgrade request

    // The path's segments, each percent-decoded ("a%2Fb" gives "a/b").
    QStringList segments() const;
    // Query items decoded the way web servers decode forms: "+" is a space, then %XX.
    QList<QPair<QString, QString>> queryItems() const;
    std::optional<QString> queryValue(const QString& key) const;
    // Header lookup ignores the case of the name; the first field of that name.
    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;
};

struct CloudAnswer {
    enum class Delivery {
        respond,        // status line, headers and body
        dropConnection, // close the connection without a word
        truncatedBody,  // announce the whole body, send half of it, then close
        neverAnswer,    // keep the connection open and say nothing
        endlessBody     // no length, and the body over and over for as long as it is read
    };

    int status = 200;
    QByteArray body;
    // Sent after the status line. Content-Type defaults to "application/json" for a body;
    // Content-Length is always added (except for 1xx, 204 and 304).
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0; // wait this long before delivering
    Delivery delivery = Delivery::respond;

    static CloudAnswer json(QByteArray body, int status = 200);
    // `body` sent as it is, announced with "Content-Encoding: <contentEncoding>": garbage,
    // a cut stream or a real compressed body.
    static CloudAnswer encoded(QByteArray body, const QByteArray& contentEncoding,
                               int status = 200);
    // `plain` compressed with gzip.
    static CloudAnswer gzipped(const QByteArray& plain, int status = 200);
    // A small gzip body that inflates to `inflatedSize` zero bytes.
    static CloudAnswer gzipBomb(qint64 inflatedSize);
    static CloudAnswer empty(int status);
    static CloudAnswer redirect(const QUrl& location, int status = 302);
    static CloudAnswer dropped();
    static CloudAnswer truncated(QByteArray body);
    static CloudAnswer silent();
    // A body that never ends: `piece` again and again, sent only as fast as the client reads.
    static CloudAnswer endless(QByteArray piece);
    CloudAnswer after(int milliseconds) const;
};

// `plain` as a gzip stream (RFC 1952); `zeros` more zero bytes follow it inside the stream.
QByteArray gzip(const QByteArray& plain, qint64 zeros = 0);
// `plain` as a zlib stream (RFC 1950), or with `raw` as bare deflate data (RFC 1951).
QByteArray deflate(const QByteArray& plain, bool raw = false);

class TestCloud final {
public:
    // `basePath` ("" or like "/tenant/a") is the path of baseUrl(); routes live below it.
    explicit TestCloud(QString basePath = {});
    ~TestCloud();

    TestCloud(const TestCloud&) = delete;
    TestCloud& operator=(const TestCloud&) = delete;

    // Starts listening on `port` (0: any free port); false when the server cannot start (the
    // test must then fail).
    [[nodiscard]] bool start(quint16 port = 0);
    void stop();

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the base path.
    QUrl baseUrl() const;

    // Script. An answer queued for a method and path is used once, before any set one; a set
    // answer is used every time; both replace the built-in route. `path` is below the base path
    // as the client sends it ("/api/shows/a%2Fb"), without the query.
    void queueAnswer(const QByteArray& method, const QString& path, CloudAnswer answer);
    void setAnswer(const QByteArray& method, const QString& path, CloudAnswer answer);
    void clearAnswers();

    // Built-in state.
    void setDeviceToken(const QString& token);
    QString deviceToken() const;
    // Devices linked before: their tokens are accepted like deviceToken(). A completed pairing
    // adds the token it hands out, and tells `handler` once, on the server's thread.
    void setLinkedDevices(const QStringList& tokens);
    QStringList linkedDevices() const;
    void setDeviceLinkedHandler(std::function<void(const QString& token)> handler);
    QString pairingCode() const;
    // Replaces the body of a built-in document route: "/api/health",
    // "/api/bridge/pairing/start", "/api/runtime/bootstrap", "/api/config", "/api/auth/me",
    // "/api/runtime/active-show".
    void setDocument(const QString& path, QByteArray body);
    // What GET "/api/shows/<id>" and POST "/api/shows/<id>/activate" answer.
    void setShow(const QString& id, const QJsonObject& show);
    // The harness: a manifest {"harnessMajor": 1, "file": file} and the script it names.
    void setHarness(QByteArray script, const QString& file = QStringLiteral("engine.js"));
    // Replaces the manifest bytes only (the script stays served under its file name).
    void setHarnessManifest(QByteArray manifest);

    // Every request received so far, oldest first.
    QList<CloudRequest> requests() const;
    QList<CloudRequest> requestsTo(const QString& path) const;
    void clearRequests();
    // Turns the calling thread's event loop until `count` requests arrived.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    // Turns the calling thread's event loop until the client closed that connection.
    bool waitForConnectionClosed(int connectionId, int timeoutMs = 5000) const;

    // The show-updates channel.
    int showUpdatesClientCount() const;
    bool waitForShowUpdatesClients(int count, int timeoutMs = 5000) const;
    void sendShowUpdate(const QByteArray& text);       // a text message to every client
    void sendShowUpdateBinary(const QByteArray& data); // a binary message to every client
    void closeShowUpdates();                           // closes every client normally
    QList<QByteArray> receivedShowUpdates() const;     // messages the clients sent
    // A hostile channel: every client, open now or later, gets pings without end, written as
    // fast as it reads them; its answers are read (and counted), or left unread.
    enum class ShowUpdatesPings { none, floodReadingPongs, floodLeavingPongs };
    void setShowUpdatesPings(ShowUpdatesPings pings);
    qint64 showUpdatesPingsSent() const;
    qint64 showUpdatesPongsReceived() const;
    // Clients whose channel opened, since the start.
    int showUpdatesConnections() const;

    struct Shared;
    class Server;

private:
    std::shared_ptr<Shared> shared_;
    ServerThread<Server> serving_;
};

} // namespace harlune::test
