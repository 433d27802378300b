/*
 * Builds the sentence for a serial port failure: the kind picks the wording and the device path
 * ends it.
 */
#include "dmx/SerialPortError.h"

namespace harlune {

QString SerialPortError::description() const {
    switch (kind) {
    case Kind::openFailed:
        return QStringLiteral("Failed to open serial port at ") + path;
    case Kind::writeFailed:
        return QStringLiteral("Failed to write to serial port at ") + path;
    }
    return QStringLiteral("Failed to write to serial port at ") + path;
}

} // namespace harlune
