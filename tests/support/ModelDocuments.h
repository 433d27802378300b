#pragma once
// Small cloud documents and records for model tests: show rows and snapshots as the cloud sends
// them, lighting modes and themes as the model holds them.

#include "show/BootstrapViewData.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace harlune::test {

// A lighting mode row of a show snapshot.
inline QJsonObject modeRow(const QString& id, const QString& label, int orderIndex) {
    return {
        {"id", id}, {"key", id}, {"label", label}, {"order_index", orderIndex}, {"show_id", "any"}};
}

// A show snapshot with one fixture, the given modes and revision.
inline QJsonObject showSnapshot(const QString& id, const QJsonArray& modes = {}, int revision = 3) {
    return {{"summary", QJsonObject{{"id", id}, {"name", "Show " + id}, {"revision", revision}}},
            {"fixtures", QJsonArray{QJsonObject{{"id", "fx-" + id},
                                                {"name", "Spot"},
                                                {"fixture_type", "spot"},
                                                {"universe", 1},
                                                {"address", 1}}}},
            {"lighting_modes", modes}};
}

// A row of a bootstrap's show list.
inline QJsonObject showRow(const QString& id, bool active, bool archived = false) {
    return {{"id", id}, {"name", "Show " + id}, {"active", active}, {"archived", archived}};
}

inline QByteArray document(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The show option that `showRow` gives.
inline ShowOption show(const QString& id, bool active) {
    return {id, "Show " + id, active, false};
}

// The lighting mode option that `modeRow` gives.
inline LightingModeOption mode(const QString& id, const QString& label, int orderIndex) {
    return {.id = id,
            .key = id,
            .label = label,
            .category = "show",
            .orderIndex = orderIndex,
            .shared = false};
}

inline ThemeOption theme(const QString& name) {
    const QList<ThemePaletteColor> rgb{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return {name, rgb, {rgb}, false, false};
}

} // namespace harlune::test
