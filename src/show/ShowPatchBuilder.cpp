/*
 * Derives a ShowPatch from a show snapshot: rows become fixtures, channel collisions are marked,
 * the floor gets its markers, and the fixtures are sorted into groups. build() and buildFromJson()
 * differ in how they get the snapshot object and share buildFrom() for the rules. Where
 * ShowPatch::decode() is strict, this code falls back to defaults for odd or missing values and
 * gives up only without a usable summary or show id, or on text that does not parse. Overlaps and
 * markers are worked out in row order, before groupOwned() moves the fixtures away.
 */
#include "show/ShowPatchBuilder.h"

#include "core/JsonRead.h"
#include "core/JsonTree.h"
#include "core/NumberText.h"
#include "core/QtJsonView.h"
#include "core/TextRules.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <vector>

namespace harlune::ShowPatchBuilder {

namespace {

using Limits = std::numeric_limits<std::int64_t>;

// A sum overflows only when both numbers have the same sign, so the sign of b alone tells which
// limit was passed.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? Limits::max() : Limits::min();
    }
    return sum;
}

// Last channel of a fixture; saturates for ranges that run past the 64-bit limit.
std::int64_t endChannel(const PatchFixture& fixture) {
    // The 1 comes off the width before the address is added: address 10 and width 4 give 10 + 3 =
    // 13. Adding the width first would saturate for a one-channel fixture at the largest address,
    // and taking 1 off afterwards would put its end below its start.
    return saturatingAdd(fixture.address, saturatingAdd(fixture.width, -1));
}

std::optional<std::int64_t> integerFromText(const QString& text) {
    QStringView digits(text);
    // NumberText takes a minus sign but no plus sign.
    if (digits.startsWith(QLatin1Char('+'))) {
        digits = digits.mid(1);
        // Only one sign is accepted: with the plus cut off, +-5 would otherwise read as -5. +12
        // reads as 12.
        if (digits.startsWith(QLatin1Char('-'))) {
            return std::nullopt;
        }
    }
    return NumberText::parseInt64(digits);
}

// The fixtures' indexes sorted stably by universe, then address, then `tie` (on indexes).
template <class Tie>
std::vector<qsizetype> channelOrder(const QList<PatchFixture>& fixtures, Tie tie) {
    // Sorts indexes instead of fixtures, so the list stays in row order and tie can use the same
    // index in a side table. Fixtures equal in everything compared keep their row order.
    std::vector<qsizetype> order(static_cast<std::size_t>(fixtures.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const PatchFixture& left = fixtures[a];
        const PatchFixture& right = fixtures[b];
        if (left.universe != right.universe) {
            return left.universe < right.universe;
        }
        if (left.address != right.address) {
            return left.address < right.address;
        }
        return tie(a, b);
    });
    return order;
}

// Universe, address and width: a missing, zero or negative value becomes 1.
std::int64_t atLeastOne(std::optional<std::int64_t> value) {
    return value && *value >= 1 ? *value : 1;
}

// The rules below read a snapshot through JsonTree (from text) or QtJsonView (an object already
// parsed) alike: `Object` is either's object, its values answer the same questions.

template <JsonRead::JsonValue V> std::optional<std::int64_t> intOf(const V& value) {
    // Numbers written as text count too: an address of "12" is 12. Text that is no integer gives
    // nothing, and the default takes over in buildFrom(), 1 for an address and 0 for the revision.
    if (value.isString()) {
        return integerFromText(value.toString());
    }
    return JsonRead::saturatedInteger(value);
}

// Gives a finite number or nothing, since one non-finite number makes ShowPatch::encode() fail for
// the whole patch. NaN has to go before the clamp, which would let it through because its
// comparisons are false; an infinity becomes the largest double of its sign.
template <JsonRead::JsonValue V> std::optional<double> doubleOf(const V& value) {
    const std::optional<double> number = JsonRead::asNumber(value);
    if (!number || std::isnan(*number)) {
        return std::nullopt;
    }
    constexpr double largest = std::numeric_limits<double>::max();
    return std::clamp(*number, -largest, largest);
}

template <class Object> QString labelOf(const QString& fixtureType, const Object* definition) {
    if (definition != nullptr) {
        const std::optional<QString> label = JsonRead::asString(definition->value("label"));
        if (label && !label->isEmpty()) {
            return *label;
        }
    }
    if (!fixtureType.isEmpty()) {
        return fixtureType;
    }
    return QStringLiteral("—");
}

