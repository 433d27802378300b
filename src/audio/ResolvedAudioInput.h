#pragma once
// The input the operator's choice yields: what to capture and the short label to show.

#include "audio/AudioInputSourceKind.h"

#include <QString>

#include <optional>

namespace harlune {

struct ResolvedAudioInput {
    AudioInputSourceKind kind = AudioInputSourceKind::microphone;
    std::optional<QString> deviceUID; // absent: the system default input
    QString displayName;

    bool operator==(const ResolvedAudioInput&) const = default;
};

} // namespace harlune
