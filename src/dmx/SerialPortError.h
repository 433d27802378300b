#pragma once
// Why a serial port could not be opened or written, with the sentence the user sees.

#include <QString>

namespace harlune {

struct SerialPortError {
    enum class Kind { openFailed, writeFailed };

    Kind kind = Kind::openFailed;
    QString path;

    static SerialPortError openFailed(QString path) { return {Kind::openFailed, std::move(path)}; }
    static SerialPortError writeFailed(QString path) {
        return {Kind::writeFailed, std::move(path)};
    }

    // "Failed to open serial port at <path>" or "Failed to write to serial port at <path>".
    QString description() const;

    bool operator==(const SerialPortError&) const = default;
};

} // namespace harlune
