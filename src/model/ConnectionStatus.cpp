/*
 * Converts the two enums to text and back, with `rawValue` as the single source of the names:
 * parsing compares each case's text with the input, and hashing uses the same text. A new case
 * therefore needs its text in `rawValue` and a place in the parser's list, or it cannot be read
 * back.
 */
#include "model/ConnectionStatus.h"

#include <QHash>

namespace harlune {

QString rawValue(ConnectionStatus status) {
    switch (status) {
    case ConnectionStatus::disconnected:
        return QStringLiteral("disconnected");
    case ConnectionStatus::pairing:
        return QStringLiteral("pairing");
    case ConnectionStatus::connected:
        return QStringLiteral("connected");
    case ConnectionStatus::reconnecting:
        return QStringLiteral("reconnecting");
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return {};
}

std::optional<ConnectionStatus> connectionStatusFromRawValue(const QString& raw) {
    for (ConnectionStatus status : {ConnectionStatus::disconnected, ConnectionStatus::pairing,
                                    ConnectionStatus::connected, ConnectionStatus::reconnecting}) {
        // The match is exact: "Connected" gives none.
        if (rawValue(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

size_t qHash(ConnectionStatus status, size_t seed) {
    return qHash(rawValue(status), seed);
}

QString rawValue(HomeControl control) {
    // Everything but `mode` reads as "color", so a third case needs its own branch.
    return control == HomeControl::mode ? QStringLiteral("mode") : QStringLiteral("color");
}

std::optional<HomeControl> homeControlFromRawValue(const QString& raw) {
    for (HomeControl control : {HomeControl::mode, HomeControl::color}) {
        if (rawValue(control) == raw) {
            return control;
        }
    }
    return std::nullopt;
}

size_t qHash(HomeControl control, size_t seed) {
    return qHash(rawValue(control), seed);
}

} // namespace harlune
