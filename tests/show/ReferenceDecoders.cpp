// The show decoders as they were before they read through JsonTree and wrote their own JSON
// text: the oracle that the equivalence tests hold the new ones to.
#include "show/ReferenceDecoders.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/NumberText.h"
#include "core/TextRules.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace harlune::reference {

namespace patchfile {
// ---- Writing -----------------------------------------------------------------------------

namespace {

// An absent name leaves the key out instead of writing null. The reader takes a missing member as
// no name, so the value survives the round trip.
void insertGroupName(QJsonObject& object, const std::optional<QString>& groupName) {
    if (groupName) {
        object.insert(QStringLiteral("groupName"), *groupName);
    }
}

QJsonObject fixtureObject(const PatchFixture& fixture) {
    QJsonObject object{
        {QStringLiteral("id"), fixture.id},
        {QStringLiteral("name"), fixture.name},
        {QStringLiteral("fixtureType"), fixture.fixtureType},
        {QStringLiteral("universe"), static_cast<qint64>(fixture.universe)},
        {QStringLiteral("address"), static_cast<qint64>(fixture.address)},
        {QStringLiteral("width"), static_cast<qint64>(fixture.width)},
        {QStringLiteral("isDisabled"), fixture.isDisabled},
        {QStringLiteral("overlaps"), fixture.overlaps},
    };
    insertGroupName(object, fixture.groupName);
    return object;
}

} // namespace

std::optional<QByteArray> encode(const ShowPatch& patch) {
    // The binding has to name each member of ShowPatch in order, so adding one to the struct stops
    // this from compiling until the encoder is looked at.
    const auto& [showId, showName, revision, blueprint, groups] = patch;
    QJsonArray markerArray;
    for (const ShowBlueprint::Marker& marker : blueprint.markers) {
        QJsonObject object{{QStringLiteral("x"), marker.x}, {QStringLiteral("y"), marker.y}};
        insertGroupName(object, marker.groupName);
        markerArray.append(object);
    }
    // The order of these entries has no effect on the text, because QJsonObject keeps its keys
    // sorted.
    const QJsonObject blueprintObject{
        {QStringLiteral("floorX"), blueprint.floorX},
        {QStringLiteral("floorY"), blueprint.floorY},
        {QStringLiteral("floorWidth"), blueprint.floorWidth},
        {QStringLiteral("floorDepth"), blueprint.floorDepth},
        {QStringLiteral("markers"), markerArray},
    };
    QJsonArray groupArray;
    for (const PatchGroup& group : groups) {
        QJsonArray fixtureArray;
        for (const PatchFixture& fixture : group.fixtures) {
            fixtureArray.append(fixtureObject(fixture));
        }
        // The fixtures array is written even when it is empty, since the reader requires it. Only
        // the group's name is optional.
        QJsonObject object{{QStringLiteral("fixtures"), fixtureArray}};
        if (group.name) {
            object.insert(QStringLiteral("name"), *group.name);
        }
        groupArray.append(object);
    }
    const QJsonObject root{
        {QStringLiteral("showId"), showId},
        {QStringLiteral("showName"), showName},
        {QStringLiteral("revision"), static_cast<qint64>(revision)},
        {QStringLiteral("blueprint"), blueprintObject},
        {QStringLiteral("groups"), groupArray},
    };
    // The floor's numbers are the only ones that can be non-finite.
    auto text = JsonWrite::compact(root);
    // No text means the object could not be written, for instance with a NaN in the floor, and the
    // caller gets no bytes rather than a damaged file.
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

// ---- Reading -----------------------------------------------------------------------------

namespace {

// Where a value sits in the file: a member of its parent, or an element of its parent array.
// Rendered to text only for the message of a fault, so reading a large patch builds no text.
struct Path {
    // Points to a Path owned by the caller, so a parent must stay alive while its children are in
    // use. The readers below keep each parent in a named variable, and temporaries are used only
    // as arguments of a single call.
    const Path* parent = nullptr;
    // The pointer is stored without a copy, which suits the string literals that the readers pass.
    const char* key = nullptr; // a member; nullptr for an array element
    qsizetype index = 0;

    Path member(const char* name) const { return Path{this, name, 0}; }
    Path element(qsizetype at) const { return Path{this, nullptr, at}; }

    // The top level itself is the one path without a parent; it renders as nothing.
    QString text() const {
        // Builds the text from the top down by recursion. The chain groups, element 0, fixtures,
        // element 2, universe gives "groups[0].fixtures[2].universe".
        if (parent == nullptr) {
            return QString();
        }
        const QString prefix = parent->text();
        if (key == nullptr) {
            return prefix + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
        }
        // The first member has an empty prefix and therefore gets no leading dot.
        return prefix.isEmpty() ? QLatin1String(key)
                                : prefix + QLatin1Char('.') + QLatin1String(key);
    }
};

// Strict member reads for the stored form. The first fault is kept with the path of the member
// that caused it; later reads are then skipped by the callers checking `failed()`.
class StrictReader {
public:
    bool failed() const { return error_.has_value(); }
    // The text is empty when no fault was noted, so callers ask failed() first.
    ShowPatchDecodeError error() const { return {error_.value_or(QString())}; }

    void fail(const Path& at, const char* problem) {
        // Later faults are dropped. After a wrong parent the reads below it fail as well, and
        // their messages would hide the cause.
        if (!error_) {
            error_ = at.text() + QLatin1Char(' ') + QLatin1String(problem);
        }
    }

    QJsonValue required(const QJsonObject& object, const Path& path, const char* key) {
        // QJsonObject returns an undefined value for a missing key but a null value for a stored
        // null. Null therefore passes here and is refused by the type check of the caller.
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined()) {
            fail(path.member(key), "is missing");
        }
        return value;
    }

    QString string(const QJsonObject& object, const Path& path, const char* key) {
        const QJsonValue value = required(object, path, key);
        // A missing member has been noted by required() already, so only a value of the wrong type
        // is reported here.
        if (!value.isUndefined() && !value.isString()) {
            fail(path.member(key), "is not a string");
        }
        // After a fault this is an empty string, so the caller can keep filling its struct without
        // a branch and the result is thrown away at the end.
        return value.toString();
    }

    std::optional<QString> optionalString(const QJsonObject& object, const Path& path,
                                          const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        // Missing and null both mean no value and are no fault. Any other type that is not a
        // string is one.
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (!value.isString()) {
            fail(path.member(key), "is not a string");
            return std::nullopt;
        }
        return value.toString();
    }

    bool boolean(const QJsonObject& object, const Path& path, const char* key) {
        const QJsonValue value = required(object, path, key);
        if (!value.isUndefined() && !value.isBool()) {
            fail(path.member(key), "is not a boolean");
        }
        return value.toBool();
    }

    // A required number; undefined (after noting the fault) when it is missing or no number.
    QJsonValue numberValue(const QJsonObject& object, const Path& path, const char* key) {
        const QJsonValue value = required(object, path, key);
        if (!value.isUndefined() && !value.isDouble()) {
            fail(path.member(key), "is not a number");
            return QJsonValue(QJsonValue::Undefined);
        }
        return value;
    }

    std::int64_t integer(const QJsonObject& object, const Path& path, const char* key) {
        const QJsonValue value = numberValue(object, path, key);
        if (value.isUndefined()) {
            return 0;
        }
        // A number that exactInteger cannot give back is a fault. Nothing is rounded or clamped
        // here, in contrast to intValue in the builder below, which reads looser input.
        if (const auto whole = JsonRead::exactInteger(value)) {
            return *whole;
        }
        fail(path.member(key), "is not a 64-bit integer");
        return 0;
    }

    // JSON text holds only finite numbers, and the reader refuses the ones beyond the double
    // range, so every number read is finite.
    double number(const QJsonObject& object, const Path& path, const char* key) {
        const QJsonValue value = numberValue(object, path, key);
        return value.isUndefined() ? 0 : value.toDouble();
    }

    QJsonObject object(const QJsonObject& parent, const Path& path, const char* key) {
        const QJsonValue value = required(parent, path, key);
        if (!value.isUndefined() && !value.isObject()) {
            fail(path.member(key), "is not an object");
        }
        // Gives an empty object after a fault. The members read from it are then missing as well,
        // but the fault noted first is the one that stays.
        return value.toObject();
    }

    // The elements of an array of objects; none after a fault.
    QJsonArray objects(const QJsonObject& parent, const Path& path, const char* key) {
        const QJsonValue value = required(parent, path, key);
        if (value.isUndefined()) {
            return {};
        }
        if (!value.isArray()) {
            fail(path.member(key), "is not an array");
            return {};
        }
        QJsonArray array = value.toArray();
        const Path arrayPath = path.member(key);
        // Elements are checked up front, so callers can turn each one into an object without
        // asking again. One wrong element discards the whole array.
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array[i].isObject()) {
                fail(arrayPath.element(i), "is not an object");
                return {};
            }
        }
        return array;
    }

private:
    std::optional<QString> error_;
};

