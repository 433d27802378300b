/*
 * Turns bootstrap and config JSON into shows, modes, themes and control selections, and converts
 * these values to and from a stored form. The extract functions share one top-level check and are
 * lenient: they fail only when the document does not parse or is not an object, while missing
 * sections fall back to defaults and unusable elements are skipped. The stored-form readers are
 * strict and return the first error they meet. The two sides also differ in key spelling and
 * colour layout, so their JSON is not interchangeable.
 */
#include "show/BootstrapViewData.h"

#include "core/TextRules.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace harlune {

namespace {

using JsonRead::arrayMember;
using JsonRead::booleanMember;
using JsonRead::hasMember;
using JsonRead::objectListMember;
using JsonRead::objectMember;
using JsonRead::stringMember;

// The document's top level as an object, or why there is none.
BootstrapViewData::Result<QJsonObject> topLevelObject(const QByteArray& bytes) {
    // Two failures stay apart: a parser error is passed on with its own details, while valid JSON
    // of another kind, such as an array, becomes invalidJSON.
    auto document = JsonRead::parseDocument(bytes);
    if (!document) {
        return unexpected(BootstrapViewDataFailure{document.error()});
    }
    if (const auto* object = std::get_if<QJsonObject>(&*document)) {
        return *object;
    }
    return unexpected(BootstrapViewDataFailure{BootstrapViewDataError::invalidJSON});
}

// A trimmed string member, or nothing when it is missing or trims to empty.
std::optional<QString> trimmedNonEmpty(const QJsonObject& object, QStringView key) {
    // Blank text counts as missing, so that the callers' value_or defaults also replace a label
    // such as "   ".
    const auto text = stringMember(object, key);
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = TextRules::trimmedWhiteSpaceAndLineBreaks(*text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Reads one element of "lighting_modes". The id and key are required but taken as they are,
// without trimming; an archived mode gives nothing, so the caller leaves it out.
std::optional<LightingModeOption> lightingMode(const QJsonObject& element) {
    const auto id = stringMember(element, u"id");
    const auto key = stringMember(element, u"key");
    if (!id || !key) {
        return std::nullopt;
    }
    if (booleanMember(element, u"archived").value_or(false)) {
        return std::nullopt;
    }
    LightingModeOption mode;
    mode.id = *id;
    mode.key = *key;
    // A "show_id" of any value, null included, marks a mode of this show alone.
    mode.shared = booleanMember(element, u"shared").value_or(!hasMember(element, u"show_id"));
    mode.label = trimmedNonEmpty(element, u"label").value_or(*key);
    // The default depends on mode.shared, which must therefore be set first. With only an id, a
    // key and "show_id": null, shared is false and the category is "show"; without "show_id" they
    // are true and "general".
    mode.category = trimmedNonEmpty(element, u"category")
                        .value_or(mode.shared ? QStringLiteral("general") : QStringLiteral("show"));
    // A mode without a usable index gets 0, which sorts after the built-in blackout at -1.
    mode.orderIndex = JsonRead::saturatedInteger(element.value(u"order_index")).value_or(0);
    mode.globalParentId = stringMember(element, u"global_parent_id");
    mode.coreKey = stringMember(element, u"core_key");
    return mode;
}

// Reads one element of "theme_color_examples". Only a missing or empty name rejects it; missing
// palettes leave empty lists and missing flags become false.
std::optional<ThemeOption> theme(const QJsonObject& element) {
    const auto name = stringMember(element, u"name");
    if (!name || name->isEmpty()) {
        return std::nullopt;
    }
    ThemeOption theme;
    theme.name = *name;
    theme.palette =
        BootstrapViewData::paletteColors(arrayMember(element, u"palette").value_or(QJsonArray{}));
    for (const QJsonValue& entry : arrayMember(element, u"palettes").value_or(QJsonArray{})) {
        if (!entry.isArray()) {
            continue;
        }
        QList<ThemePaletteColor> colors = BootstrapViewData::paletteColors(entry.toArray());
        // Counts the colours left after paletteColors has dropped malformed ones. An entry of four
        // with two malformed leaves 2 and is dropped, while one with three good colours stays. The
        // single `palette` above has no such minimum.
        if (colors.size() > 2) {
            theme.palettes.append(std::move(colors));
        }
    }
    theme.allowsRainbow = booleanMember(element, u"allows_rainbow").value_or(false);
    theme.alwaysRainbow = booleanMember(element, u"always_rainbow").value_or(false);
    return theme;
}

// Writes each colour as an [r, g, b] array, the layout that paletteColors reads.
QJsonArray engineColors(const QList<ThemePaletteColor>& colors) {
    QJsonArray array;
    for (const ThemePaletteColor& color : colors) {
        array.append(QJsonArray{color.r, color.g, color.b});
    }
    return array;
}

// Writes each colour as an object with r, g and b members, the layout that decodeStoredColors
// reads. It is not interchangeable with engineColors.
QJsonArray storedColors(const QList<ThemePaletteColor>& colors) {
    QJsonArray array;
    for (const ThemePaletteColor& color : colors) {
        array.append(color.storedForm());
    }
    return array;
}

// One bad colour fails the whole list, whereas paletteColors skips it and goes on.
StoredJson::Decoded<QList<ThemePaletteColor>> decodeStoredColors(const QJsonArray& array) {
    QList<ThemePaletteColor> colors;
    colors.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto color = ThemePaletteColor::fromStoredForm(element);
        if (!color) {
            return unexpected(color.error());
        }
        colors.append(*color);
    }
    return colors;
}

// -0.0 equals 0.0, so both must hash alike.
double hashable(double value) {
    return value == 0 ? 0.0 : value;
}

// The leading 1 or 0 records whether there is text, so an absent value and a present empty string
// feed the hash differently.
size_t hashOptional(const std::optional<QString>& text, size_t seed) {
    return text ? qHashMulti(seed, 1, *text) : qHashMulti(seed, 0);
}

} // namespace

// --- Stored forms ---

QJsonObject ShowOption::storedForm() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("active"), active},
        {QStringLiteral("archived"), archived},
    };
}

