/*
 * Runs a small HTTP/1.1 and websocket server on a thread of its own and lets a test script and
 * inspect it. The test's calls and the server meet in `Shared`, whose mutex guards the scripts,
 * the documents and the recorded traffic; it outlives a stop and a restart. A TCP connection
 * becomes an HttpConnection, which parses and records each request, then sends a scripted answer
 * or, failing that, a built-in one. Upgrades that are not refused go to the websocket server.
 * Calls that touch sockets are run on the server's thread through `serving_`, without the mutex
 * held.
 */
#include "support/TestCloud.h"

#include "support/EventLoop.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace harlune::test {

// ---------------------------------------------------------------------------------------------
// Requests and answers

QStringList CloudRequest::segments() const {
    // The root path has no segments; without this case the split below would give one empty
    // segment.
    if (path.isEmpty() || path == QStringLiteral("/")) {
        return {};
    }
    QStringList decoded;
    // Splits before decoding, so an encoded slash stays inside its segment: "/api/shows/a%2Fb"
    // gives "api", "shows" and "a/b". A trailing slash gives an empty last segment.
    const QStringList parts = path.mid(path.startsWith(u'/') ? 1 : 0).split(u'/');
    for (const QString& part : parts) {
        decoded.append(QUrl::fromPercentEncoding(part.toLatin1()));
    }
    return decoded;
}

