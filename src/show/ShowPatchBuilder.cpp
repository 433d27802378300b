#include "show/ShowPatchBuilder.h"

#include "core/JsonRead.h"
#include "core/NumberText.h"
#include "core/TextRules.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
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

// Universe, address and width: a missing, zero or negative value becomes 1.
std::int64_t atLeastOne(std::optional<std::int64_t> value) {
    return value && *value >= 1 ? *value : 1;
}

struct BuiltFixture {
    PatchFixture fixture;
    float x = 0;
    float y = 0;
};

} // namespace

std::optional<std::int64_t> intValue(const QJsonValue& value) {
    if (value.isString()) {
        return integerFromText(value.toString());
    }
    return JsonRead::saturatedInteger(value);
}

std::optional<float> doubleValue(const QJsonValue& value) {
    const std::optional<double> number = JsonRead::asNumber(value);
    if (!number) {
        return std::nullopt;
    }
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(*number, -largest, largest));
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
        return endChannel(left) < endChannel(right);
    });
    QSet<QString> ids;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const PatchFixture& first = fixtures[order[i]];
        const std::int64_t end = endChannel(first);
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const PatchFixture& other = fixtures[order[j]];
            if (other.universe != first.universe || other.address > end) {
                break;
            }
            ids.insert(first.id);
            ids.insert(other.id);
        }
    }
    return ids;
}

QList<PatchGroup> group(const QList<PatchFixture>& fixtures) {
    QList<PatchFixture> sorted = fixtures;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PatchFixture& a, const PatchFixture& b) {
                         if (a.universe != b.universe) {
                             return a.universe < b.universe;
                         }
                         if (a.address != b.address) {
                             return a.address < b.address;
                         }
                         return TextRules::canonicalCodePointCompare(a.name, b.name) < 0;
                     });
    QList<PatchGroup> groups;
    QHash<QString, qsizetype> groupIndex;
    PatchGroup unnamed;
    for (const PatchFixture& fixture : sorted) {
        if (!fixture.groupName) {
            unnamed.fixtures.append(fixture);
            continue;
        }
        auto found = groupIndex.constFind(*fixture.groupName);
        if (found == groupIndex.constEnd()) {
            found = groupIndex.insert(*fixture.groupName, groups.size());
            groups.append(PatchGroup{*fixture.groupName, {}});
        }
        groups[*found].fixtures.append(fixture);
    }
    if (!unnamed.fixtures.isEmpty()) {
        groups.append(unnamed);
    }
    return groups;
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

    QList<BuiltFixture> built;
    for (const QJsonObject& row : rows) {
        const std::optional<QString> id = JsonRead::stringMember(row, u"id");
        if (!id) {
            continue;
        }
        const QString typeId = JsonRead::stringMember(row, u"fixture_type").value_or(QString());
        const auto found = definitions.constFind(typeId);
        const std::optional<QJsonObject> definition =
            found == definitions.constEnd() ? std::nullopt : std::optional<QJsonObject>(*found);
        const QString groupName = TextRules::trimmedWhiteSpaceAndLineBreaks(
            JsonRead::stringMember(row, u"group_name").value_or(QString()));

        BuiltFixture entry;
        PatchFixture& fixture = entry.fixture;
        fixture.id = *id;
        fixture.name = TextRules::trimmedWhiteSpaceAndLineBreaks(
            JsonRead::stringMember(row, u"name").value_or(QString()));
        fixture.fixtureType = typeLabel(typeId, definition);
        fixture.universe = atLeastOne(intValue(row.value(QLatin1String("universe"))));
        fixture.address = atLeastOne(intValue(row.value(QLatin1String("address"))));
        fixture.width = dmxWidth(typeId, row, definition);
        fixture.groupName = groupName.isEmpty() ? std::nullopt : std::optional<QString>(groupName);
        fixture.isDisabled = JsonRead::booleanMember(row, u"is_disabled").value_or(false);
        entry.x = doubleValue(row.value(QLatin1String("x"))).value_or(0);
        entry.y = doubleValue(row.value(QLatin1String("y"))).value_or(0);
        built.append(entry);
    }

    QList<PatchFixture> fixtures;
    fixtures.reserve(built.size());
    for (const BuiltFixture& entry : built) {
        fixtures.append(entry.fixture);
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
                                    1.0f);
    blueprint.floorDepth = std::max(doubleValue(snapshot.value(QLatin1String("floor_depth")))
                                        .value_or(ShowBlueprint::empty.floorDepth),
                                    1.0f);
    for (const BuiltFixture& entry : built) {
        blueprint.markers.append({entry.x, entry.y, entry.fixture.groupName});
    }

    ShowPatch patch;
    patch.showId = *showId;
    patch.showName = JsonRead::stringMember(*summary, u"name").value_or(QString());
    patch.revision = intValue(summary->value(QLatin1String("revision"))).value_or(0);
    patch.blueprint = blueprint;
    patch.groups = group(fixtures);
    return patch;
}

} // namespace harlune::ShowPatchBuilder