// All four members are required, with no defaults as in extractShowList. A key changed here must
// change in storedForm as well, or stored shows no longer decode.
StoredJson::Decoded<ShowOption> ShowOption::fromStoredForm(const QJsonValue& value) {
    auto object = StoredJson::object(value);
    if (!object) {
        return unexpected(object.error());
    }
    auto id = StoredJson::requiredString(*object, u"id");
    if (!id) {
        return unexpected(id.error());
    }
    auto name = StoredJson::requiredString(*object, u"name");
    if (!name) {
        return unexpected(name.error());
    }
    auto active = StoredJson::requiredBoolean(*object, u"active");
    if (!active) {
        return unexpected(active.error());
    }
    auto archived = StoredJson::requiredBoolean(*object, u"archived");
    if (!archived) {
        return unexpected(archived.error());
    }
    // The values are assigned by member order. The two flags are both booleans, so swapping them
    // would compile without complaint.
    return ShowOption{*id, *name, *active, *archived};
}

// Uses camel-case keys such as "orderIndex", unlike the "order_index" that lightingMode reads from
// the bootstrap document.
QJsonObject LightingModeOption::storedForm() const {
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("key"), key},
        {QStringLiteral("label"), label},
        {QStringLiteral("category"), category},
        {QStringLiteral("orderIndex"), qint64(orderIndex)},
        {QStringLiteral("shared"), shared},
    };
    // An absent optional is left out of the object instead of being written as null.
    if (globalParentId) {
        object.insert(QStringLiteral("globalParentId"), *globalParentId);
    }
    if (coreKey) {
        object.insert(QStringLiteral("coreKey"), *coreKey);
    }
    return object;
}

StoredJson::Decoded<LightingModeOption>
LightingModeOption::fromStoredForm(const QJsonValue& value) {
    auto object = StoredJson::object(value);
    if (!object) {
        return unexpected(object.error());
    }
    LightingModeOption mode;
    // Each pair ties a key to the member it fills, so the four required strings share one check.
    // On an error the partly filled mode is discarded.
    for (auto [key, field] :
         {std::pair{u"id", &mode.id}, std::pair{u"key", &mode.key},
          std::pair{u"label", &mode.label}, std::pair{u"category", &mode.category}}) {
        auto text = StoredJson::requiredString(*object, key);
        if (!text) {
            return unexpected(text.error());
        }
        *field = *text;
    }
    auto orderIndex = StoredJson::requiredInteger(*object, u"orderIndex");
    if (!orderIndex) {
        return unexpected(orderIndex.error());
    }
    mode.orderIndex = *orderIndex;
    auto shared = StoredJson::requiredBoolean(*object, u"shared");
    if (!shared) {
        return unexpected(shared.error());
    }
    mode.shared = *shared;
    // The result has two layers: the outer one carries a decoding error, the inner optional tells
    // whether the text is there. The test below therefore catches errors only, and absence passes
    // through as an empty optional.
    auto globalParentId = StoredJson::optionalString(*object, u"globalParentId");
    if (!globalParentId) {
        return unexpected(globalParentId.error());
    }
    mode.globalParentId = *globalParentId;
    auto coreKey = StoredJson::optionalString(*object, u"coreKey");
    if (!coreKey) {
        return unexpected(coreKey.error());
    }
    mode.coreKey = *coreKey;
    return mode;
}