QList<QPair<QString, QString>> CloudRequest::queryItems() const {
    // Items keep their order and duplicates stay, so a test can see a parameter that was sent
    // twice.
    QList<QPair<QString, QString>> items;
    for (QByteArray item : rawQuery.split('&')) {
        if (item.isEmpty()) {
            continue;
        }
        // Plus signs become spaces before the percent decoding; the other way round, an encoded
        // plus ("%2B") would end up as a space as well.
        item.replace('+', ' ');
        // Only the first '=' separates: "a=b=c" gives the key "a" and the value "b=c". Without any
        // '=', the whole item is the key and its value is empty.
        const qsizetype equals = item.indexOf('=');
        const QByteArray key = equals < 0 ? item : item.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
        items.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return items;
}

std::optional<QString> CloudRequest::queryValue(const QString& key) const {
    // The first match wins. A key that is present without a value gives an empty string, a missing
    // key gives nullopt.
    for (const auto& [name, value] : queryItems()) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

bool CloudRequest::hasHeader(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QByteArray CloudRequest::header(const QByteArray& name) const {
    // Returns the first match, ignoring case. A missing header and one with an empty value both
    // give an empty result; hasHeader() tells them apart.
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return {};
}

CloudAnswer CloudAnswer::json(QByteArray body, int status) {
    CloudAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

CloudAnswer CloudAnswer::encoded(QByteArray body, const QByteArray& contentEncoding, int status) {
    CloudAnswer answer = json(std::move(body), status);
    // The body must already be in the named encoding; this only adds the header that announces it.
    answer.headers.append(qMakePair(QByteArray("Content-Encoding"), contentEncoding));
    return answer;
}

CloudAnswer CloudAnswer::gzipped(const QByteArray& plain, int status) {
    return encoded(gzip(plain), "gzip", status);
}

CloudAnswer CloudAnswer::gzipBomb(qint64 inflatedSize) {
    // The body is nothing but zeros, which compress to a tiny fraction of their size, so a short
    // answer unpacks to `inflatedSize` bytes.
    return encoded(gzip({}, inflatedSize), "gzip");
}

namespace {

// Compresses `plain` followed by `zeros` zero bytes as one stream. `windowBits` picks the wrapper,
// as zlib defines it: 15 + 16 for gzip, 15 for zlib, -15 for bare deflate data.
QByteArray compressed(const QByteArray& plain, qint64 zeros, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        ADD_FAILURE() << "zlib could not start compressing";
        return {};
    }
    QByteArray out;
    std::vector<unsigned char> chunk(256 * 1024);
    // One block of 1 MiB is fed again and again, so the uncompressed zeros are never in memory as
    // a whole.
    const std::vector<char> zeroBlock(1 << 20, 0);
    // Feeds one piece of input and collects what comes out. A completely filled chunk means that
    // zlib may hold more output, so it is called again until it leaves room in the chunk.
    const auto pump = [&](const char* data, qint64 size, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            ::deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(chunk.data()),
                       static_cast<qsizetype>(chunk.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    pump(plain.constData(), plain.size(), Z_NO_FLUSH);
    // With `zeros` at 2.5 MiB this makes three rounds: 1 MiB, 1 MiB and 512 KiB.
    for (qint64 left = zeros; left > 0;) {
        const qint64 size = std::min<qint64>(left, static_cast<qint64>(zeroBlock.size()));
        pump(zeroBlock.data(), size, Z_NO_FLUSH);
        left -= size;
    }
    // zlib holds back output until it is told that the input has ended; without this last call the
    // stream would lack its end and its checksum trailer.
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray gzip(const QByteArray& plain, qint64 zeros) {
    return compressed(plain, zeros, 15 + 16);
}

QByteArray deflate(const QByteArray& plain, bool raw) {
    // HTTP's "deflate" coding means the zlib wrapper, yet some servers send bare deflate data;
    // `raw` picks the second form.
    return compressed(plain, 0, raw ? -15 : 15);
}

CloudAnswer CloudAnswer::empty(int status) {
    CloudAnswer answer;
    answer.status = status;
    return answer;
}

CloudAnswer CloudAnswer::redirect(const QUrl& location, int status) {
    CloudAnswer answer;
    answer.status = status;
    // The location is written in its encoded form, as a header must not carry spaces or other raw
    // characters of the URL.
    answer.headers.append(qMakePair(QByteArray("Location"), location.toEncoded()));
    return answer;
}

CloudAnswer CloudAnswer::dropped() {
    CloudAnswer answer;
    answer.delivery = Delivery::dropConnection;
    return answer;
}

CloudAnswer CloudAnswer::truncated(QByteArray body) {
    CloudAnswer answer;
    answer.body = std::move(body);
    answer.delivery = Delivery::truncatedBody;
    return answer;
}

CloudAnswer CloudAnswer::silent() {
    CloudAnswer answer;
    answer.delivery = Delivery::neverAnswer;
    return answer;
}

CloudAnswer CloudAnswer::endless(QByteArray piece) {
    CloudAnswer answer;
    answer.body = std::move(piece);
    answer.delivery = Delivery::endlessBody;
    return answer;
}

CloudAnswer CloudAnswer::after(int milliseconds) const {
    // Works on a copy, so one prepared answer can be queued both with and without a delay. The
    // delay has no effect on a silent() answer, which deliver() handles first.
    CloudAnswer answer = *this;
    answer.delayMs = milliseconds;
    return answer;
}

// ---------------------------------------------------------------------------------------------
// State shared between the test's thread and the server thread

struct TestCloud::Shared {
    using ShowUpdatesPings = TestCloud::ShowUpdatesPings;
    mutable QMutex mutex;
    // Everything below is guarded by mutex.
    QString basePath;
    // Zero until the first successful listen(), then the port really bound.
    quint16 port = 0;
    QString deviceToken = QStringLiteral("test-device-token");
    // Tokens of devices that paired before, accepted like deviceToken.
    QStringList linkedDevices;
    // Called by builtInAnswer() on the server's thread, after the mutex is released.
    std::function<void(const QString&)> deviceLinked;
    QString pairingCode = QStringLiteral("TEST-PAIR-CODE");
    QHash<QString, QByteArray> documents; // overrides of the built-in document routes
    QHash<QString, QJsonObject> shows;
    // While this is empty, the manifest route builds one that names `harnessFile`.
    QByteArray manifest;
    QString harnessFile = QStringLiteral("engine.js");
    QByteArray harnessScript;
    // Answers used up one by one, keyed by answerKey(); they go before `fixed`, which stays in
    // force.
    QHash<QByteArray, QList<CloudAnswer>> queued;
    QHash<QByteArray, CloudAnswer> fixed;
    QList<CloudRequest> requests;
    // Ids of plain HTTP connections that ended while the server ran; waitForConnectionClosed()
    // polls this.
    QSet<int> closedConnections;
    // Goes up when a client is accepted and down when it disconnects, while
    // `showUpdatesConnections` only goes up, so a quick reconnect still shows there.
    int showUpdatesClients = 0;
    int showUpdatesConnections = 0;
    QList<QByteArray> showUpdatesReceived;
    ShowUpdatesPings showUpdatesPings = ShowUpdatesPings::none;
    qint64 pingsSent = 0;
    qint64 pongsReceived = 0;

    // The caller holds the mutex. A request without a token is refused, even if the expected token
    // is empty.
    bool accepts(const std::optional<QString>& token) const {
        return token && (*token == deviceToken || linkedDevices.contains(*token));
    }

    QString baseText() const {
        return QStringLiteral("http://127.0.0.1:") + QString::number(port) + basePath;
    }
};

namespace {

// Gives keys such as "GET /api/config". The path is the one below the base path and has no query,
// so one script covers the route whatever its parameters. Method and path must match exactly, case
// included.
QByteArray answerKey(const QByteArray& method, const QString& path) {
    return method + ' ' + path.toUtf8();
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    // An unlisted status still needs some phrase on the status line, so that a test can answer
    // with any number.
    default:
        return "Status";
    }
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

CloudAnswer jsonError(int status, const char* message) {
    return CloudAnswer::json(
        compact(QJsonObject{{QStringLiteral("error"), QString::fromLatin1(message)}}), status);
}

// Builds the status line and headers up to and including the blank line. Content-Length is taken
// from the whole body, which lets the truncated delivery announce more than it sends.
QByteArray responseHead(const CloudAnswer& answer, bool closeAfter) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                      reasonPhrase(answer.status) + "\r\n";
    bool hasContentType = false;
    for (const auto& [name, value] : answer.headers) {
        head += name + ": " + value + "\r\n";
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    // HTTP allows no body with these statuses, so they get no length either.
    const bool bodyless = (answer.status >= 100 && answer.status < 200) || answer.status == 204 ||
                          answer.status == 304;
    if (!bodyless) {
        // JSON is the default type, unless the answer brings its own Content-Type, as the harness
        // script does.
        if (!answer.body.isEmpty() && !hasContentType) {
            head += "Content-Type: application/json\r\n";
        }
        // Sent for an empty body too: on a connection that stays open, the length is how the
        // client knows where the answer ends.
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    head += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

struct RequestHead {
    // Set as the last step of parseHead(), so a head that fails halfway may have some fields
    // filled but stays invalid.
    bool valid = false;
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const {
        for (const auto& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                return header.second;
            }
        }
        return {};
    }
};

// Takes the head without its closing blank line. The request line must have exactly three parts,
// as in "GET /api/config HTTP/1.1"; a second space in a row makes it invalid.
RequestHead parseHead(const QByteArray& text) {
    RequestHead head;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty()) {
        return head;
    }
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        return head;
    }
    head.method = requestLine.at(0);
    head.target = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // No colon, or a colon with no name before it, makes the whole request invalid rather than
        // dropping the one line.
        if (colon <= 0) {
            return head;
        }
        head.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    head.valid = true;
    return head;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The server, on its own thread

class TestCloud::Server final : public QObject {
public:
    explicit Server(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    bool listen(quint16 port);
    void shutdown();

    // Like the other methods that walk `clients_`, this must run on the server's thread, which is
    // why TestCloud calls it through `serving_`.
    void sendText(const QByteArray& text) {
        for (QWebSocket* client : std::as_const(clients_)) {
            client->sendTextMessage(QString::fromUtf8(text));
        }
    }
    void sendBinary(const QByteArray& data) {
        for (QWebSocket* client : std::as_const(clients_)) {
            client->sendBinaryMessage(data);
        }
    }
    void closeClients() {
        // Walks a copy, because close() can lead to the disconnected handler, which removes the
        // client from `clients_`.
        const auto clients = clients_;
        for (QWebSocket* client : clients) {
            client->close();
        }
    }
    void startPings() {
        for (QWebSocket* client : std::as_const(clients_)) {
            startPings(client);
        }
    }

    std::shared_ptr<Shared> shared() const { return shared_; }
    QWebSocketServer* webSocketServer() const { return webSockets_; }

private:
    void acceptConnections();
    void acceptWebSockets();
    void startPings(QWebSocket* client);
    // Pings `client` while it takes them, so the flood does not pile up here.
    void pumpPings(QWebSocket* client);

    std::shared_ptr<Shared> shared_;
    // Both servers are made in listen() rather than in the constructor, because the constructor
    // runs on the test's thread and sockets must belong to the thread that uses them.
    QTcpServer* tcp_ = nullptr;
    QWebSocketServer* webSockets_ = nullptr;
    // Touched only on the server's thread, so it needs no mutex; the test reads the count from
    // `Shared` instead.
    QList<QWebSocket*> clients_;
    int nextConnectionId_ = 1;
};

namespace {

// One TCP connection: HTTP/1.1 requests one after the other, or a websocket upgrade as its
// first request, which is handed to the websocket server.
class HttpConnection final : public QObject {
public:
    // The server is the parent, so shutdown() finds open connections among its children. The
    // socket stays owned by the TCP server.
    HttpConnection(QTcpSocket* socket, int id, TestCloud::Server* server)
        : QObject(server), socket_(socket), id_(id), server_(server), shared_(server->shared()) {
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
    }

    void onReadyRead() {
        if (firstRequest_) {
            // Peek, so that an upgrade request is still unread when the websocket server
            // takes the socket over.
            const QByteArray peeked = socket_->peek(socket_->bytesAvailable());
            const qsizetype end = peeked.indexOf("\r\n\r\n");
            // Nothing has been read yet, so the next readyRead peeks at the same bytes again,
            // together with the new ones.
            if (end < 0) {
                return;
            }
            const RequestHead head = parseHead(peeked.left(end));
            // Cleared once the head is complete, whatever it holds; an upgrade in a later request
            // is treated as plain HTTP.
            firstRequest_ = false;
            if (head.valid && head.header("Upgrade").toLower().contains("websocket")) {
                upgrade(head);
                return;
            }
        }
        if (socket_ == nullptr) {
            return;
        }
        // Always takes the bytes, even while an answer is pending; process() leaves them in the
        // buffer until `busy_` clears.
        buffer_ += socket_->readAll();
        process();
    }

private:
    // Runs inside a signal of the socket, so both objects are deleted later, from the event loop,
    // and not under the running handler.
    void onDisconnected() {
        {
            QMutexLocker lock(&shared_->mutex);
            shared_->closedConnections.insert(id_);
        }
        if (socket_ != nullptr) {
            socket_->deleteLater();
        }
        socket_ = nullptr;
        deleteLater();
    }

    // Splits the target into the path below the base path and the query.
    CloudRequest makeRequest(const RequestHead& head, QByteArray body, bool& belowBase) const {
        // With the base path "/v1", "/v1/api/health" becomes "/api/health" and "/v1" becomes "/".
        // "/v10/x" does not count as below it, since the character after the base must be a slash,
        // and keeps its full path.
        CloudRequest request;
        request.connectionId = id_;
        request.method = head.method;
        request.target = head.target;
        request.headers = head.headers;
        request.body = std::move(body);
        const qsizetype question = head.target.indexOf('?');
        const QString rawPath =
            QString::fromLatin1(question < 0 ? head.target : head.target.left(question));
        request.rawQuery = question < 0 ? QByteArray() : head.target.mid(question + 1);
        QMutexLocker lock(&shared_->mutex);
        const QString& base = shared_->basePath;
        belowBase =
            base.isEmpty() || (rawPath.startsWith(base) &&
                               (rawPath.size() == base.size() || rawPath.at(base.size()) == u'/'));
        request.path = belowBase ? rawPath.mid(base.size()) : rawPath;
        if (request.path.isEmpty()) {
            request.path = QStringLiteral("/");
        }
        return request;
    }

    void record(const CloudRequest& request) {
        // Runs before the answer is chosen, so requests that are refused, dropped or never
        // answered are recorded as well.
        QMutexLocker lock(&shared_->mutex);
        shared_->requests.append(request);
    }

    // Picks a queued answer first, then the fixed one. Nullopt leaves the request to the built-in
    // routes. The base path is not checked, so a test can also script a path outside it, under its
    // full name.
    std::optional<CloudAnswer> scripted(const CloudRequest& request) {
        QMutexLocker lock(&shared_->mutex);
        const QByteArray key = answerKey(request.method, request.path);
        auto queued = shared_->queued.find(key);
        // A list whose last answer was taken stays in the hash, so being found does not mean that
        // it has something left.
        if (queued != shared_->queued.end() && !queued->isEmpty()) {
            return queued->takeFirst();
        }
        auto fixed = shared_->fixed.find(key);
        if (fixed != shared_->fixed.end()) {
            return *fixed;
        }
        return std::nullopt;
    }

    // Records the upgrade, then either refuses it with an ordinary HTTP answer or hands the socket
    // over. Any scripted answer for the path counts as a refusal, whatever its status.
    void upgrade(const RequestHead& head) {
        bool belowBase = false;
        CloudRequest request = makeRequest(head, {}, belowBase);
        request.webSocket = true;
        record(request);
        std::optional<CloudAnswer> refusal = scripted(request);
        if (!refusal) {
            // Taken only now, because makeRequest(), record() and scripted() each lock the mutex
            // themselves. The token comes from the query here, not from an Authorization header.
            QMutexLocker lock(&shared_->mutex);
            if (!belowBase || request.path != QStringLiteral("/ws/show-updates")) {
                refusal = jsonError(404, "not found");
            } else if (!shared_->accepts(request.queryValue(QStringLiteral("token")))) {
                refusal = jsonError(401, "unauthorized");
            }
        }
        if (refusal) {
            // The head was only peeked at; it is thrown away so that it is not parsed again as a
            // plain request.
            socket_->readAll();
            closeAfter_ = true;
            deliver(*refusal);
            return;
        }
        QTcpSocket* socket = socket_;
        // Cuts this object's links to the socket before the handover, so that only the websocket
        // server reacts to it from here on. As a result, the id of an upgraded connection never
        // reaches `closedConnections`.
        socket->disconnect(this);
        socket_ = nullptr;
        server_->webSocketServer()->handleConnection(socket);
        // Deleted later, because onReadyRead() is still running further up the stack.
        deleteLater();
    }

    void process() {
        // Answers as many complete requests as the buffer holds, in order. Both conditions are
        // checked before each one, since the last delivery may have dropped the socket or left an
        // answer pending.
        while (!busy_ && socket_ != nullptr) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) {
                // A head that has not ended after 1 MiB ends the connection instead of growing the
                // buffer further.
                if (buffer_.size() > (1 << 20)) {
                    socket_->abort();
                }
                return;
            }
            const RequestHead head = parseHead(buffer_.left(end));
            if (!head.valid) {
                closeAfter_ = true;
                deliver(jsonError(400, "bad request"));
                return;
            }
            if (!head.header("Transfer-Encoding").isEmpty()) {
                // The end of a chunked body cannot be found here, so neither can the start of a
                // next request; the connection has to close.
                closeAfter_ = true;
                deliver(jsonError(501, "chunked bodies are not supported here"));
                return;
            }
            bool lengthOk = true;
            const QByteArray lengthText = head.header("Content-Length");
            // A missing Content-Length means no body. Text that is not a number, or is negative,
            // gives 400.
            const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
            if (!lengthOk || length < 0) {
                closeAfter_ = true;
                deliver(jsonError(400, "bad content length"));
                return;
            }
            // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a body of 20
            // bytes, 124 bytes must be there; until then the request stays buffered and
            // unrecorded.
            if (buffer_.size() < end + 4 + length) {
                return;
            }
            QByteArray body = buffer_.mid(end + 4, length);
            // What remains is the start of the next request, if the client sent one early.
            buffer_.remove(0, end + 4 + length);

            bool belowBase = false;
            const CloudRequest request = makeRequest(head, std::move(body), belowBase);
            record(request);
            // Decided anew for each request, from the client's own Connection header.
            closeAfter_ = head.header("Connection").toLower() == "close";
            // A scripted answer goes before the 404 for paths outside the base path, and replaces
            // the method and token checks of the built-in routes.
            std::optional<CloudAnswer> answer = scripted(request);
            deliver(answer ? *answer
                           : (belowBase ? builtInAnswer(request) : jsonError(404, "not found")));
        }
    }

    // Sends an answer in the way its `delivery` asks for. It can end with the socket gone or with
    // `busy_` set, so callers must check both before they go on.
    void deliver(const CloudAnswer& answer) {
        if (answer.delivery == CloudAnswer::Delivery::neverAnswer) {
            // Never cleared again: the connection stays open, and later requests on it pile up
            // unanswered until the client gives up.
            busy_ = true;
            return;
        }
        if (answer.delayMs > 0) {
            busy_ = true;
            CloudAnswer now = answer;
            now.delayMs = 0;
            // `this` is the timer's context object, so nothing fires once the connection has been
            // deleted.
            QTimer::singleShot(answer.delayMs, this, [this, now] {
                // Cleared before the delivery, because an endless body sets it again and must keep
                // it. process() then takes up the requests that arrived during the delay.
                busy_ = false;
                deliver(now);
                process();
            });
            return;
        }
        // The client may have left during the delay.
        if (socket_ == nullptr) {
            return;
        }
        switch (answer.delivery) {
        case CloudAnswer::Delivery::dropConnection:
            // Closes without a single byte of answer. The disconnected signal sets `socket_` to
            // null, which ends the loop in process().
            socket_->abort();
            return;
        case CloudAnswer::Delivery::truncatedBody:
            // The head announces the full length and half of it follows: for a body of 100 bytes,
            // 50 are sent. disconnectFromHost() lets the written bytes go out before it closes.
            socket_->write(responseHead(answer, true));
            socket_->write(answer.body.left(answer.body.size() / 2));
            socket_->disconnectFromHost();
            return;
        case CloudAnswer::Delivery::respond:
            socket_->write(responseHead(answer, closeAfter_));
            socket_->write(answer.body);
            if (closeAfter_) {
                socket_->disconnectFromHost();
            }
            return;
        case CloudAnswer::Delivery::neverAnswer:
            return;
        case CloudAnswer::Delivery::endlessBody:
            sendEndlessly(answer);
            return;
        }
    }

    // Nothing else is answered on this connection; it ends when the client closes it.
    void sendEndlessly(const CloudAnswer& answer) {
        // Written by hand instead of with responseHead(), which would add a Content-Length;
        // without one, the body lasts until the connection closes.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                          reasonPhrase(answer.status) + "\r\n";
        for (const auto& [name, value] : answer.headers) {
            head += name + ": " + value + "\r\n";
        }
        head += "Content-Type: application/json\r\nConnection: close\r\n\r\n";
        socket_->write(head);
        // Keeps process() from putting another answer into the middle of this body.
        busy_ = true;
        // Repeats the piece up to about 64 KiB per write: 100 bytes are repeated 655 times, to
        // 65,500 bytes. An empty piece becomes a single space, and one above 64 KiB is used as it
        // is.
        const qsizetype piece = std::max<qsizetype>(answer.body.size(), 1);
        endless_ = answer.body.isEmpty() ? QByteArray(1, ' ') : answer.body;
        endless_ = endless_.repeated(std::max<qsizetype>(1, (64 * 1024) / piece));
        // Each time the client takes some bytes, the queue is filled up again.
        connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::sendMore);
        sendMore();
    }

    // A little ahead of the client, so the server's own memory stays small.
    void sendMore() {
        // The state check ends the loop when the connection closes; otherwise it stops once 1 MiB
        // is waiting to be sent.
        while (socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState &&
               socket_->bytesToWrite() < 1024 * 1024) {
            socket_->write(endless_);
        }
    }

    // A device that a pairing has just linked, told to the handler once the lock is released.
    struct NewlyLinked {
        // Empty unless this request linked a device and the test has set a handler.
        std::function<void(const QString&)> handler;
        QString token;
    };

    CloudAnswer builtInAnswer(const CloudRequest& request) {
        NewlyLinked linked;
        CloudAnswer answer = builtIn(request, linked);
        if (linked.handler) {
            // Runs without the mutex, so the handler may call getters such as linkedDevices(), and
            // before the answer goes out. It runs on the server's thread, so it must not call
            // sendShowUpdate() or others that wait for that thread.
            linked.handler(linked.token);
        }
        return answer;
    }

    // The cloud API as a well-behaved server answers it. Called without the lock held.
    CloudAnswer builtIn(const CloudRequest& request, NewlyLinked& linked) {
        // Held until the answer is built; the lambdas below and accepts() rely on it, and none of
        // them may lock again.
        QMutexLocker lock(&shared_->mutex);
        const QByteArray& method = request.method;
        const QString& path = request.path;
        const QStringList segments = request.segments();
        const QByteArray authorization = request.header("Authorization");
        const bool authorised =
            authorization.startsWith("Bearer ") &&
            shared_->accepts(QString::fromUtf8(authorization.mid(int(qstrlen("Bearer ")))));

        // A document set by the test replaces the built-in one for that path; method and token are
        // still checked first.
        auto document = [&](const QString& key, QByteArray fallback) {
            return CloudAnswer::json(shared_->documents.value(key, std::move(fallback)));
        };
        // Checks the method before the token, so a wrong method gives 405 even without a token.
        // `answer` runs only when both pass, so a refused request has no side effects.
        auto only = [&](const char* wanted, bool needsToken, auto answer) -> CloudAnswer {
            if (method != wanted) {
                return jsonError(405, "method not allowed");
            }
            if (needsToken && !authorised) {
                return jsonError(401, "unauthorized");
            }
            return answer();
        };

        if (path == QStringLiteral("/api/health")) {
            return only("GET", false, [&] {
                return document(
                    path,
                    compact(QJsonObject{
                        {QStringLiteral("api_version"), "test-api-version"},
                        {QStringLiteral("published_api_version"), "test-api-version"},
                        {QStringLiteral("app_download_url"), "/downloads/vantrel-bridge.tar.gz"}}));
            });
        }
        if (path == QStringLiteral("/api/bridge/pairing/start")) {
            return only("POST", false, [&] {
                return document(path, compact(QJsonObject{
                                          {QStringLiteral("code"), shared_->pairingCode},
                                          {QStringLiteral("browser_url"),
                                           shared_->baseText() + QStringLiteral("/pair/") +
                                               shared_->pairingCode},
                                          {QStringLiteral("expires_at"), "2099-12-31T23:59:59Z"}}));
            });
        }
        if (path == QStringLiteral("/api/bridge/pairing/status")) {
            return only("GET", false, [&] {
                // A request without a code gives nullopt, which equals no code, so it reports
                // "unknown" as well.
                if (request.queryValue(QStringLiteral("code")) != shared_->pairingCode) {
                    return CloudAnswer::json(
                        compact(QJsonObject{{QStringLiteral("status"), "unknown"}}));
                }
                // Clients poll this route, so the token is linked and the handler told once only.
                // As a linked device it stays accepted after setDeviceToken() has changed the
                // current token.
                if (!shared_->linkedDevices.contains(shared_->deviceToken)) {
                    shared_->linkedDevices.append(shared_->deviceToken);
                    linked = {shared_->deviceLinked, shared_->deviceToken};
                }
                return CloudAnswer::json(
                    compact(QJsonObject{{QStringLiteral("status"), "complete"},
                                        {QStringLiteral("device_token"), shared_->deviceToken},
                                        {QStringLiteral("org_id"), "test-org"}}));
            });
        }
        if (path == QStringLiteral("/api/bridge/disconnect")) {
            return only("POST", true, [&] { return CloudAnswer::empty(204); });
        }
        if (path == QStringLiteral("/api/runtime/bootstrap") ||
            path == QStringLiteral("/api/config") ||
            path == QStringLiteral("/api/runtime/active-show")) {
            return only("GET", true, [&] { return document(path, "{}"); });
        }
        if (path == QStringLiteral("/api/auth/me")) {
            return only("GET", true, [&] {
                return document(
                    path, compact(QJsonObject{{QStringLiteral("display_name"), "Test Operator"},
                                              {QStringLiteral("org_id"), "test-org"},
                                              {QStringLiteral("org_name"), "Test Organisation"},
                                              {QStringLiteral("account_name"), "test-account"},
                                              {QStringLiteral("device_name"), "Test Bridge"},
                                              {QStringLiteral("is_bridge"), true}}));
            });
        }
        if (path == QStringLiteral("/api/control-state")) {
            return only("PATCH", true, [&] {
                // The body is checked for being a JSON object but not stored; tests read it from
                // the recorded request.
                const QJsonDocument fields = QJsonDocument::fromJson(request.body);
                return fields.isObject() ? CloudAnswer::empty(204)
                                         : jsonError(400, "control state must be an object");
            });
        }
        if (path == QStringLiteral("/api/runtime/interpretation-tree")) {
            return only("POST", true, [&] { return CloudAnswer::empty(204); });
        }
        // Handles "/api/shows/<id>" with GET and "/api/shows/<id>/activate" with POST; both return
        // the stored show. The id is percent-decoded, so it matches the plain id given to
        // setShow().
        if (segments.size() >= 3 && segments.at(0) == QStringLiteral("api") &&
            segments.at(1) == QStringLiteral("shows")) {
            const bool activation =
                segments.size() == 4 && segments.at(3) == QStringLiteral("activate");
            if (segments.size() == 3 || activation) {
                return only(activation ? "POST" : "GET", true, [&] {
                    const auto show = shared_->shows.find(segments.at(2));
                    return show == shared_->shows.end() ? jsonError(404, "no such show")
                                                        : CloudAnswer::json(compact(*show));
                });
            }
        }
        if (path == QStringLiteral("/bridge-harness/v1/manifest.json")) {
            return only("GET", false, [&] {
                const QByteArray manifest =
                    !shared_->manifest.isEmpty()
                        ? shared_->manifest
                        : compact(QJsonObject{{QStringLiteral("harnessMajor"), 1},
                                              {QStringLiteral("file"), shared_->harnessFile}});
                return CloudAnswer::json(manifest);
            });
        }
        const QString harnessPrefix = QStringLiteral("/bridge-harness/v1/");
        // The decoded name is compared, so a harness file with a space in its name is found when
        // requested with "%20".
        if (path.startsWith(harnessPrefix) &&
            QUrl::fromPercentEncoding(path.mid(harnessPrefix.size()).toLatin1()) ==
                shared_->harnessFile) {
            return only("GET", false, [&] {
                CloudAnswer answer = CloudAnswer::json(shared_->harnessScript);
                answer.headers.append(
                    qMakePair(QByteArray("Content-Type"), QByteArray("application/javascript")));
                return answer;
            });
        }
        return jsonError(404, "not found");
    }

    // Null after an upgrade or a disconnect, and also if the socket is deleted elsewhere.
    QPointer<QTcpSocket> socket_;
    int id_;
    TestCloud::Server* server_;
    std::shared_ptr<TestCloud::Shared> shared_;
    QByteArray buffer_;
    QByteArray endless_;
    bool firstRequest_ = true;
    // True while a delayed, silent or endless answer holds the connection; process() starts no
    // other request meanwhile.
    bool busy_ = false;
    bool closeAfter_ = false;
};

} // namespace

// Runs on the server's thread. The websocket server never listens itself; it only gets sockets
// that HttpConnection hands over.
bool TestCloud::Server::listen(quint16 port) {
    tcp_ = new QTcpServer(this);
    webSockets_ =
        new QWebSocketServer(QStringLiteral("test-cloud"), QWebSocketServer::NonSecureMode, this);
    connect(tcp_, &QTcpServer::newConnection, this, &Server::acceptConnections);
    connect(webSockets_, &QWebSocketServer::newConnection, this, &Server::acceptWebSockets);
    // Reachable from this machine only. Fails when the port is taken, and ServerThread then shuts
    // the server down again.
    if (!tcp_->listen(QHostAddress::LocalHost, port)) {
        return false;
    }
    QMutexLocker lock(&shared_->mutex);
    // For port 0 the system picks a free one, so the real number is read back for baseUrl().
    shared_->port = tcp_->serverPort();
    return true;
}

void TestCloud::Server::shutdown() {
    for (QWebSocket* client : std::as_const(clients_)) {
        // Cut off first, or abort() would call the disconnected handler, which changes `clients_`
        // during this loop.
        client->disconnect(this);
        client->abort();
        delete client;
    }
    clients_.clear();
    // Connections first, so that no connection hears its socket go away; then the servers,
    // which own the sockets.
    const auto children = this->children();
    // `children` is a copy, since each delete takes the object out of the live list.
    for (QObject* child : children) {
        if (dynamic_cast<HttpConnection*>(child) != nullptr) {
            delete child;
        }
    }
    delete tcp_;
    delete webSockets_;
    tcp_ = nullptr;
    webSockets_ = nullptr;
}

void TestCloud::Server::acceptConnections() {
    // One signal can stand for several waiting connections, so all are taken.
    while (tcp_->hasPendingConnections()) {
        QTcpSocket* socket = tcp_->nextPendingConnection();
        // No pointer is kept: the connection is a child of the server and deletes itself when its
        // socket disconnects.
        new HttpConnection(socket, nextConnectionId_++, this);
    }
}

void TestCloud::Server::acceptWebSockets() {
    while (webSockets_->hasPendingConnections()) {
        QWebSocket* client = webSockets_->nextPendingConnection();
        // Makes this server the owner, so the websocket server does not delete the client.
        client->setParent(this);
        clients_.append(client);
        {
            QMutexLocker lock(&shared_->mutex);
            ++shared_->showUpdatesClients;
        }
        connect(client, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            QMutexLocker lock(&shared_->mutex);
            shared_->showUpdatesReceived.append(text.toUtf8());
        });
        connect(client, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
            QMutexLocker lock(&shared_->mutex);
            shared_->showUpdatesReceived.append(data);
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            // The count falls only if the client was still listed, so once per client.
            if (clients_.removeOne(client)) {
                QMutexLocker lock(&shared_->mutex);
                --shared_->showUpdatesClients;
            }
            client->deleteLater();
        });
        {
            QMutexLocker lock(&shared_->mutex);
            ++shared_->showUpdatesConnections;
        }
        // Does nothing unless a ping mode is set, so clients that connect after
        // setShowUpdatesPings() are flooded too.
        startPings(client);
    }
}

void TestCloud::Server::startPings(QWebSocket* client) {
    ShowUpdatesPings pings = ShowUpdatesPings::none;
    {
        QMutexLocker lock(&shared_->mutex);
        pings = shared_->showUpdatesPings;
    }
    if (pings == ShowUpdatesPings::none) {
        return;
    }
    // The signals are connected once per client. A later call only starts the flow again, for
    // instance after the mode was `none` for a while; the way pongs are read stays as first set.
    if (client->property("flooded").toBool()) {
        pumpPings(client);
        return;
    }
    client->setProperty("flooded", true);
    if (pings == ShowUpdatesPings::floodReadingPongs) {
        connect(client, &QWebSocket::pong, this, [this] {
            QMutexLocker lock(&shared_->mutex);
            ++shared_->pongsReceived;
        });
    } else {
        // Reads (almost) nothing more: the answers stay in the network, then in the client.
        client->setReadBufferSize(1);
    }
    // Each write that gets through makes room for more pings, so the flood follows the client's
    // pace.
    connect(client, &QWebSocket::bytesWritten, this, [this, client] { pumpPings(client); });
    pumpPings(client);
}

void TestCloud::Server::pumpPings(QWebSocket* client) {
    {
        QMutexLocker lock(&shared_->mutex);
        // Checked on each refill, so setting the mode to `none` ends the flood without
        // disconnecting any signal.
        if (shared_->showUpdatesPings == ShowUpdatesPings::none) {
            return;
        }
    }
    qint64 sent = 0;
    // Stops once 64 KiB are waiting, or when the connection is no longer open.
    while (client->state() == QAbstractSocket::ConnectedState &&
           client->bytesToWrite() < 64 * 1024) {
        client->ping(QByteArrayLiteral("ping"));
        ++sent;
    }
    QMutexLocker lock(&shared_->mutex);
    // Counts pings handed to the socket, some of which may still be queued.
    shared_->pingsSent += sent;
}

// ---------------------------------------------------------------------------------------------
// The test's side

TestCloud::TestCloud(QString basePath) : shared_(std::make_shared<Shared>()) {
    // Brings the base path to one form, with a leading slash and no trailing one: "api/v1/"
    // becomes "/api/v1", and "/" becomes empty, which puts every path below it.
    while (basePath.endsWith(u'/')) {
        basePath.chop(1);
    }
    if (!basePath.isEmpty() && !basePath.startsWith(u'/')) {
        basePath.prepend(u'/');
    }
    shared_->basePath = basePath;
}

TestCloud::~TestCloud() {
    stop();
}

bool TestCloud::start(quint16 port) {
    // Already running counts as success, and `port` is then ignored. Otherwise `serving_` takes
    // over the new server and deletes it if listening fails.
    return serving_.running() ||
           serving_.start(QStringLiteral("test-cloud"), new Server(shared_),
                          [port](Server& server) { return server.listen(port); });
}

void TestCloud::stop() {
    // Waits for the server's thread to end. `shared_` is left alone, so requests stay readable,
    // and scripts still apply after a restart.
    serving_.stop();
}

quint16 TestCloud::port() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->port;
}

QUrl TestCloud::baseUrl() const {
    QMutexLocker lock(&shared_->mutex);
    return QUrl(shared_->baseText());
}

void TestCloud::queueAnswer(const QByteArray& method, const QString& path, CloudAnswer answer) {
    QMutexLocker lock(&shared_->mutex);
    // Answers for the same method and path are used in the order they were queued.
    shared_->queued[answerKey(method, path)].append(std::move(answer));
}

void TestCloud::setAnswer(const QByteArray& method, const QString& path, CloudAnswer answer) {
    QMutexLocker lock(&shared_->mutex);
    shared_->fixed.insert(answerKey(method, path), std::move(answer));
}

void TestCloud::clearAnswers() {
    QMutexLocker lock(&shared_->mutex);
    shared_->queued.clear();
    shared_->fixed.clear();
}

void TestCloud::setDeviceToken(const QString& token) {
    QMutexLocker lock(&shared_->mutex);
    // The former token is refused from now on, unless it is among the linked devices.
    shared_->deviceToken = token;
}

void TestCloud::setLinkedDevices(const QStringList& tokens) {
    QMutexLocker lock(&shared_->mutex);
    shared_->linkedDevices = tokens;
}

QStringList TestCloud::linkedDevices() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->linkedDevices;
}

void TestCloud::setDeviceLinkedHandler(std::function<void(const QString& token)> handler) {
    QMutexLocker lock(&shared_->mutex);
    shared_->deviceLinked = std::move(handler);
}

QString TestCloud::deviceToken() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->deviceToken;
}

QString TestCloud::pairingCode() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->pairingCode;
}

