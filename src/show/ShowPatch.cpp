#include "show/ShowPatch.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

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

// The float as the double of its shortest decimal text, so the file reads "0.1" rather than
// "0.10000000149011612" and still reads back to the same float.
double storedFloat(float value) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    double shortest = 0;
    const auto read = std::from_chars(text.data(), written.ptr, shortest);
    if (written.ec == std::errc{} && read.ec == std::errc{} &&
        static_cast<float>(shortest) == value) {
        return shortest;
    }
    return static_cast<double>(value);
}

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
        QJsonObject object{{QStringLiteral("x"), storedFloat(marker.x)},
                           {QStringLiteral("y"), storedFloat(marker.y)}};
        insertGroupName(object, marker.groupName);
        markerArray.append(object);
    }
    const QJsonObject blueprintObject{
        {QStringLiteral("floorX"), storedFloat(blueprint.floorX)},
        {QStringLiteral("floorY"), storedFloat(blueprint.floorY)},
        {QStringLiteral("floorWidth"), storedFloat(blueprint.floorWidth)},
        {QStringLiteral("floorDepth"), storedFloat(blueprint.floorDepth)},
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

// Strict member reads for the stored form. The first fault is kept with the path of the member
// that caused it; later reads are then skipped by the callers checking `failed()`.
class StrictReader {
public:
    bool failed() const { return error_.has_value(); }
    ShowPatchDecodeError error() const { return {error_.value_or(QString())}; }

    void fail(const QString& path, const char* problem) {
        if (!error_) {
            error_ = path + QLatin1Char(' ') + QLatin1String(problem);
        }
    }

    QJsonValue required(const QJsonObject& object, const QString& path, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined()) {
            fail(member(path, key), "is missing");
        }
        return value;
    }

    QString string(const QJsonObject& object, const QString& path, const char* key) {
        const QJsonValue value = required(object, path, key);
        if (!value.isUndefined() && !value.isString()) {
            fail(member(path, key), "is not a string");
        }
        return value.toString();
    }

    std::optional<QString> optionalString(const QJsonObject& object, const QString& path,
                                          const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (!value.isString()) {
            fail(member(path, key), "is not a string");
            return std::nullopt;
        }
        return value.toString();
    }

    bool boolean(const QJsonObject& object, const QString& path, const char* key) {
        const QJsonValue value = required(object, path, key);
        if (!value.isUndefined() && !value.isBool()) {
            fail(member(path, key), "is not a boolean");
        }
        return value.toBool();
    }

    // A required number; undefined (after noting the fault) when it is missing or no number.
    QJsonValue numberValue(const QJsonObject& object, const QString& path, const char* key) {
        const QJsonValue value = required(object, path, key);
        if (!value.isUndefined() && !value.isDouble()) {
            fail(member(path, key), "is not a number");
            return QJsonValue(QJsonValue::Undefined);
        }
        return value;
    }

    std::int64_t integer(const QJsonObject& object, const QString& path, const char* key) {
        const QJsonValue value = numberValue(object, path, key);
        if (value.isUndefined()) {
            return 0;
        }
        if (const auto whole = JsonRead::exactInteger(value)) {
            return *whole;
        }
        fail(member(path, key), "is not a 64-bit integer");
        return 0;
    }

    float number(const QJsonObject& object, const QString& path, const char* key) {
        const QJsonValue value = numberValue(object, path, key);
        if (value.isUndefined()) {
            return 0;
        }
        const double wide = value.toDouble();
        if (std::abs(wide) > std::numeric_limits<float>::max()) {
            fail(member(path, key), "does not fit a float");
            return 0;
        }
        return static_cast<float>(wide);
    }

    QJsonObject object(const QJsonObject& parent, const QString& path, const char* key) {
        const QJsonValue value = required(parent, path, key);
        if (!value.isUndefined() && !value.isObject()) {
            fail(member(path, key), "is not an object");
        }
        return value.toObject();
    }

    // The elements of an array of objects, with the path of each for later messages.
    QList<std::pair<QJsonObject, QString>> objects(const QJsonObject& parent, const QString& path,
                                                   const char* key) {
        QList<std::pair<QJsonObject, QString>> result;
        const QJsonValue value = required(parent, path, key);
        if (value.isUndefined()) {
            return result;
        }
        if (!value.isArray()) {
            fail(member(path, key), "is not an array");
            return result;
        }
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString elementPath =
                member(path, key) + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
            if (!array[i].isObject()) {
                fail(elementPath, "is not an object");
                return {};
            }
            result.append({array[i].toObject(), elementPath});
        }
        return result;
    }

private:
    static QString member(const QString& path, const char* key) {
        return path.isEmpty() ? QLatin1String(key) : path + QLatin1Char('.') + QLatin1String(key);
    }

    std::optional<QString> error_;
};

PatchFixture readFixture(StrictReader& in, const QJsonObject& object, const QString& path) {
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

ShowBlueprint readBlueprint(StrictReader& in, const QJsonObject& object, const QString& path) {
    ShowBlueprint blueprint;
    blueprint.floorX = in.number(object, path, "floorX");
    blueprint.floorY = in.number(object, path, "floorY");
    blueprint.floorWidth = in.number(object, path, "floorWidth");
    blueprint.floorDepth = in.number(object, path, "floorDepth");
    for (const auto& [marker, markerPath] : in.objects(object, path, "markers")) {
        ShowBlueprint::Marker read;
        read.x = in.number(marker, markerPath, "x");
        read.y = in.number(marker, markerPath, "y");
        read.groupName = in.optionalString(marker, markerPath, "groupName");
        blueprint.markers.append(read);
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
    ShowPatch patch;
    patch.showId = in.string(root, {}, "showId");
    patch.showName = in.string(root, {}, "showName");
    patch.revision = in.integer(root, {}, "revision");
    patch.blueprint =
        readBlueprint(in, in.object(root, {}, "blueprint"), QStringLiteral("blueprint"));
    for (const auto& [group, groupPath] : in.objects(root, {}, "groups")) {
        PatchGroup read;
        read.name = in.optionalString(group, groupPath, "name");
        for (const auto& [fixture, fixturePath] : in.objects(group, groupPath, "fixtures")) {
            read.fixtures.append(readFixture(in, fixture, fixturePath));
        }
        patch.groups.append(read);
    }
    if (in.failed()) {
        return in.error();
    }
    return patch;
}

} // namespace harlune
