#pragma once
// A pseudo-terminal standing in for the USB DMX interface: the port under test opens the slave
// path, the test reads what arrives on the master side, or stops reading, or hangs up. A test
// asserts `isOpen()` (with `error()` as the reason), so a line that cannot be made fails it.

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace harlune::test {

class PseudoTerminal final {
public:
    PseudoTerminal() {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        slavePath_ = QString::fromLocal8Bit(name);
        // The port opens its own descriptor by path; this one only keeps the line alive.
        keeper_ = slave;
        (void)::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal() {
        hangUp();
        if (keeper_ >= 0) {
            ::close(keeper_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isOpen() const { return master_ >= 0; }
    const std::string& error() const { return error_; }
    const QString& slavePath() const { return slavePath_; }

    // Reads exactly `count` bytes, or what arrived before a second passed.
    std::vector<std::uint8_t> read(std::size_t count) {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{master_, POLLIN, 0};
            if (::poll(&readable, 1, 50) != 1) {
                continue;
            }
            std::uint8_t buffer[4096];
            const ssize_t got =
                ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (got > 0) {
                bytes.insert(bytes.end(), buffer, buffer + got);
            }
        }
        return bytes;
    }

    // Throws away whatever is waiting to be read.
    void drain() {
        std::uint8_t buffer[4096];
        while (::read(master_, buffer, sizeof buffer) > 0) {
        }
    }

    // The far side goes away: writes on the slave side fail from now on.
    void hangUp() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    int keeper_ = -1;
    QString slavePath_;
    std::string error_;
};

} // namespace harlune::test