bool isManualDimmer(const QString& fixtureType) {
    return fixtureType == QLatin1String(manualDimmerTypeId);
}

// The manual dimmer's width from the row's "options".
template <class Value> std::int64_t optionsWidth(const Value& options) {
    return atLeastOne(options.isObject() ? intOf(options.toObject().value("width")) : std::nullopt);
}

template <class Object> std::int64_t definitionWidth(const Object* definition) {
    return atLeastOne(definition != nullptr ? intOf(definition->value("dmx_address_width"))
                                            : std::nullopt);
}

// An optional QJsonObject argument as a view, and a pointer to it or to none.
struct OptionalView {
    QtJsonView::Object view;
    bool present = false;

    explicit OptionalView(const std::optional<QJsonObject>& object) {
        if (object) {
            view = QtJsonView::Object(*object);
            present = true;
        }
    }
    // The pointer leads into this object, so it is good only while the OptionalView lives. In
    // typeLabel() and dmxWidth() the temporary outlasts the call that uses it.
    const QtJsonView::Object* get() const { return present ? &view : nullptr; }
};

} // namespace

std::optional<std::int64_t> intValue(const QJsonValue& value) {
    return intOf(value);
}

std::optional<double> doubleValue(const QJsonValue& value) {
    return doubleOf(value);
}

QString typeLabel(const QString& fixtureType, const std::optional<QJsonObject>& definition) {
    return labelOf(fixtureType, OptionalView(definition).get());
}

// The two sources do not back each other up: a manual dimmer ignores its definition, and another
// type ignores the row's options. buildFrom() makes the same choice on its own, so both places
// must change together.
std::int64_t dmxWidth(const QString& fixtureType, const QJsonObject& row,
                      const std::optional<QJsonObject>& definition) {
    return isManualDimmer(fixtureType) ? optionsWidth(QtJsonView::Object(row).value("options"))
                                       : definitionWidth(OptionalView(definition).get());
}

// Marks both sides of a collision. Take A on channels 1 to 10, B on 5 to 6 and C on 8 in one
// universe: A is marked because B starts at 5, B because A reaches 10, and C because the furthest
// end is still 10, though its neighbour B ends at 6.
QSet<QString> overlappingIds(const QList<PatchFixture>& fixtures) {
    const std::vector<qsizetype> order = channelOrder(fixtures, [&](qsizetype a, qsizetype b) {
        return endChannel(fixtures[a]) < endChannel(fixtures[b]);
    });
    // In this order a fixture collides with a later one exactly when the next fixture of its
    // universe starts within its range (addresses only grow), and with an earlier one exactly
    // when the furthest end channel before it reaches its address. One pass finds both, where
    // walking every pair would take quadratic time for a wide fixture that spans the rest.
    QSet<QString> ids;
    std::int64_t furthestEnd = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const PatchFixture& fixture = fixtures[order[i]];
        const bool firstOfUniverse = i == 0 || fixtures[order[i - 1]].universe != fixture.universe;
        const std::int64_t end = endChannel(fixture);
        // Ends are inclusive, hence >= here and <= below: a fixture ending on channel 10 collides
        // with one starting on 10, not with one starting on 11.
        bool overlaps = !firstOfUniverse && furthestEnd >= fixture.address;
        if (i + 1 < order.size()) {
            const PatchFixture& next = fixtures[order[i + 1]];
            overlaps = overlaps || (next.universe == fixture.universe && next.address <= end);
        }
        if (overlaps) {
            // Collected by id, not by row: when rows share an id, a collision of one marks them
            // all in buildFrom().
            ids.insert(fixture.id);
        }
        // Starts over in a new universe, whose channels are separate from those before it.
        furthestEnd = firstOfUniverse ? end : std::max(furthestEnd, end);
    }
    return ids;
}