// Reads on after a fault, since each read then yields a harmless default. The order of the reads
// decides which fault is reported: if both the id and the width are bad, the message names the id.
PatchFixture readFixture(StrictReader& in, const QJsonObject& object, const Path& path) {
    PatchFixture fixture;
    fixture.id = in.string(object, path, "id");
    fixture.name = in.string(object, path, "name");
    fixture.fixtureType = in.string(object, path, "fixtureType");
    fixture.universe = in.integer(object, path, "universe");
    fixture.address = in.integer(object, path, "address");
    fixture.width = in.integer(object, path, "width");
    fixture.groupName = in.optionalString(object, path, "groupName");
    fixture.isDisabled = in.boolean(object, path, "isDisabled");
    fixture.overlaps = in.boolean(object, path, "overlaps");
    return fixture;
}

ShowBlueprint readBlueprint(StrictReader& in, const QJsonObject& object, const Path& path) {
    ShowBlueprint blueprint;
    blueprint.floorX = in.number(object, path, "floorX");
    blueprint.floorY = in.number(object, path, "floorY");
    blueprint.floorWidth = in.number(object, path, "floorWidth");
    blueprint.floorDepth = in.number(object, path, "floorDepth");
    const QJsonArray markers = in.objects(object, path, "markers");
    const Path markersPath = path.member("markers");
    blueprint.markers.reserve(markers.size());
    // Stops at the first fault so that a damaged file with many markers is not read to its end.
    // After a fault in the floor numbers the loop does not start at all.
    for (qsizetype i = 0; i < markers.size() && !in.failed(); ++i) {
        const QJsonObject marker = markers[i].toObject();
        const Path markerPath = markersPath.element(i);
        ShowBlueprint::Marker read;
        read.x = in.number(marker, markerPath, "x");
        read.y = in.number(marker, markerPath, "y");
        read.groupName = in.optionalString(marker, markerPath, "groupName");
        blueprint.markers.append(std::move(read));
    }
    return blueprint;
}

} // namespace

