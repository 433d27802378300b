#pragma once
// What the drop-diagnostics panel shows about the engine script's drop detector.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace harlune {

// One detected drop. Stored and exchanged as a JSON object with the keys "emittedAt",
// "proposalAt" and "source".
struct DropDetectedEvent {
    double emittedAt = 0;
    double proposalAt = 0;
    QString source;

    bool operator==(const DropDetectedEvent&) const = default;

    QJsonObject toJson() const;
    // All three keys are required, the times as numbers and the source as a string.
    static std::optional<DropDetectedEvent> fromJson(const QJsonObject& object);
};

struct DropDiagnostics {
    // "drop", "armed", "listening" or "Not loaded".
    QString status;
    QString architecture;
    double sampleRate = 0;
    double audioSeconds = 0;
    double processingSeconds = 0;
    double delaySeconds = 0;
    double maxDelaySeconds = 0;
    double backlogSeconds = 0;
    std::int64_t discardedBlocks = 0;
    std::int64_t eventCount = 0;
    // Drop times, newest first ("12.3s").
    QStringList recentEvents;
    QList<DropDetectedEvent> events;
    std::optional<QString> error;

    bool operator==(const DropDiagnostics&) const = default;
};

} // namespace harlune
