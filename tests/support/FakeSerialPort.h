#pragma once
// Serial ports for tests of the Enttec sender: a factory whose ports open or fail by path and
// record what they were asked to do in one shared log.

#include "dmx/SerialPortWriting.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace harlune::test {

struct FakeSerialLog {
    QStringList opened;  // paths whose open succeeded, in order
    QStringList refused; // paths whose open failed, in order
    QStringList closed;  // paths closed, in order (also by release)
    std::vector<std::vector<std::uint8_t>> writes;
    QSet<QString> unopenable;   // paths that fail to open
    bool failNextWrite = false; // the next write fails (a short write or an error)
    int portsMade = 0;
};

class FakeSerialPort final : public SerialPortWriting {
public:
    FakeSerialPort(QString path, std::shared_ptr<FakeSerialLog> log)
        : path_(std::move(path)), log_(std::move(log)) {}
    ~FakeSerialPort() override { close(); }

    bool isOpen() const override { return open_; }

    std::optional<SerialPortError> open() override {
        if (open_) {
            return std::nullopt;
        }
        if (log_->unopenable.contains(path_)) {
            log_->refused.append(path_);
            return SerialPortError::openFailed(path_);
        }
        open_ = true;
        log_->opened.append(path_);
        return std::nullopt;
    }

    std::optional<SerialPortError> write(std::span<const std::uint8_t> bytes) override {
        if (!open_) {
            if (auto failure = open()) {
                return failure;
            }
        }
        if (log_->failNextWrite) {
            log_->failNextWrite = false;
            return SerialPortError::writeFailed(path_);
        }
        log_->writes.emplace_back(bytes.begin(), bytes.end());
        return std::nullopt;
    }

    void close() override {
        if (open_) {
            open_ = false;
            log_->closed.append(path_);
        }
    }

private:
    QString path_;
    std::shared_ptr<FakeSerialLog> log_;
    bool open_ = false;
};

// A port factory over `log`.
inline auto fakeSerialPortFactory(std::shared_ptr<FakeSerialLog> log) {
    return [log](const QString& path) -> std::unique_ptr<SerialPortWriting> {
        log->portsMade += 1;
        return std::make_unique<FakeSerialPort>(path, log);
    };
}

} // namespace harlune::test
