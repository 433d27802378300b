#pragma once
// The operator's lighting choice: one mode, or a blend from one mode toward the next. Gives the
// control fields sent to the cloud and the engine, the label the tiles show, the knob position
// on the energy slider, the slider's stops and the choice at a slider position. Pure values and
// functions; any thread.

#include "show/BootstrapViewData.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace harlune {

struct LightingModeSelection {
    QString modeId;
    std::optional<QString> modeTo;
    // 0 is all `modeId`, 1 all `modeTo`; kept as given, never clamped.
    double amount = 0;

    bool operator==(const LightingModeSelection&) const = default;

    // {"mode": modeId, "mode_to": modeTo or null, "mode_lerp": amount}.
    QJsonObject controlFields() const;

    // A blend is named after whichever of its two modes has the higher order index (the next
    // mode on a tie), with that mode's share in whole percent: "25% Party".
    QString label(const QList<LightingModeOption>& in) const;

    // Fractional index of the choice in `in`; absent when `modeId` is not in the list. Only a
    // blend toward the immediately following mode moves the knob off the stop.
    std::optional<double> position(const QList<LightingModeOption>& in) const;

    // The stops of the energy slider: shared or globally parented modes whose core key (or key)
    // is one of "twinkle", "chill", "party", "stroby", in order index then label order.
    static QList<LightingModeOption> energyModes(const QList<LightingModeOption>& in);

    // The choice at a slider position over `in`; a non-finite position counts as 0 and the
    // position is held inside the list. An empty list gives "blackout".
    static LightingModeSelection at(double position, const QList<LightingModeOption>& in);
};

} // namespace harlune