QJsonObject ThemePaletteColor::storedForm() const {
    return QJsonObject{
        {QStringLiteral("r"), r}, {QStringLiteral("g"), g}, {QStringLiteral("b"), b}};
}

StoredJson::Decoded<ThemePaletteColor> ThemePaletteColor::fromStoredForm(const QJsonValue& value) {
    auto object = StoredJson::object(value);
    if (!object) {
        return unexpected(object.error());
    }
    ThemePaletteColor color;
    // The components need only be numbers; no range is checked and nothing is scaled.
    for (auto [key, field] :
         {std::pair{u"r", &color.r}, std::pair{u"g", &color.g}, std::pair{u"b", &color.b}}) {
        auto number = StoredJson::requiredNumber(*object, key);
        if (!number) {
            return unexpected(number.error());
        }
        *field = *number;
    }
    return color;
}

// Produces the key names and colour arrays that the theme reader above accepts from the config
// document, in contrast to storedForm.
QJsonObject ThemeOption::enginePayload() const {
    QJsonArray allPalettes;
    for (const auto& colors : palettes) {
        allPalettes.append(engineColors(colors));
    }
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("palette"), engineColors(palette)},
        {QStringLiteral("palettes"), allPalettes},
        {QStringLiteral("allows_rainbow"), allowsRainbow},
        {QStringLiteral("always_rainbow"), alwaysRainbow},
    };
}

// Differs from enginePayload in its camel-case flag keys and in writing colours as objects.
// fromStoredForm depends on both.
QJsonObject ThemeOption::storedForm() const {
    QJsonArray allPalettes;
    for (const auto& colors : palettes) {
        allPalettes.append(storedColors(colors));
    }
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("palette"), storedColors(palette)},
        {QStringLiteral("palettes"), allPalettes},
        {QStringLiteral("allowsRainbow"), allowsRainbow},
        {QStringLiteral("alwaysRainbow"), alwaysRainbow},
    };
}

// Decodes the members in turn and stops at the first error, so a theme is returned only when every
// palette and flag decoded.
StoredJson::Decoded<ThemeOption> ThemeOption::fromStoredForm(const QJsonValue& value) {
    auto object = StoredJson::object(value);
    if (!object) {
        return unexpected(object.error());
    }
    ThemeOption theme;
    auto name = StoredJson::requiredString(*object, u"name");
    if (!name) {
        return unexpected(name.error());
    }
    theme.name = *name;
    auto palette = StoredJson::requiredArray(*object, u"palette");
    if (!palette) {
        return unexpected(palette.error());
    }
    auto colors = decodeStoredColors(*palette);
    if (!colors) {
        return unexpected(colors.error());
    }
    theme.palette = *colors;
    auto palettes = StoredJson::requiredArray(*object, u"palettes");
    if (!palettes) {
        return unexpected(palettes.error());
    }
    // Every entry must itself be an array, and a wrong one is reported under the key "palettes".
    // The minimum of three colours that the config reader applies is not repeated, so a shorter
    // stored palette is kept.
    for (const QJsonValue& entry : *palettes) {
        if (!entry.isArray()) {
            return unexpected(StoredJson::DecodingError{
                StoredJson::DecodingError::Problem::wrongKind, QStringLiteral("palettes")});
        }
        auto entryColors = decodeStoredColors(entry.toArray());
        if (!entryColors) {
            return unexpected(entryColors.error());
        }
        theme.palettes.append(*entryColors);
    }
    auto allowsRainbow = StoredJson::requiredBoolean(*object, u"allowsRainbow");
    if (!allowsRainbow) {
        return unexpected(allowsRainbow.error());
    }
    theme.allowsRainbow = *allowsRainbow;
    auto alwaysRainbow = StoredJson::requiredBoolean(*object, u"alwaysRainbow");
    if (!alwaysRainbow) {
        return unexpected(alwaysRainbow.error());
    }
    theme.alwaysRainbow = *alwaysRainbow;
    return theme;
}

// --- Hashes ---

