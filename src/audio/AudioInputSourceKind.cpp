/*
 * Converts the kind to and from its raw text; both functions must spell each text alike, or a
 * stored value reads back as absent.
 */
#include "audio/AudioInputSourceKind.h"

namespace harlune {

QString rawValue(AudioInputSourceKind kind) {
    switch (kind) {
    case AudioInputSourceKind::microphone:
        return QStringLiteral("microphone");
    case AudioInputSourceKind::usb:
        return QStringLiteral("usb");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("microphone");
}

std::optional<AudioInputSourceKind> audioInputSourceKindFromRawValue(QStringView raw) {
    if (raw == u"microphone") {
        return AudioInputSourceKind::microphone;
    }
    if (raw == u"usb") {
        return AudioInputSourceKind::usb;
    }
    return std::nullopt;
}

} // namespace harlune
