#include "show/ShowPatch.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace harlune {

ShowBlueprint::Bounds ShowBlueprint::bounds() const {
    Bounds result{floorX - floorWidth / 2, floorX + floorWidth / 2, floorY - floorDepth / 2,
                  floorY + floorDepth / 2};
    for (const Marker& marker : markers) {
        result.minX = std::min(result.minX, marker.x);
        result.maxX = std::max(result.maxX, marker.x);
        result.minY = std::min(result.minY, marker.y);
        result.maxY = std::max(result.maxY, marker.y);
    }
    return result;
}

std::int64_t ShowPatch::fixtureCount() const {
    std::int64_t count = 0;
    for (const PatchGroup& group : groups) {
        count += group.fixtures.size();
    }
    return count;
}

std::int64_t ShowPatch::overlapCount() const {
    std::int64_t count = 0;
    for (const PatchGroup& group : groups) {
        count += std::count_if(group.fixtures.begin(), group.fixtures.end(),
                               [](const PatchFixture& fixture) { return fixture.overlaps; });
    }
    return count;
}

// ---- Writing -----------------------------------------------------------------------------

namespace {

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

std::optional<QByteArray> ShowPatch::encode() const {
    QJsonArray markerArray;
    for (const ShowBlueprint::Marker& marker : blueprint.markers) {
        QJsonObject object{{QStringLiteral("x"), marker.x}, {QStringLiteral("y"), marker.y}};
        insertGroupName(object, marker.groupName);
        markerArray.append(object);
    }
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
    const Path* parent = nullptr;
    const char* key = nullptr; // a member; nullptr for an array element
    qsizetype index = 0;

    Path member(const char* name) const { return Path{this, name, 0}; }
    Path element(qsizetype at) const { return Path{this, nullptr, at}; }

    // The top level itself is the one path without a parent; it renders as nothing.
    QString text() const {
        if (parent == nullptr) {
            return QString();
        }
        const QString prefix = parent->text();
        if (key == nullptr) {
            return prefix + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
        }
        return prefix.isEmpty() ? QLatin1String(key)
                                : prefix + QLatin1Char('.') + QLatin1String(key);
    }
};

// Strict member reads for the stored form. The first fault is kept with the path of the member
// that caused it; later reads are then skipped by the callers checking `failed()`.
class StrictReader {
public:
    bool failed() const { return error_.has_value(); }
    ShowPatchDecodeError error() const { return {error_.value_or(QString())}; }

    void fail(const Path& at, const char* problem) {
        if (!error_) {
            error_ = at.text() + QLatin1Char(' ') + QLatin1String(problem);
        }
    }

    QJsonValue required(const QJsonObject& object, const Path& path, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined()) {
            fail(path.member(key), "is missing");
        }
        return value;
    }

    QString string(const QJsonObject& object, const Path& path, const char* key) {
        const QJsonValue value = required(object, path, key);
        if (!value.isUndefined() && !value.isString()) {
            fail(path.member(key), "is not a string");
        }
        return value.toString();
    }

    std::optional<QString> optionalString(const QJsonObject& object, const Path& path,
                                          const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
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

std::variant<ShowPatch, ShowPatchDecodeError> ShowPatch::decode(const QByteArray& bytes) {
    const auto document = JsonRead::parseDocument(bytes);
    if (!document) {
        return ShowPatchDecodeError{QStringLiteral("not JSON: ") + document.error().message};
    }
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
    patch.blueprint = readBlueprint(in, in.object(root, top, "blueprint"), top.member("blueprint"));
    const QJsonArray groups = in.objects(root, top, "groups");
    const Path groupsPath = top.member("groups");
    patch.groups.reserve(groups.size());
    for (qsizetype g = 0; g < groups.size() && !in.failed(); ++g) {
        const QJsonObject group = groups[g].toObject();
        const Path groupPath = groupsPath.element(g);
        PatchGroup read;
        read.name = in.optionalString(group, groupPath, "name");
        const QJsonArray fixtures = in.objects(group, groupPath, "fixtures");
        const Path fixturesPath = groupPath.member("fixtures");
        read.fixtures.reserve(fixtures.size());
        for (qsizetype f = 0; f < fixtures.size() && !in.failed(); ++f) {
            read.fixtures.append(readFixture(in, fixtures[f].toObject(), fixturesPath.element(f)));
        }
        patch.groups.append(std::move(read));
    }
    if (in.failed()) {
        return in.error();
    }
    return patch;
}

} // namespace harlune
