#pragma once
// A signal connection that ends when its holder lets it go: replacing or destroying the holder
// disconnects it. Move-only. One thread, the one that made the connection.

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace harlune {

class ScopedConnection final {
public:
    ScopedConnection() = default;
    explicit ScopedConnection(QMetaObject::Connection connection)
        : connection_(std::move(connection)) {}
    ScopedConnection(ScopedConnection&& other) noexcept
        : connection_(std::exchange(other.connection_, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            reset();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { reset(); }

    explicit operator bool() const { return static_cast<bool>(connection_); }

    void reset() {
        if (connection_) {
            QObject::disconnect(connection_);
        }
        connection_ = {};
    }

private:
    QMetaObject::Connection connection_;
};

} // namespace harlune