void TestCloud::setDocument(const QString& path, QByteArray body) {
    QMutexLocker lock(&shared_->mutex);
    // Matters only for routes that answer through document(), such as "/api/config"; for others,
    // use setAnswer().
    shared_->documents.insert(path, std::move(body));
}

void TestCloud::setShow(const QString& id, const QJsonObject& show) {
    QMutexLocker lock(&shared_->mutex);
    shared_->shows.insert(id, show);
}

void TestCloud::setHarness(QByteArray script, const QString& file) {
    QMutexLocker lock(&shared_->mutex);
    shared_->harnessScript = std::move(script);
    shared_->harnessFile = file;
    // Drops a manifest set earlier, so that the built-in one names the new file. A test that wants
    // both must call setHarnessManifest() second.
    shared_->manifest.clear();
}

void TestCloud::setHarnessManifest(QByteArray manifest) {
    QMutexLocker lock(&shared_->mutex);
    shared_->manifest = std::move(manifest);
}

QList<CloudRequest> TestCloud::requests() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->requests;
}

QList<CloudRequest> TestCloud::requestsTo(const QString& path) const {
    QList<CloudRequest> matching;
    // Works on the copy from requests(), which takes the lock itself.
    for (const CloudRequest& request : requests()) {
        if (request.path == path) {
            matching.append(request);
        }
    }
    return matching;
}