std::variant<ShowPatch, ShowPatchDecodeError> decode(const QByteArray& bytes) {
    const auto document = JsonRead::parseDocument(bytes);
    if (!document) {
        // The parser's own message is passed on after a fixed prefix. Faults found later carry the
        // path of the member instead.
        return ShowPatchDecodeError{QStringLiteral("not JSON: ") + document.error().message};
    }
    // Parsing also accepts an array at the top, which is valid JSON but no patch.
    const auto* topLevel = std::get_if<QJsonObject>(&*document);
    if (!topLevel) {
        return ShowPatchDecodeError{QStringLiteral("the top level is not an object")};
    }
    const QJsonObject& root = *topLevel;
    StrictReader in;
    const Path top;
    ShowPatch patch;
    patch.showId = in.string(root, top, "showId");
    patch.showName = in.string(root, top, "showName");
    patch.revision = in.integer(root, top, "revision");
    // The object and its path are temporaries that live until this statement ends, which covers
    // the whole call that uses them.
    patch.blueprint = readBlueprint(in, in.object(root, top, "blueprint"), top.member("blueprint"));
    const QJsonArray groups = in.objects(root, top, "groups");
    const Path groupsPath = top.member("groups");
    patch.groups.reserve(groups.size());
    // The failure check also ends this loop when a fixture inside the previous group was faulty.
    for (qsizetype g = 0; g < groups.size() && !in.failed(); ++g) {
        const QJsonObject group = groups[g].toObject();
        const Path groupPath = groupsPath.element(g);
        PatchGroup read;
        read.name = in.optionalString(group, groupPath, "name");
        const QJsonArray fixtures = in.objects(group, groupPath, "fixtures");
        const Path fixturesPath = groupPath.member("fixtures");
        read.fixtures.reserve(fixtures.size());
        for (qsizetype f = 0; f < fixtures.size() && !in.failed(); ++f) {
            // The element path is a temporary, but its parent is a named variable of the enclosing
            // loop, so the chain stays valid for the call.
            read.fixtures.append(readFixture(in, fixtures[f].toObject(), fixturesPath.element(f)));
        }
        patch.groups.append(std::move(read));
    }
    // The one place where faults turn into the result. Up to here the patch may hold default
    // values from failed reads, and it must not be returned in that state.
    if (in.failed()) {
        return in.error();
    }
    return patch;
}

} // namespace patchfile