size_t qHash(const ShowOption& show, size_t seed) {
    // Equal values must hash equal, so a field that equality ignores must not be added to this or
    // the following hashes.
    return qHashMulti(seed, show.id, show.name, show.active, show.archived);
}

size_t qHash(const LightingModeOption& mode, size_t seed) {
    seed = qHashMulti(seed, mode.id, mode.key, mode.label, mode.category, qint64(mode.orderIndex),
                      mode.shared);
    // Each result becomes the seed of the next step, so both optional members affect the final
    // hash.
    seed = hashOptional(mode.globalParentId, seed);
    return hashOptional(mode.coreKey, seed);
}

size_t qHash(const ThemePaletteColor& color, size_t seed) {
    return qHashMulti(seed, hashable(color.r), hashable(color.g), hashable(color.b));
}

size_t qHash(const ThemeOption& theme, size_t seed) {
    // Qt hashes a list through its elements, so the palettes go through the colour hash above,
    // including its handling of negative zero.
    return qHashMulti(seed, theme.name, theme.palette, theme.palettes, theme.allowsRainbow,
                      theme.alwaysRainbow);
}

// --- Errors ---

QString description(BootstrapViewDataError error) {
    // Without a default case, a compiler that checks switches can point out an enumerator that has
    // no text. The empty string after it covers values outside the enumeration.
    switch (error) {
    case BootstrapViewDataError::invalidJSON:
        return QStringLiteral("Runtime bootstrap payload was not a JSON object");
    }
    return {};
}

QString description(const BootstrapViewDataFailure& failure) {
    if (const auto* syntax = std::get_if<JsonRead::SyntaxError>(&failure)) {
        return syntax->message;
    }
    // Whatever is not a syntax error is taken to be a BootstrapViewDataError. std::get throws for
    // any other alternative, so a new one needs its own branch before this.
    return description(std::get<BootstrapViewDataError>(failure));
}

// --- Parsing ---