void TestCloud::clearRequests() {
    QMutexLocker lock(&shared_->mutex);
    shared_->requests.clear();
}

bool TestCloud::waitForRequests(int count, int timeoutMs) const {
    // Counts all requests since the last clearRequests(), not those since this call. The lock is
    // held only for each check, so the server can go on recording in between.
    return processEventsUntil(
        [this, count] {
            QMutexLocker lock(&shared_->mutex);
            return shared_->requests.size() >= count;
        },
        timeoutMs);
}

bool TestCloud::waitForConnectionClosed(int connectionId, int timeoutMs) const {
    return processEventsUntil(
        [this, connectionId] {
            QMutexLocker lock(&shared_->mutex);
            return shared_->closedConnections.contains(connectionId);
        },
        timeoutMs);
}

int TestCloud::showUpdatesClientCount() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->showUpdatesClients;
}

bool TestCloud::waitForShowUpdatesClients(int count, int timeoutMs) const {
    return processEventsUntil([this, count] { return showUpdatesClientCount() >= count; },
                              timeoutMs);
}

void TestCloud::sendShowUpdate(const QByteArray& text) {
    // Returns when the server's thread has run the job, so capturing by reference is enough. Does
    // nothing while the server is stopped.
    serving_.run([&](Server& server) { server.sendText(text); });
}

void TestCloud::sendShowUpdateBinary(const QByteArray& data) {
    serving_.run([&](Server& server) { server.sendBinary(data); });
}

void TestCloud::closeShowUpdates() {
    serving_.run([](Server& server) { server.closeClients(); });
}

QList<QByteArray> TestCloud::receivedShowUpdates() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->showUpdatesReceived;
}

void TestCloud::setShowUpdatesPings(ShowUpdatesPings pings) {
    {
        QMutexLocker lock(&shared_->mutex);
        shared_->showUpdatesPings = pings;
    }
    // The mutex must be free here: this call waits for the server's thread, and startPings() locks
    // the mutex there.
    serving_.run([](Server& server) { server.startPings(); });
}

qint64 TestCloud::showUpdatesPingsSent() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->pingsSent;
}

qint64 TestCloud::showUpdatesPongsReceived() const {
    QMutexLocker lock(&shared_->mutex);
    // Grows only for clients first flooded in the `floodReadingPongs` mode.
    return shared_->pongsReceived;
}

int TestCloud::showUpdatesConnections() const {
    QMutexLocker lock(&shared_->mutex);
    return shared_->showUpdatesConnections;
}

} // namespace harlune::test
