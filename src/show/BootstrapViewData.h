#pragma once
// Shows, lighting modes, colour themes and control selections read from the cloud's runtime
// bootstrap and configuration documents. All parsing is lenient, member by member: only bytes
// that are not JSON, or a top level that is not an object, fail.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace harlune {

struct ShowOption {
    QString id;
    QString name;
    bool active = false;
    bool archived = false;

    bool operator==(const ShowOption&) const = default;
};

struct LightingModeOption {
    QString id;
    QString key;
    QString label;
    QString category;
    std::int64_t orderIndex = 0;
    bool shared = false;
    std::optional<QString> globalParentId;
    std::optional<QString> coreKey;

    bool operator==(const LightingModeOption&) const = default;
};

struct ThemePaletteColor {
    double r = 0;
    double g = 0;
    double b = 0;

    bool operator==(const ThemePaletteColor&) const = default;
};

struct ThemeOption {
    QString name;
    QList<ThemePaletteColor> palette;
    QList<QList<ThemePaletteColor>> palettes;
    bool allowsRainbow = false;
    bool alwaysRainbow = false;

    bool operator==(const ThemeOption&) const = default;

    // The theme as the engine script receives it: colours as [r, g, b] arrays.
    QJsonObject enginePayload() const;
};

struct BridgeControlSelections {
    QString modeId;
    QString themeName;
    std::optional<QString> modeTo;
    double modeLerp = 0;

    bool operator==(const BridgeControlSelections&) const = default;
};

} // namespace harlune