std::optional<QByteArray> encode(const ShowPatch& patch) {
    return patchfile::encode(patch);
}

std::variant<ShowPatch, ShowPatchDecodeError> decode(const QByteArray& bytes) {
    return patchfile::decode(bytes);
}

namespace ShowPatchBuilder {

using harlune::ShowPatchBuilder::manualDimmerTypeId;

namespace {

std::optional<std::int64_t> integerFromText(const QString& text) {
    QStringView digits(text);
    // NumberText takes a minus sign but no plus sign.
    if (digits.startsWith(QLatin1Char('+'))) {
        digits = digits.mid(1);
        // Without this check "+-5" would lose its plus sign and be read as -5. "+5" gives 5.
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
        // A single bad member voids the map, not just its own entry. The builder then falls back
        // to an empty map, and every fixture type is treated as one without a definition.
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

} // namespace

std::optional<std::int64_t> intValue(const QJsonValue& value) {
    // Text is parsed strictly and may give nothing, while other values go through
    // saturatedInteger.
    if (value.isString()) {
        return integerFromText(value.toString());
    }
    return JsonRead::saturatedInteger(value);
}

std::optional<double> doubleValue(const QJsonValue& value) {
    const std::optional<double> number = JsonRead::asNumber(value);
    // NaN has to be caught before the clamp, because it compares false with both bounds and would
    // come out unchanged.
    if (!number || std::isnan(*number)) {
        return std::nullopt;
    }
    constexpr double largest = std::numeric_limits<double>::max();
    // An infinite value becomes the largest finite double of the same sign, so what leaves here is
    // finite and can be written as JSON.
    return std::clamp(*number, -largest, largest);
}

// Tries three sources in turn: the definition's label if it is not empty, then the type id itself,
// and a dash when both are empty, so the label is never blank.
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
    // The manual dimmer takes its width from the options of its own row, and the other types take
    // it from their definition. Either way a missing or non-positive width gives 1.
    if (fixtureType == QLatin1String(manualDimmerTypeId)) {
        const std::optional<QJsonObject> options = JsonRead::objectMember(row, u"options");
        return atLeastOne(options ? intValue(options->value(QLatin1String("width")))
                                  : std::nullopt);
    }
    return atLeastOne(definition ? intValue(definition->value(QLatin1String("dmx_address_width")))
                                 : std::nullopt);
}

// Overlaps and grouping did not change: the builder's own serve here.
using harlune::ShowPatchBuilder::group;
using harlune::ShowPatchBuilder::overlappingIds;

// Only a summary object with a string id is required. The other parts have defaults: no rows give
// a patch without fixtures, no floor object gives the empty blueprint's position, and a missing
// revision gives 0.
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

    // Missing or malformed definitions do not stop the build. Labels then fall back to the type
    // ids and widths to 1.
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
    // Works out label and width once per type and answers later rows from the hash. The returned
    // reference points into the hash, so it holds only until the next call, which may insert and
    // move the entries. The loop below calls this once per row and is done with the result before
    // the next row.
    const auto factsOf = [&](const QString& typeId) -> const TypeFacts& {
        auto known = types.constFind(typeId);
        if (known == types.constEnd()) {
            const auto found = definitions.constFind(typeId);
            TypeFacts facts;
            if (found != definitions.constEnd()) {
                facts.definition = *found;
            }
            facts.label = typeLabel(typeId, facts.definition);
            // The empty row gives the manual dimmer a width of 1 here. That value is not used,
            // because the loop computes the dimmer's width from the real row.
            facts.definitionWidth = dmxWidth(typeId, {}, facts.definition);
            known = types.insert(typeId, std::move(facts));
        }
        return *known;
    };

