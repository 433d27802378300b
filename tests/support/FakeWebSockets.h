#pragma once
// Websocket connections for model tests: the factory records each connection the model makes,
// and the test plays the server through the record: complete the handshake, send text or binary
// messages, break the connection. Once the model closed or dropped a connection, nothing more
// reaches it. Main thread only.

#include "model/WebSocketConnection.h"

#include <memory>
#include <optional>
#include <vector>

namespace harlune::test {

class FakeWebSocket final {
public:
    // What the model did.
    std::optional<QUrl> url;    // set by open
    bool closedByModel = false; // close() or destruction
    std::optional<int> closeCode;

    // Still open for the test to drive: opened by the model, not closed, not failed.
    bool isLive() const { return url.has_value() && !closedByModel && !failed_; }

    // Plays the server; false (and nothing happens) when the connection is not live.
    bool accept() { return isLive() && run(handlers_.opened); }
    bool sendText(const QString& message) {
        return isLive() && run(handlers_.textMessage, message);
    }
    bool sendBinary(const QByteArray& message) {
        return isLive() && run(handlers_.binaryMessage, message);
    }
    bool
    fail(const QString& description = QStringLiteral("The remote host closed the connection")) {
        if (!isLive()) {
            return false;
        }
        failed_ = true;
        const auto failed = std::exchange(handlers_, {}).failed;
        if (failed) {
            failed(description);
        }
        return true;
    }

private:
    friend class FakeWebSocketFactory;

    template <typename Handler, typename... Arguments>
    static bool run(const Handler& handler, const Arguments&... arguments) {
        if (handler) {
            const Handler job = handler;
            job(arguments...);
        }
        return true;
    }

    WebSocketConnection::Handlers handlers_;
    bool failed_ = false;
};

class FakeWebSocketFactory final : public WebSocketFactory {
public:
    [[nodiscard]] std::unique_ptr<WebSocketConnection> makeConnection() override {
        auto socket = std::make_shared<FakeWebSocket>();
        sockets.push_back(socket);
        return std::make_unique<Connection>(socket);
    }

    // Every connection the model made, oldest first.
    std::vector<std::shared_ptr<FakeWebSocket>> sockets;

    // The newest connection that is still live.
    std::shared_ptr<FakeWebSocket> live() const {
        for (auto it = sockets.rbegin(); it != sockets.rend(); ++it) {
            if ((*it)->isLive()) {
                return *it;
            }
        }
        return nullptr;
    }

private:
    class Connection final : public WebSocketConnection {
    public:
        explicit Connection(std::shared_ptr<FakeWebSocket> socket) : socket_(std::move(socket)) {}
        ~Connection() override {
            if (socket_->url && !socket_->closedByModel) {
                socket_->closedByModel = true;
                socket_->handlers_ = {};
            }
        }
        void open(const QUrl& url, Handlers handlers) override {
            socket_->url = url;
            socket_->handlers_ = std::move(handlers);
        }
        void close(int closeCode) override {
            if (socket_->closedByModel) {
                return;
            }
            socket_->closedByModel = true;
            socket_->closeCode = closeCode;
            socket_->handlers_ = {};
        }

    private:
        std::shared_ptr<FakeWebSocket> socket_;
    };
};

} // namespace harlune::test
