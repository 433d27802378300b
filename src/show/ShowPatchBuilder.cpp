#include "show/ShowPatchBuilder.h"

#include "core/JsonRead.h"
#include "core/NumberText.h"
#include "core/TextRules.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace harlune::ShowPatchBuilder {

namespace {

using Limits = std::numeric_limits<std::int64_t>;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? Limits::max() : Limits::min();
    }
    return sum;
}

// Last channel of a fixture; saturates for ranges that run past the 64-bit limit.
std::int64_t endChannel(const PatchFixture& fixture) {
    return saturatingAdd(fixture.address, saturatingAdd(fixture.width, -1));
}

std::optional<std::int64_t> integerFromText(const QString& text) {
    QStringView digits(text);
    // NumberText takes a minus sign but no plus sign.
    if (digits.startsWith(QLatin1Char('+'))) {
        digits = digits.mid(1);
        if (digits.startsWith(QLatin1Char('-'))) {
            return std::nullopt;
        }
    }
    return NumberText::parseInt64(digits);
}

// An object counts only when every member is an object.
std::optional<QHash<QString, QJsonObject>> objectMap(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    QHash<QString, QJsonObject> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject()) {
            return std::nullopt;
        }
        map.insert(it.key(), it.value().toObject());
    }
    return map;
}

// The fixtures' indexes sorted stably by universe, then address, then `tie` (on indexes).
template <class Tie>
std::vector<qsizetype> channelOrder(const QList<PatchFixture>& fixtures, Tie tie) {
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

} // namespace

std::optional<std::int64_t> intValue(const QJsonValue& value) {
    if (value.isString()) {
        return integerFromText(value.toString());
    }
    return JsonRead::saturatedInteger(value);
}

std::optional<double> doubleValue(const QJsonValue& value) {
    const std::optional<double> number = JsonRead::asNumber(value);
    if (!number || std::isnan(*number)) {
        return std::nullopt;
    }
    constexpr double largest = std::numeric_limits<double>::max();
    return std::clamp(*number, -largest, largest);
}

QString typeLabel(const QString& fixtureType, const std::optional<QJsonObject>& definition) {
    if (definition) {
        const std::optional<QString> label = JsonRead::stringMember(*definition, u"label");
        if (label && !label->isEmpty()) {
            return *label;
        }
    }
    if (!fixtureType.isEmpty()) {
        return fixtureType;
    }
    return QStringLiteral("—");
}

std::int64_t dmxWidth(const QString& fixtureType, const QJsonObject& row,
                      const std::optional<QJsonObject>& definition) {
    if (fixtureType == QLatin1String(manualDimmerTypeId)) {
        const std::optional<QJsonObject> options = JsonRead::objectMember(row, u"options");
        return atLeastOne(options ? intValue(options->value(QLatin1String("width")))
                                  : std::nullopt);
    }
    return atLeastOne(definition ? intValue(definition->value(QLatin1String("dmx_address_width")))
                                 : std::nullopt);
}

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
        bool overlaps = !firstOfUniverse && furthestEnd >= fixture.address;
        if (i + 1 < order.size()) {
            const PatchFixture& next = fixtures[order[i + 1]];
            overlaps = overlaps || (next.universe == fixture.universe && next.address <= end);
        }
        if (overlaps) {
            ids.insert(fixture.id);
        }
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
    QHash<QString, qsizetype> groupIndex;
    PatchGroup unnamed;
    for (const qsizetype index : order) {
        PatchFixture& fixture = fixtures[index];
        if (!fixture.groupName) {
            unnamed.fixtures.append(std::move(fixture));
            continue;
        }
        auto found = groupIndex.constFind(*fixture.groupName);
        if (found == groupIndex.constEnd()) {
            found = groupIndex.insert(*fixture.groupName, groups.size());
            groups.append(PatchGroup{*fixture.groupName, {}});
        }
        groups[*found].fixtures.append(std::move(fixture));
    }
    if (!unnamed.fixtures.isEmpty()) {
        groups.append(std::move(unnamed));
    }
    return groups;
}

} // namespace

QList<PatchGroup> group(const QList<PatchFixture>& fixtures) {
    return groupOwned(fixtures);
}

