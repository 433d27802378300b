#pragma once
// Shows, lighting modes, colour themes and control selections read from the cloud's runtime
// bootstrap and configuration documents. All parsing is lenient, member by member: only bytes
// that are not JSON, or a top level that is not an object, fail.
//
// Every operation here is a pure function of its arguments; the application model calls them on
// its main thread. Each parsing operation parses the bytes it is given by itself.

#include "core/Expected.h"
#include "core/JsonRead.h"
#include "core/StoredJson.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace harlune {

// One show of the show list. Identity: id.
struct ShowOption {
    QString id;
    QString name;
    bool active = false;
    bool archived = false;

    bool operator==(const ShowOption&) const = default;

    // Stored form: {"id", "name", "active", "archived"}, every member required.
    QJsonObject storedForm() const;
    [[nodiscard]] static StoredJson::Decoded<ShowOption> fromStoredForm(const QJsonValue& value);
};

// One lighting mode of the active show. Identity: id. Control selections name modes by id;
// coreKey, where present, stands in for key when modes are matched by key.
struct LightingModeOption {
    QString id;
    QString key;
    QString label;
    QString category;
    std::int64_t orderIndex = 0;
    bool shared = false;
    std::optional<QString> globalParentId{};
    std::optional<QString> coreKey{};

    bool operator==(const LightingModeOption&) const = default;

    // Stored form: {"id", "key", "label", "category", "orderIndex", "shared"} required;
    // "globalParentId" and "coreKey" written only when present, and read as absent when missing
    // or null.
    QJsonObject storedForm() const;
    [[nodiscard]] static StoredJson::Decoded<LightingModeOption>
    fromStoredForm(const QJsonValue& value);
};

// One colour, kept exactly as the source gave it (nominally 0 to 1; never clamped or scaled).
struct ThemePaletteColor {
    double r = 0;
    double g = 0;
    double b = 0;

    bool operator==(const ThemePaletteColor&) const = default;

    // Stored form: the object {"r", "g", "b"}, not the [r, g, b] array the cloud and the engine
    // exchange.
    QJsonObject storedForm() const;
    [[nodiscard]] static StoredJson::Decoded<ThemePaletteColor>
    fromStoredForm(const QJsonValue& value);
};

// One colour theme. Identity: name (never empty). Each of `palettes` holds at least three colours.
struct ThemeOption {
    QString name;
    QList<ThemePaletteColor> palette;
    QList<QList<ThemePaletteColor>> palettes;
    bool allowsRainbow = false;
    bool alwaysRainbow = false;

    bool operator==(const ThemeOption&) const = default;

    // The theme as the engine script receives it: {"name", "palette", "palettes",
    // "allows_rainbow", "always_rainbow"}, colours as [r, g, b] arrays.
    QJsonObject enginePayload() const;

    // Stored form: {"name", "palette", "palettes", "allowsRainbow", "alwaysRainbow"}, colours as
    // stored colour objects; every member required.
    QJsonObject storedForm() const;
    [[nodiscard]] static StoredJson::Decoded<ThemeOption> fromStoredForm(const QJsonValue& value);
};

// The control state the bootstrap names. No stored form.
struct BridgeControlSelections {
    QString modeId;    // never empty
    QString themeName; // never empty
    std::optional<QString> modeTo{};
    double modeLerp = 0; // 0 to 1

    bool operator==(const BridgeControlSelections&) const = default;
};

// Hashes consistent with the equalities above.
size_t qHash(const ShowOption& show, size_t seed = 0);
size_t qHash(const LightingModeOption& mode, size_t seed = 0);
size_t qHash(const ThemePaletteColor& color, size_t seed = 0);
size_t qHash(const ThemeOption& theme, size_t seed = 0);

enum class BootstrapViewDataError {
    invalidJSON, // the top level is an array
};

// "Runtime bootstrap payload was not a JSON object" (for the configuration document as well).
QString description(BootstrapViewDataError error);

// Why a parsing operation failed: the JSON reader's own error for bytes that are not JSON (or a
// bare scalar top level), passed on unchanged, or invalidJSON for an array top level.
using BootstrapViewDataFailure = std::variant<JsonRead::SyntaxError, BootstrapViewDataError>;

QString description(const BootstrapViewDataFailure& failure);

// Show id → revision.
using ShowRevisions = QHash<QString, std::int64_t>;

namespace BootstrapViewData {

template <class T> using Result = Expected<T, BootstrapViewDataFailure>;

// The built-in option that every mode list starts from: id and key "blackout", label
// "Blackout", category "utility", order index -1, shared.
LightingModeOption blackoutOption();

// The shows of "shows", archived ones left out, in document order.
[[nodiscard]] Result<QList<ShowOption>> extractShowList(const QByteArray& fromBootstrapJSON);

// Each non-archived show's revision (its integer part). A later show with the same id wins.
// A revision whose integer part lies outside 64 bits gives no entry, like one that is no number.
[[nodiscard]] Result<ShowRevisions> extractShowRevisions(const QByteArray& fromBootstrapJSON);

// The Blackout option and the active show's modes, stably sorted by order index, then by label
// in the current locale's case-insensitive order. An order index whose integer part lies outside
// 64 bits is clamped to the nearest end, so the mode stays and sorts last (or first).
[[nodiscard]] Result<QList<LightingModeOption>>
extractLightingModes(const QByteArray& fromBootstrapJSON);

// The selections of "control_state"; defaults "blackout", "Rave", no next mode, 0.
[[nodiscard]] Result<BridgeControlSelections>
extractControlSelections(const QByteArray& fromBootstrapJSON);

// The themes of the configuration's "theme_color_examples", in document order.
[[nodiscard]] Result<QList<ThemeOption>> extractThemeOptions(const QByteArray& fromConfigJSON);

// Colours in the cloud's array form: each element that is an array of at least three numbers
// (booleans read as 1 and 0) gives one colour from its first three; other elements are skipped.
QList<ThemePaletteColor> paletteColors(const QJsonArray& from);

// A number member as a double; true and false read as 1 and 0. Undefined stands for nothing.
std::optional<double> jsonDouble(const QJsonValue& value);

// A number member clamped to 0 to 1; a value that is not finite, or no number, gives 0.
double unitAmount(const QJsonValue& value);

} // namespace BootstrapViewData

namespace ShowList {

// The list in the same order, each show active exactly when its id equals `showId`.
QList<ShowOption> markingActive(const QString& showId, const QList<ShowOption>& in);

} // namespace ShowList

} // namespace harlune