    QList<PatchFixture> fixtures;
    // Runs in parallel with the fixtures: both lists grow by one for each row that is kept, so the
    // same index later joins a position with its fixture's group.
    std::vector<std::pair<double, double>> positions;
    fixtures.reserve(rows.size());
    positions.reserve(static_cast<std::size_t>(rows.size()));
    for (const QJsonObject& row : rows) {
        std::optional<QString> id = JsonRead::stringMember(row, u"id");
        // Has to come before anything is appended, or the two lists would drift apart.
        if (!id) {
            continue;
        }
        const QString typeId = JsonRead::stringMember(row, u"fixture_type").value_or(QString());
        const TypeFacts& type = factsOf(typeId);
        // Trimmed before the test for emptiness further down, so a name made only of blanks counts
        // as no group.
        QString groupName = TextRules::trimmedWhiteSpaceAndLineBreaks(
            JsonRead::stringMember(row, u"group_name").value_or(QString()));

        PatchFixture fixture;
        fixture.id = std::move(*id);
        fixture.name = TextRules::trimmedWhiteSpaceAndLineBreaks(
            JsonRead::stringMember(row, u"name").value_or(QString()));
        fixture.fixtureType = type.label;
        // Accepts numbers and text alike: 3 and "3" both give 3, while 0, -2 or "abc" give 1.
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
        // A missing or unusable coordinate becomes 0, so the fixture still gets a marker.
        positions.emplace_back(doubleValue(row.value(QLatin1String("x"))).value_or(0),
                               doubleValue(row.value(QLatin1String("y"))).value_or(0));
        fixtures.append(std::move(fixture));
    }

    // Needs the finished list, since whether a fixture overlaps depends on the others. The result
    // is a set of ids, so fixtures that share an id are flagged together.
    const QSet<QString> overlapping = overlappingIds(fixtures);
    for (PatchFixture& fixture : fixtures) {
        fixture.overlaps = overlapping.contains(fixture.id);
    }

    ShowBlueprint blueprint = ShowBlueprint::empty;
    const QList<QJsonObject> sceneObjects =
        JsonRead::objectListMember(snapshot, u"scene_objects").value_or(QList<QJsonObject>());
    for (const QJsonObject& object : sceneObjects) {
        // The first floor in the list wins and the search ends there. An object without a kind
        // compares unequal and is passed over.
        if (JsonRead::stringMember(object, u"kind") == QLatin1String("floor")) {
            blueprint.floorX = doubleValue(object.value(QLatin1String("x"))).value_or(0);
            blueprint.floorY = doubleValue(object.value(QLatin1String("y"))).value_or(0);
            break;
        }
    }
    // The default applies when the member is missing or unreadable, and the lower bound after
    // that: 0.25 or -5 becomes 1. A floor without any extent is thus ruled out.
    blueprint.floorWidth = std::max(doubleValue(snapshot.value(QLatin1String("floor_width")))
                                        .value_or(ShowBlueprint::empty.floorWidth),
                                    1.0);
    blueprint.floorDepth = std::max(doubleValue(snapshot.value(QLatin1String("floor_depth")))
                                        .value_or(ShowBlueprint::empty.floorDepth),
                                    1.0);
    blueprint.markers.reserve(fixtures.size());
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        // Safe to index because both lists were filled in step. The marker repeats the fixture's
        // group name, which is absent for a fixture without a group.
        const auto [x, y] = positions[static_cast<std::size_t>(i)];
        blueprint.markers.append({x, y, fixtures[i].groupName});
    }

    ShowPatch patch;
    patch.showId = *showId;
    patch.showName = JsonRead::stringMember(*summary, u"name").value_or(QString());
    patch.revision = intValue(summary->value(QLatin1String("revision"))).value_or(0);
    patch.blueprint = std::move(blueprint);
    // Comes after the overlap flags are set, because the groups are made from the fixtures as they
    // are at this moment.
    patch.groups = group(fixtures);
    return patch;
}

} // namespace ShowPatchBuilder

