#pragma once
// Which kind of input the operator's choice resolved to. Stored and exchanged as its raw text.

#include <QString>
#include <QStringView>

#include <optional>

namespace harlune {

enum class AudioInputSourceKind {
    microphone,
    usb,
};

// "microphone" or "usb".
QString rawValue(AudioInputSourceKind kind);
// The kind whose raw text is exactly `raw`; absent for any other text.
std::optional<AudioInputSourceKind> audioInputSourceKindFromRawValue(QStringView raw);

} // namespace harlune