namespace {

// group() on fixtures it may move from.
QList<PatchGroup> groupOwned(QList<PatchFixture> fixtures) {
    // Names are composed once, not in every comparison of the sort.
    std::vector<QString> composedNames;
    composedNames.reserve(static_cast<std::size_t>(fixtures.size()));
    for (const PatchFixture& fixture : fixtures) {
        composedNames.push_back(TextRules::canonicallyComposed(fixture.name));
    }
    const std::vector<qsizetype> order =
        channelOrder(fixtures, [&composedNames](qsizetype a, qsizetype b) {
            return TextRules::codePointCompare(composedNames[static_cast<std::size_t>(a)],
                                               composedNames[static_cast<std::size_t>(b)]) < 0;
        });
    QList<PatchGroup> groups;
    // Holds positions, not pointers, because appending to groups may move its elements.
    QHash<QString, qsizetype> groupIndex;
    PatchGroup unnamed;
    // Walking in channel order settles both orders at once: fixtures within a group end up sorted,
    // and named groups follow their first fixture. If Back starts at address 1 and Front at 20 of
    // the same universe, Back comes first.
    for (const qsizetype index : order) {
        // Non-const access gives this list its own data if it is still shared, so the caller of
        // group() keeps its fixtures intact.
        PatchFixture& fixture = fixtures[index];
        if (!fixture.groupName) {
            unnamed.fixtures.append(std::move(fixture));
            continue;
        }
        auto found = groupIndex.constFind(*fixture.groupName);
        if (found == groupIndex.constEnd()) {
            // The size before the append is the position the new group will take, so the insert
            // has to come first.
            found = groupIndex.insert(*fixture.groupName, groups.size());
            groups.append(PatchGroup{*fixture.groupName, {}});
        }
        groups[*found].fixtures.append(std::move(fixture));
    }
    // Comes last whatever its channels, and is left out when empty, so a patch without fixtures
    // has no groups.
    if (!unnamed.fixtures.isEmpty()) {
        groups.append(std::move(unnamed));
    }
    return groups;
}

} // namespace

QList<PatchGroup> group(const QList<PatchFixture>& fixtures) {
    return groupOwned(fixtures);
}