namespace interpretation {

namespace {

// Merging rows did not change: the decoder's own serves here.
QList<InterpretationRow> combineOwnedRows(QList<InterpretationRow> rows) {
    return InterpretationTree::combineRowsByFixtures(rows);
}

// The payload's reading rules: a member counts only when it has exactly the stated JSON type,
// and an array only when every element has the stated type.

QString stringOr(const QJsonObject& object, QStringView key, const QString& fallback) {
    // A member of another type counts as missing, so a number under this key gives the fallback
    // and is not turned into text.
    return JsonRead::stringMember(object, key).value_or(fallback);
}

bool hasKind(const QJsonObject& object, const char* kind) {
    // An object without a string kind yields no value, which never equals the wanted kind.
    return JsonRead::stringMember(object, u"kind") == QLatin1String(kind);
}

QList<QJsonObject> objectsOrNone(const QJsonObject& object, QStringView key) {
    return JsonRead::objectListMember(object, key).value_or(QList<QJsonObject>());
}

QStringList stringsOrNone(const QJsonObject& object, QStringView key) {
    QStringList strings;
    for (const QJsonValue& element : JsonRead::arrayMember(object, key).value_or(QJsonArray())) {
        if (!element.isString()) {
            // One wrong element empties the list, including the strings gathered so far: ["a", 3,
            // "b"] gives nothing, not "a" and "b".
            return {};
        }
        strings.append(element.toString());
    }
    return strings;
}

std::optional<InterpretationRow> rowFrom(const QJsonObject& interpreter) {
    if (!hasKind(interpreter, "interpreter")) {
        return std::nullopt;
    }
    InterpretationRow row;
    // Each interpreter starts as a row with exactly one part. Rows are combined afterwards, when
    // the group is built.
    row.parts.append({stringOr(interpreter, u"label", QStringLiteral("(unnamed)")),
                      stringOr(interpreter, u"category", QStringLiteral("Animation"))});
    row.fixtureLabel = stringOr(interpreter, u"fixture_label", QString());
    // Missing or malformed fixtures leave the list empty but do not drop the row.
    row.fixtureIds = stringsOrNone(interpreter, u"fixtures");
    return row;
}

std::optional<InterpretationGroup> groupFrom(const QJsonObject& child) {
    if (!hasKind(child, "group")) {
        return std::nullopt;
    }
    QList<InterpretationRow> rows;
    for (const QJsonObject& interpreter : objectsOrNone(child, u"children")) {
        // Children of another kind are passed over, so an unknown entry does not cost the group
        // its other rows.
        if (std::optional<InterpretationRow> row = rowFrom(interpreter)) {
            rows.append(std::move(*row));
        }
    }
    // A group without a single usable row is still returned, with an empty list.
    return InterpretationGroup{stringOr(child, u"label", QStringLiteral("ungrouped")),
                               combineOwnedRows(std::move(rows))};
}

} // namespace

std::optional<InterpretationTree> decodeInterpretation(const QByteArray& payload) {
    const auto document = JsonRead::parseDocument(payload);
    // Points into the parsed document, which stays alive until the function returns. The pointer
    // is null both when parsing failed and when the top level is an array.
    const QJsonObject* root = document ? std::get_if<QJsonObject>(&*document) : nullptr;
    if (!root) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> tree = JsonRead::objectMember(*root, u"tree");
    // The tree is the one required member. Without a mode the id is empty, and without children
    // the result has no groups, but both still count as decoded.
    if (!tree) {
        return std::nullopt;
    }
    InterpretationTree result;
    result.modeId = stringOr(*root, u"mode", QString());
    for (const QJsonObject& child : objectsOrNone(*tree, u"children")) {
        // Only children of the kind "group" are taken, in the order of the payload. An interpreter
        // placed directly below the tree is left out.
        if (std::optional<InterpretationGroup> group = groupFrom(child)) {
            result.groups.append(std::move(*group));
        }
    }
    return result;
}

} // namespace interpretation

std::optional<InterpretationTree> decodeInterpretation(const QByteArray& payload) {
    return interpretation::decodeInterpretation(payload);
}

} // namespace harlune::reference
