#include "dmx/PosixSerialPort.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace harlune {

namespace {

// Raw 8-bit line at 57600 baud: no input or output processing, no echo, no signals, no flow
// control of either kind, modem lines ignored. A device that refuses these settings is still
// used as it is; a write failure will tell.
void configureLine(int fd) {
    termios attributes{};
    (void)::tcgetattr(fd, &attributes);
    ::cfmakeraw(&attributes);
    attributes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    attributes.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    attributes.c_cflag |= CLOCAL | CREAD;
    (void)::cfsetispeed(&attributes, B57600);
    (void)::cfsetospeed(&attributes, B57600);
    (void)::tcsetattr(fd, TCSANOW, &attributes);
}

} // namespace

PosixSerialPort::~PosixSerialPort() {
    close();
}

std::optional<SerialPortError> PosixSerialPort::open() {
    if (isOpen()) {
        return std::nullopt;
    }
    const QByteArray nativePath = QFile::encodeName(path_);
    const int fd = ::open(nativePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return SerialPortError::openFailed(path_);
    }
    configureLine(fd);
    fileDescriptor_ = fd;
    return std::nullopt;
}

std::optional<SerialPortError> PosixSerialPort::write(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) {
        if (std::optional<SerialPortError> failure = open()) {
            return failure;
        }
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + writeBudget;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result =
            ::write(fileDescriptor_, bytes.data() + written, bytes.size() - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                return SerialPortError::writeFailed(path_);
            }
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
            const timespec timeout{static_cast<time_t>(nanoseconds.count() / 1'000'000'000),
                                   static_cast<long>(nanoseconds.count() % 1'000'000'000)};
            pollfd waitFor{fileDescriptor_, POLLOUT, 0};
            (void)::ppoll(&waitFor, 1, &timeout, nullptr);
            continue;
        }
        // An error other than a full line, or a write that took nothing.
        return SerialPortError::writeFailed(path_);
    }
    return std::nullopt;
}

void PosixSerialPort::close() {
    if (fileDescriptor_ >= 0) {
        ::close(fileDescriptor_);
        fileDescriptor_ = -1;
    }
}

} // namespace harlune