namespace BootstrapViewData {

// Builds the mode that extractLightingModes puts into every list. Its id is also the fallback mode
// in extractControlSelections, so the two strings must stay the same. The index -1 places it
// before modes at the default 0, though not before a mode with a lower index.
LightingModeOption blackoutOption() {
    LightingModeOption blackout;
    blackout.id = QStringLiteral("blackout");
    blackout.key = QStringLiteral("blackout");
    blackout.label = QStringLiteral("Blackout");
    blackout.category = QStringLiteral("utility");
    blackout.orderIndex = -1;
    blackout.shared = true;
    return blackout;
}

// Keeps the document's order. Elements without an id or name are skipped and archived shows are
// left out, so `archived` is false in every returned show.
Result<QList<ShowOption>> extractShowList(const QByteArray& fromBootstrapJSON) {
    auto top = topLevelObject(fromBootstrapJSON);
    if (!top) {
        return unexpected(top.error());
    }
    QList<ShowOption> shows;
    for (const QJsonObject& element :
         objectListMember(*top, u"shows").value_or(QList<QJsonObject>{})) {
        const auto id = stringMember(element, u"id");
        const auto name = stringMember(element, u"name");
        if (!id || !name) {
            continue;
        }
        ShowOption show{*id, *name, booleanMember(element, u"active").value_or(false),
                        booleanMember(element, u"archived").value_or(false)};
        if (!show.archived) {
            shows.append(std::move(show));
        }
    }
    return shows;
}

// Needs no name, so a show that extractShowList skips for lacking one can still have a revision
// here.
Result<ShowRevisions> extractShowRevisions(const QByteArray& fromBootstrapJSON) {
    auto top = topLevelObject(fromBootstrapJSON);
    if (!top) {
        return unexpected(top.error());
    }
    ShowRevisions revisions;
    for (const QJsonObject& element :
         objectListMember(*top, u"shows").value_or(QList<QJsonObject>{})) {
        const auto id = stringMember(element, u"id");
        if (!id || booleanMember(element, u"archived").value_or(false)) {
            continue;
        }
        const auto revision = JsonRead::truncatedInteger(element.value(u"revision"));
        // An unusable revision leaves the show out instead of recording 0, so callers can tell
        // unknown from a real number.
        if (!revision) {
            continue;
        }
        revisions.insert(*id, *revision);
    }
    return revisions;
}

Result<QList<LightingModeOption>> extractLightingModes(const QByteArray& fromBootstrapJSON) {
    auto top = topLevelObject(fromBootstrapJSON);
    if (!top) {
        return unexpected(top.error());
    }
    const QJsonObject activeShow = objectMember(*top, u"active_show").value_or(QJsonObject{});
    // The list starts with blackout, so a document without an active show or without modes still
    // yields one choice.
    QList<LightingModeOption> modes{blackoutOption()};
    for (const QJsonObject& element :
         objectListMember(activeShow, u"lighting_modes").value_or(QList<QJsonObject>{})) {
        if (auto mode = lightingMode(element)) {
            modes.append(std::move(*mode));
        }
    }
    const TextRules::LocalizedCaseInsensitiveOrder labelOrder;
    // Sorts by index, then by label where indexes are equal. Blackout -1, Wash 1, Amber 2 and beam
    // 1 come out as Blackout, beam, Wash, Amber. The stable sort keeps document order when both
    // are equal, and blackout, inserted first, then stays ahead.
    std::stable_sort(modes.begin(), modes.end(),
                     [&labelOrder](const LightingModeOption& a, const LightingModeOption& b) {
                         if (a.orderIndex != b.orderIndex) {
                             return a.orderIndex < b.orderIndex;
                         }
                         return labelOrder(a.label, b.label);
                     });
    return modes;
}

// A missing "control_state" is read as an empty object, so each selection takes its fallback.
// "mode" and "theme_name" are trimmed and fall back when blank, while "mode_to" is passed on
// untrimmed and has no default.
Result<BridgeControlSelections> extractControlSelections(const QByteArray& fromBootstrapJSON) {
    auto top = topLevelObject(fromBootstrapJSON);
    if (!top) {
        return unexpected(top.error());
    }
    const QJsonObject state = objectMember(*top, u"control_state").value_or(QJsonObject{});
    BridgeControlSelections selections;
    selections.modeId = trimmedNonEmpty(state, u"mode").value_or(QStringLiteral("blackout"));
    selections.themeName = trimmedNonEmpty(state, u"theme_name").value_or(QStringLiteral("Rave"));
    selections.modeTo = stringMember(state, u"mode_to");
    selections.modeLerp = unitAmount(state.value(u"mode_lerp"));
    return selections;
}

// Reads the config document, not the bootstrap one. Themes keep their order there, and a document
// without examples gives an empty list, not a failure.
Result<QList<ThemeOption>> extractThemeOptions(const QByteArray& fromConfigJSON) {
    auto top = topLevelObject(fromConfigJSON);
    if (!top) {
        return unexpected(top.error());
    }
    QList<ThemeOption> themes;
    for (const QJsonObject& element :
         objectListMember(*top, u"theme_color_examples").value_or(QList<QJsonObject>{})) {
        if (auto parsed = theme(element)) {
            themes.append(std::move(*parsed));
        }
    }
    return themes;
}

// Skips malformed colours one by one: [1, 2] is too short and [1, "x", 3] has a component that is
// no number. Components after the third are ignored, so [9, 0, 5, 1] gives 9, 0, 5. Values are
// neither clamped nor scaled.
QList<ThemePaletteColor> paletteColors(const QJsonArray& from) {
    QList<ThemePaletteColor> colors;
    for (const QJsonValue& element : from) {
        if (!element.isArray()) {
            continue;
        }
        const QJsonArray components = element.toArray();
        if (components.size() < 3) {
            continue;
        }
        const auto r = jsonDouble(components.at(0));
        const auto g = jsonDouble(components.at(1));
        const auto b = jsonDouble(components.at(2));
        if (r && g && b) {
            colors.append(ThemePaletteColor{*r, *g, *b});
        }
    }
    return colors;
}

std::optional<double> jsonDouble(const QJsonValue& value) {
    return JsonRead::asNumber(value);
}

double unitAmount(const QJsonValue& value) {
    const auto amount = jsonDouble(value);
    // Must come before the clamp, because std::clamp lets NaN through. Infinity gives 0 here, not
    // 1. Finite amounts are limited, so 1.4 becomes 1, -0.2 becomes 0 and 0.25 stays.
    if (!amount || !std::isfinite(*amount)) {
        return 0;
    }
    return std::clamp(*amount, 0.0, 1.0);
}

} // namespace BootstrapViewData

// --- Show list ---

namespace ShowList {

// Works on a copy and rewrites every flag, so the show active before is cleared in the same pass.
// An id that matches no show leaves none active.
QList<ShowOption> markingActive(const QString& showId, const QList<ShowOption>& in) {
    QList<ShowOption> marked = in;
    for (ShowOption& show : marked) {
        show.active = show.id == showId;
    }
    return marked;
}

} // namespace ShowList

} // namespace harlune