namespace {

// The definitions when every member of "fixture_definitions" is an object; none otherwise.
template <class Value> auto definitionsOf(const Value& value) {
    using Object = decltype(value.toObject());
    QHash<QString, Object> definitions;
    const Object object = value.toObject();
    definitions.reserve(object.size());
    for (const auto member : object) {
        // All or nothing: one member that is no object discards every definition. Types then show
        // their id as label and, the manual dimmer aside, take one channel.
        if (!member.value().isObject()) {
            return QHash<QString, Object>();
        }
        definitions.insert(member.key(), member.value().toObject());
    }
    return definitions;
}

// The elements when every one is an object; none otherwise.
template <class Value> auto objectsOrNone(const Value& value) {
    using Array = decltype(value.toArray());
    const Array array = value.toArray();
    // One element that is no object empties the whole list. The patch is still built, without
    // fixtures or with its floor at (0, 0), depending on which list it was.
    for (const Value element : array) {
        if (!element.isObject()) {
            return Array();
        }
    }
    return array;
}

// Unpacked by position in buildFrom(), like the three tables after it, so an entry and its binding
// move together.
constexpr std::array<std::string_view, 6> snapshotKeys{
    "summary", "fixture_definitions", "fixtures", "scene_objects", "floor_width", "floor_depth"};
constexpr std::array<std::string_view, 3> summaryKeys{"id", "name", "revision"};
constexpr std::array<std::string_view, 10> rowKeys{
    "id",      "fixture_type", "name", "group_name", "universe",
    "address", "is_disabled",  "x",    "y",          "options"};
constexpr std::array<std::string_view, 3> sceneObjectKeys{"kind", "x", "y"};

template <class Object> std::optional<ShowPatch> buildFrom(const Object& snapshot) {
    using Value = decltype(snapshot.value(""));
    const auto [summaryValue, definitionsValue, fixturesValue, sceneObjectsValue, floorWidth,
                floorDepth] = snapshot.values(snapshotKeys);
    if (!summaryValue.isObject()) {
        return std::nullopt;
    }
    const auto [idValue, nameValue, revisionValue] = summaryValue.toObject().values(summaryKeys);
    std::optional<QString> showId = JsonRead::asString(idValue);
    if (!showId) {
        return std::nullopt;
    }

    const QHash<QString, Object> definitions = definitionsOf(definitionsValue);
    const auto rows = objectsOrNone(fixturesValue);

    // What a fixture type gives every row of that type: a large patch has few types.
    struct TypeFacts {
        std::optional<Object> definition;
        QString label;
        std::int64_t definitionWidth = 1;
    };
    QHash<QString, TypeFacts> types;
    // Returns a reference into types, which a later insert may invalidate; a row asks once and is
    // done with it before the next row asks.
    const auto factsOf = [&](const QString& typeId) -> const TypeFacts& {
        auto known = types.constFind(typeId);
        if (known == types.constEnd()) {
            const auto found = definitions.constFind(typeId);
            TypeFacts facts;
            if (found != definitions.constEnd()) {
                facts.definition = *found;
            }
            // Points into facts, so label and width are taken before facts is moved into the
            // table.
            const Object* definition = facts.definition ? &*facts.definition : nullptr;
            facts.label = labelOf(typeId, definition);
            facts.definitionWidth = definitionWidth(definition);
            known = types.insert(typeId, std::move(facts));
        }
        return *known;
    };

    QList<PatchFixture> fixtures;
    // Runs in step with fixtures: positions[i] belongs to fixtures[i], and a skipped row adds to
    // neither.
    std::vector<std::pair<double, double>> positions;
    fixtures.reserve(rows.size());
    positions.reserve(static_cast<std::size_t>(rows.size()));
    for (const Value rowValue : rows) {
        const auto [id, fixtureType, name, groupNameValue, universe, address, isDisabled, x, y,
                    options] = rowValue.toObject().values(rowKeys);
        if (!id.isString()) {
            continue;
        }
        const QString typeId = JsonRead::asString(fixtureType).value_or(QString());
        const TypeFacts& type = factsOf(typeId);
        // Trimmed before the test for empty below, so a name of blanks means no group, and " Front
        // " joins "Front".
        QString groupName = TextRules::trimmedWhiteSpaceAndLineBreaks(
            JsonRead::asString(groupNameValue).value_or(QString()));

        PatchFixture fixture;
        fixture.id = id.toString();
        fixture.name =
            TextRules::trimmedWhiteSpaceAndLineBreaks(JsonRead::asString(name).value_or(QString()));
        fixture.fixtureType = type.label;
        fixture.universe = atLeastOne(intOf(universe));
        fixture.address = atLeastOne(intOf(address));
        // Only the manual dimmer's width depends on the row.
        fixture.width = isManualDimmer(typeId) ? optionsWidth(options) : type.definitionWidth;
        if (!groupName.isEmpty()) {
            fixture.groupName = std::move(groupName);
        }
        fixture.isDisabled = JsonRead::asBoolean(isDisabled).value_or(false);
        positions.emplace_back(doubleOf(x).value_or(0), doubleOf(y).value_or(0));
        fixtures.append(std::move(fixture));
    }

    const QSet<QString> overlapping = overlappingIds(fixtures);
    for (PatchFixture& fixture : fixtures) {
        fixture.overlaps = overlapping.contains(fixture.id);
    }

    ShowBlueprint blueprint = ShowBlueprint::empty;
    // The first object of kind floor settles the centre and later ones are ignored.
    for (const Value object : objectsOrNone(sceneObjectsValue)) {
        const auto [kind, x, y] = object.toObject().values(sceneObjectKeys);
        if (kind.isString("floor")) {
            blueprint.floorX = doubleOf(x).value_or(0);
            blueprint.floorY = doubleOf(y).value_or(0);
            break;
        }
    }
    // A missing width gives 12, and 0.5 is raised to 1; the depth works alike with 8.
    blueprint.floorWidth =
        std::max(doubleOf(floorWidth).value_or(ShowBlueprint::empty.floorWidth), 1.0);
    blueprint.floorDepth =
        std::max(doubleOf(floorDepth).value_or(ShowBlueprint::empty.floorDepth), 1.0);
    // Has to come before groupOwned(), which moves the fixtures away while their group names are
    // still needed here.
    blueprint.markers.reserve(fixtures.size());
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        const auto [markerX, markerY] = positions[static_cast<std::size_t>(i)];
        blueprint.markers.append({markerX, markerY, fixtures[i].groupName});
    }

    ShowPatch patch;
    patch.showId = std::move(*showId);
    patch.showName = JsonRead::asString(nameValue).value_or(QString());
    patch.revision = intOf(revisionValue).value_or(0);
    patch.blueprint = std::move(blueprint);
    patch.groups = groupOwned(std::move(fixtures));
    return patch;
}

} // namespace

std::optional<ShowPatch> build(const QJsonObject& fromShowSnapshot) {
    return buildFrom(QtJsonView::Object(fromShowSnapshot));
}

std::optional<ShowPatch> buildFromJson(const QByteArray& snapshotJson) {
    const auto snapshot = JsonTree::parse(snapshotJson);
    if (!snapshot) {
        return std::nullopt;
    }
    return buildFrom(snapshot->root().toObject());
}

} // namespace harlune::ShowPatchBuilder
