/*
 * Turns a lighting choice into control fields, a tile label or a fractional slider position, and a
 * slider position back into a choice. `at` and `position` undo each other for positions inside a
 * list whose ids are distinct, so both need the same list in the same order; `energyModes`
 * produces such an ordered list for the slider. Nothing is stored between calls: labels and
 * positions are looked up by id in whatever list the caller passes.
 */
#include "show/LightingModeSelection.h"

#include "core/TextRules.h"

#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cmath>

namespace harlune {

namespace {

// Points into `modes`, so the result lasts only as long as that list stays unchanged. The first
// match wins; null means the id is not listed.
const LightingModeOption* findMode(const QList<LightingModeOption>& modes, const QString& id) {
    const auto found = std::find_if(modes.begin(), modes.end(),
                                    [&](const LightingModeOption& mode) { return mode.id == id; });
    return found == modes.end() ? nullptr : &*found;
}

// Whole percent, halves away from zero; callers pass shares strictly between 0 and 100.
QString percentText(double share) {
    return QString::number(static_cast<long long>(std::round(share * 100.0)));
}

bool isEnergyKey(const QString& key) {
    static const std::array<QString, 4> keys = {QStringLiteral("twinkle"), QStringLiteral("chill"),
                                                QStringLiteral("party"), QStringLiteral("stroby")};
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace

QJsonObject LightingModeSelection::controlFields() const {
    QJsonObject fields;
    fields.insert(QStringLiteral("mode"), modeId);
    // A default QJsonValue is null, so "mode_to" stays in the object even without a second mode.
    fields.insert(QStringLiteral("mode_to"), modeTo ? QJsonValue(*modeTo) : QJsonValue());
    fields.insert(QStringLiteral("mode_lerp"), amount);
    return fields;
}

QString LightingModeSelection::label(const QList<LightingModeOption>& in) const {
    const LightingModeOption* from = findMode(in, modeId);
    const LightingModeOption* to = modeTo ? findMode(in, *modeTo) : nullptr;
    // An unlisted target or an amount of zero falls through to the plain name of the first mode.
    if (to != nullptr && amount > 0) {
        if (amount >= 1) {
            return to->label;
        }
        // An unlisted first mode ranks as order 0 and is shown by its raw id if it wins.
        const std::int64_t fromOrder = from != nullptr ? from->orderIndex : 0;
        // From Party (order 3) toward Chill (order 1) at 0.25, Party ranks higher and keeps 1 -
        // 0.25, giving "75% Party".
        if (to->orderIndex < fromOrder) {
            return percentText(1.0 - amount) + QStringLiteral("% ") +
                   (from != nullptr ? from->label : modeId);
        }
        return percentText(amount) + QStringLiteral("% ") + to->label;
    }
    if (from != nullptr) {
        return from->label;
    }
    // `at` answers "blackout" for an empty list, so that id needs a readable name without a list
    // entry.
    return modeId == QLatin1String("blackout") ? QStringLiteral("Blackout") : modeId;
}

std::optional<double> LightingModeSelection::position(const QList<LightingModeOption>& in) const {
    const auto found = std::find_if(
        in.begin(), in.end(), [&](const LightingModeOption& mode) { return mode.id == modeId; });
    if (found == in.end()) {
        return std::nullopt;
    }
    const auto index = static_cast<double>(found - in.begin());
    const auto next = found + 1;
    // The end check must come before `next` is read. In A, B, C, the choice B toward C at 0.25
    // gives 1.25, while B toward A gives 1.
    if (next != in.end() && modeTo && *modeTo == next->id) {
        return index + amount;
    }
    return index;
}

QList<LightingModeOption> LightingModeSelection::energyModes(const QList<LightingModeOption>& in) {
    QList<LightingModeOption> kept;
    for (const LightingModeOption& mode : in) {
        const bool catalogued = mode.shared || mode.globalParentId.has_value();
        // `key` counts only when there is no core key; a core key outside the four rules the mode
        // out.
        if (catalogued && isEnergyKey(mode.coreKey.value_or(mode.key))) {
            kept.append(mode);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LightingModeOption& a, const LightingModeOption& b) {
                         if (a.orderIndex != b.orderIndex) {
                             return a.orderIndex < b.orderIndex;
                         }
                         return TextRules::canonicalCodePointCompare(a.label, b.label) < 0;
                     });
    return kept;
}

LightingModeSelection LightingModeSelection::at(double position,
                                                const QList<LightingModeOption>& in) {
    if (in.isEmpty()) {
        return {QStringLiteral("blackout"), std::nullopt, 0};
    }
    // This must precede the clamp, which would send positive infinity to the last stop instead of
    // the first.
    if (!std::isfinite(position)) {
        position = 0;
    }
    const auto last = static_cast<double>(in.size() - 1);
    position = std::max(std::min(position, last), 0.0);
    const double whole = std::floor(position);
    const double fraction = position - whole;
    const auto index = static_cast<qsizetype>(whole);
    // A fraction above 0 means the position is below `last`, so `index + 1` exists. With four
    // modes, 1.25 blends entries 1 and 2 at 0.25, while 3.7 is held at 3 and gives entry 3 alone.
    if (fraction > 0) {
        return {in[index].id, in[index + 1].id, fraction};
    }
    return {in[index].id, std::nullopt, 0};
}

} // namespace harlune