std::optional<ShowPatch> build(const QJsonObject& fromShowSnapshot) {
    const QJsonObject& snapshot = fromShowSnapshot;
    const std::optional<QJsonObject> summary = JsonRead::objectMember(snapshot, u"summary");
    if (!summary) {
        return std::nullopt;
    }
    const std::optional<QString> showId = JsonRead::stringMember(*summary, u"id");
    if (!showId) {
        return std::nullopt;
    }

    const QHash<QString, QJsonObject> definitions =
        objectMap(snapshot.value(QLatin1String("fixture_definitions")))
            .value_or(QHash<QString, QJsonObject>());
    const QList<QJsonObject> rows =
        JsonRead::objectListMember(snapshot, u"fixtures").value_or(QList<QJsonObject>());

    // What a fixture type gives every row of that type: a large patch has few types.
    struct TypeFacts {
        std::optional<QJsonObject> definition;
        QString label;
        std::int64_t definitionWidth = 1;
    };
    QHash<QString, TypeFacts> types;
    const auto factsOf = [&](const QString& typeId) -> const TypeFacts& {
        auto known = types.constFind(typeId);
        if (known == types.constEnd()) {
            const auto found = definitions.constFind(typeId);
            TypeFacts facts;
            if (found != definitions.constEnd()) {
                facts.definition = *found;
            }
            facts.label = typeLabel(typeId, facts.definition);
            facts.definitionWidth = dmxWidth(typeId, {}, facts.definition);
            known = types.insert(typeId, std::move(facts));
        }
        return *known;
    };

    QList<PatchFixture> fixtures;
    std::vector<std::pair<double, double>> positions;
    fixtures.reserve(rows.size());
    positions.reserve(static_cast<std::size_t>(rows.size()));
    for (const QJsonObject& row : rows) {
        std::optional<QString> id = JsonRead::stringMember(row, u"id");
        if (!id) {
            continue;
        }
        const QString typeId = JsonRead::stringMember(row, u"fixture_type").value_or(QString());
        const TypeFacts& type = factsOf(typeId);
        QString groupName = TextRules::trimmedWhiteSpaceAndLineBreaks(
            JsonRead::stringMember(row, u"group_name").value_or(QString()));

        PatchFixture fixture;
        fixture.id = std::move(*id);
        fixture.name = TextRules::trimmedWhiteSpaceAndLineBreaks(
            JsonRead::stringMember(row, u"name").value_or(QString()));
        fixture.fixtureType = type.label;
        fixture.universe = atLeastOne(intValue(row.value(QLatin1String("universe"))));
        fixture.address = atLeastOne(intValue(row.value(QLatin1String("address"))));
        // Only the manual dimmer's width depends on the row.
        fixture.width = typeId == QLatin1String(manualDimmerTypeId)
                            ? dmxWidth(typeId, row, type.definition)
                            : type.definitionWidth;
        if (!groupName.isEmpty()) {
            fixture.groupName = std::move(groupName);
        }
        fixture.isDisabled = JsonRead::booleanMember(row, u"is_disabled").value_or(false);
        positions.emplace_back(doubleValue(row.value(QLatin1String("x"))).value_or(0),
                               doubleValue(row.value(QLatin1String("y"))).value_or(0));
        fixtures.append(std::move(fixture));
    }

    const QSet<QString> overlapping = overlappingIds(fixtures);
    for (PatchFixture& fixture : fixtures) {
        fixture.overlaps = overlapping.contains(fixture.id);
    }

    ShowBlueprint blueprint = ShowBlueprint::empty;
    const QList<QJsonObject> sceneObjects =
        JsonRead::objectListMember(snapshot, u"scene_objects").value_or(QList<QJsonObject>());
    for (const QJsonObject& object : sceneObjects) {
        if (JsonRead::stringMember(object, u"kind") == QLatin1String("floor")) {
            blueprint.floorX = doubleValue(object.value(QLatin1String("x"))).value_or(0);
            blueprint.floorY = doubleValue(object.value(QLatin1String("y"))).value_or(0);
            break;
        }
    }
    blueprint.floorWidth = std::max(doubleValue(snapshot.value(QLatin1String("floor_width")))
                                        .value_or(ShowBlueprint::empty.floorWidth),
                                    1.0);
    blueprint.floorDepth = std::max(doubleValue(snapshot.value(QLatin1String("floor_depth")))
                                        .value_or(ShowBlueprint::empty.floorDepth),
                                    1.0);
    blueprint.markers.reserve(fixtures.size());
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        const auto [x, y] = positions[static_cast<std::size_t>(i)];
        blueprint.markers.append({x, y, fixtures[i].groupName});
    }

    ShowPatch patch;
    patch.showId = *showId;
    patch.showName = JsonRead::stringMember(*summary, u"name").value_or(QString());
    patch.revision = intValue(summary->value(QLatin1String("revision"))).value_or(0);
    patch.blueprint = std::move(blueprint);
    patch.groups = groupOwned(std::move(fixtures));
    return patch;
}

} // namespace harlune::ShowPatchBuilder
