#pragma once
// A serial device node as a raw 57600-baud line for a USB DMX interface. The descriptor is
// non-blocking with hardware and software flow control off, so a device that stops taking data
// can never stall the caller: a write that cannot finish within `writeBudget` fails instead.
// Releasing the port closes its descriptor. Main thread only. The terminal headers stay in
// PosixSerialPort.cpp.

#include "dmx/SerialPortWriting.h"

#include <QString>

#include <chrono>

namespace harlune {

class PosixSerialPort final : public SerialPortWriting {
public:
    // The longest a write may wait for the line to take its bytes.
    static constexpr std::chrono::milliseconds writeBudget{5};

    // Closed at creation.
    explicit PosixSerialPort(QString path) : path_(std::move(path)) {}
    ~PosixSerialPort() override;

    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    const QString& path() const { return path_; }
    int fileDescriptor() const { return fileDescriptor_; }

    bool isOpen() const override { return fileDescriptor_ >= 0; }
    [[nodiscard]] std::optional<SerialPortError> open() override;
    [[nodiscard]] std::optional<SerialPortError>
    write(std::span<const std::uint8_t> bytes) override;
    void close() override;

private:
    const QString path_;
    int fileDescriptor_ = -1;
};

} // namespace harlune
