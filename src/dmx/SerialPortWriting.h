#pragma once
// The serial port seam of the Enttec output. `PosixSerialPort` is the production adopter; tests
// give the sender fakes through its port factory.

#include "dmx/SerialPortError.h"

#include <cstdint>
#include <optional>
#include <span>

namespace harlune {

class SerialPortWriting {
public:
    virtual ~SerialPortWriting() = default;

    // The port holds an open descriptor.
    virtual bool isOpen() const = 0;

    // Opens and configures the port; nothing when it is already open. Returns the failure.
    [[nodiscard]] virtual std::optional<SerialPortError> open() = 0;

    // Writes all of `bytes` (opening the port first when it is closed). Returns the failure: a
    // failed open, or a write that did not complete.
    [[nodiscard]] virtual std::optional<SerialPortError>
    write(std::span<const std::uint8_t> bytes) = 0;

    // Closes the port; nothing when it is closed.
    virtual void close() = 0;
};

} // namespace harlune
