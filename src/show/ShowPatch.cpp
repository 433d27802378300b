/*
 * Turns a patch into compact JSON text and back, and derives the floor bounds and the fixture
 * counts from its fields. Writing walks the patch once and fails as a whole if the writer reports
 * an error at the end. Reading parses the text into a tree, then takes the members in a fixed
 * order through one StrictReader, which keeps the first fault; the loops stop on it and decode()
 * returns it in place of the patch. A new field needs a write at its sorted position, an entry in
 * a key table, the matching binding and a read.
 */
#include "show/ShowPatch.h"

#include "core/JsonRead.h"
#include "core/JsonTree.h"
#include "core/JsonWrite.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace harlune {

// Starts from the floor's edges and moves an edge outwards for a marker beyond it. A 12 by 8 floor
// centred on (0, 0) spans -6 to 6 and -4 to 4; a marker at (7, 1) moves maxX to 7 and leaves the
// rest.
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

// Counts the stored overlaps flags and compares no channels, so the flags must have been set for
// the current addresses and widths. Two fixtures that collide with each other count as 2.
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

// The keys of each object go in Qt's order (sorted), so the text is what JsonWrite::compact
// writes for the same object.

void writeFixture(JsonWrite::CompactWriter& out, const PatchFixture& fixture) {
    out.beginObject();
    out.key("address");
    // Integers go through integer() rather than number(): a double holds whole numbers exactly
    // only up to 2^53, while these fields span 64 bits.
    out.integer(fixture.address);
    out.key("fixtureType");
    out.string(fixture.fixtureType);
    if (fixture.groupName) {
        out.key("groupName");
        out.string(*fixture.groupName);
    }
    out.key("id");
    out.string(fixture.id);
    out.key("isDisabled");
    out.boolean(fixture.isDisabled);
    out.key("name");
    out.string(fixture.name);
    out.key("overlaps");
    out.boolean(fixture.overlaps);
    out.key("universe");
    out.integer(fixture.universe);
    out.key("width");
    out.integer(fixture.width);
    out.endObject();
}

// An empty marker list is still written, as an empty array, because readBlueprint() treats a
// missing markers member as a fault. A marker's groupName sorts ahead of x and y.
void writeBlueprint(JsonWrite::CompactWriter& out, const ShowBlueprint& blueprint) {
    out.beginObject();
    out.key("floorDepth");
    out.number(blueprint.floorDepth);
    out.key("floorWidth");
    out.number(blueprint.floorWidth);
    out.key("floorX");
    out.number(blueprint.floorX);
    out.key("floorY");
    out.number(blueprint.floorY);
    out.key("markers");
    out.beginArray();
    for (const ShowBlueprint::Marker& marker : blueprint.markers) {
        out.beginObject();
        if (marker.groupName) {
            out.key("groupName");
            out.string(*marker.groupName);
        }
        out.key("x");
        out.number(marker.x);
        out.key("y");
        out.number(marker.y);
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

} // namespace

std::optional<QByteArray> ShowPatch::encode() const {
    // About 200 bytes a fixture with its marker.
    JsonWrite::CompactWriter out(256 + 200 * blueprint.markers.size());
    out.beginObject();
    out.key("blueprint");
    writeBlueprint(out, blueprint);
    out.key("groups");
    out.beginArray();
    for (const PatchGroup& group : groups) {
        out.beginObject();
        out.key("fixtures");
        out.beginArray();
        for (const PatchFixture& fixture : group.fixtures) {
            writeFixture(out, fixture);
        }
        out.endArray();
        // The missing key is what marks the unnamed group in the file: optionalString() turns it
        // back into an absent name, while an empty string would come back as a name that is
        // present.
        if (group.name) {
            out.key("name");
            out.string(*group.name);
        }
        out.endObject();
    }
    out.endArray();
    out.key("revision");
    out.integer(revision);
    out.key("showId");
    out.string(showId);
    out.key("showName");
    out.string(showName);
    out.endObject();
    // Errors are not checked value by value; finish() reports them here, once, and uses up the
    // writer. One bad number therefore costs the whole text.
    auto text = std::move(out).finish();
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

// ---- Reading -----------------------------------------------------------------------------

namespace {

using Value = JsonTree::Value;

// Where a value sits in the file: a member of its parent, or an element of its parent array.
// Rendered to text only for the message of a fault, so reading a large patch builds no text.
struct Path {
    // A plain pointer, so a Path must not outlive the Path it was made from. The readers below
    // keep the parents in local variables while the children are in use.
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
        // Recursion builds the text from the top down: a bad width in the first fixture of the
        // third group renders as groups[2].fixtures[0].width. A member of the top level has an
        // empty prefix and gets no dot.
        const QString prefix = parent->text();
        if (key == nullptr) {
            return prefix + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
        }
        return prefix.isEmpty() ? QLatin1String(key)
                                : prefix + QLatin1Char('.') + QLatin1String(key);
    }
};

// Strict reads of members already looked up (an undefined value is a missing member). The first
// fault is kept with the path of the member that caused it; later reads are then skipped by the
// callers checking `failed()`.
class StrictReader {
public:
    bool failed() const { return error_.has_value(); }
    ShowPatchDecodeError error() const { return {error_.value_or(QString())}; }

    // A missing blueprint is followed by a missing floorX and so on; dropping those later faults
    // keeps the message at the cause. A kept message reads, for example, blueprint.markers[3].x is
    // missing.
    void fail(const Path& at, const char* problem) {
        if (!error_) {
            error_ = at.text() + QLatin1Char(' ') + QLatin1String(problem);
        }
    }

    // Notes the fault when the member is missing.
    bool present(const Value& value, const Path& path, const char* key) {
        // Null counts as present here, so a null in a required member is reported by the caller as
        // the wrong type, not as missing.
        if (value.isUndefined()) {
            fail(path.member(key), "is missing");
            return false;
        }
        return true;
    }

    // After a fault the returned value means nothing, here and in the other reads; decode() drops
    // the patch that holds it. Callers can therefore read on without a branch after each member.
    QString string(const Value& value, const Path& path, const char* key) {
        if (present(value, path, key) && !value.isString()) {
            fail(path.member(key), "is not a string");
        }
        return value.toString();
    }

    std::optional<QString> optionalString(const Value& value, const Path& path, const char* key) {
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (!value.isString()) {
            fail(path.member(key), "is not a string");
            return std::nullopt;
        }
        return value.toString();
    }

    bool boolean(const Value& value, const Path& path, const char* key) {
        if (present(value, path, key) && !value.isBool()) {
            fail(path.member(key), "is not a boolean");
        }
        return value.toBool();
    }

    // Whether the member is a number, noting the fault when it is missing or no number.
    bool isNumber(const Value& value, const Path& path, const char* key) {
        if (!present(value, path, key)) {
            return false;
        }
        if (!value.isDouble()) {
            fail(path.member(key), "is not a number");
            return false;
        }
        return true;
    }

    // Fails rather than rounds, because a stored integer has to come back exactly: a revision of
    // 1.5 is a fault here, where the builder would settle for some value.
    std::int64_t integer(const Value& value, const Path& path, const char* key) {
        if (!isNumber(value, path, key)) {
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
    double number(const Value& value, const Path& path, const char* key) {
        return isNumber(value, path, key) ? value.toDouble() : 0;
    }

    JsonTree::Object object(const Value& value, const Path& path, const char* key) {
        if (present(value, path, key) && !value.isObject()) {
            fail(path.member(key), "is not an object");
        }
        return value.toObject();
    }

    // The elements of an array of objects; none after a fault.
    JsonTree::Array objects(const Value& value, const Path& path, const char* key) {
        if (!present(value, path, key)) {
            return {};
        }
        if (!value.isArray()) {
            fail(path.member(key), "is not an array");
            return {};
        }
        const JsonTree::Array array = value.toArray();
        const Path arrayPath = path.member(key);
        qsizetype index = 0;
        // Checks the kind of the elements up front, so loops over the result can call toObject()
        // without a test of their own. A wrong element anywhere in the array is thus reported
        // ahead of a bad member in an earlier element.
        for (const Value element : array) {
            if (!element.isObject()) {
                fail(arrayPath.element(index), "is not an object");
                return {};
            }
            ++index;
        }
        return array;
    }

private:
    std::optional<QString> error_;
};

// The order here is the order of the bindings in readFixture(), and both must change together.
// Swapping two entries of the same type, such as universe and address, would still compile and
// would fill the wrong fields without a fault. The other key tables work the same way.
constexpr std::array<std::string_view, 9> fixtureKeys{"id",        "name",       "fixtureType",
                                                      "universe",  "address",    "width",
                                                      "groupName", "isDisabled", "overlaps"};

PatchFixture readFixture(StrictReader& in, const JsonTree::Object& object, const Path& path) {
    const auto [id, name, fixtureType, universe, address, width, groupName, isDisabled, overlaps] =
        object.values(fixtureKeys);
    PatchFixture fixture;
    fixture.id = in.string(id, path, "id");
    fixture.name = in.string(name, path, "name");
    fixture.fixtureType = in.string(fixtureType, path, "fixtureType");
    fixture.universe = in.integer(universe, path, "universe");
    fixture.address = in.integer(address, path, "address");
    fixture.width = in.integer(width, path, "width");
    fixture.groupName = in.optionalString(groupName, path, "groupName");
    fixture.isDisabled = in.boolean(isDisabled, path, "isDisabled");
    fixture.overlaps = in.boolean(overlaps, path, "overlaps");
    return fixture;
}

constexpr std::array<std::string_view, 5> blueprintKeys{"floorX", "floorY", "floorWidth",
                                                        "floorDepth", "markers"};
constexpr std::array<std::string_view, 3> markerKeys{"x", "y", "groupName"};

// Takes the numbers as stored: the minimum of 1 for width and depth is the builder's rule and is
// not applied again here.
ShowBlueprint readBlueprint(StrictReader& in, const JsonTree::Object& object, const Path& path) {
    const auto [floorX, floorY, floorWidth, floorDepth, markersValue] =
        object.values(blueprintKeys);
    ShowBlueprint blueprint;
    blueprint.floorX = in.number(floorX, path, "floorX");
    blueprint.floorY = in.number(floorY, path, "floorY");
    blueprint.floorWidth = in.number(floorWidth, path, "floorWidth");
    blueprint.floorDepth = in.number(floorDepth, path, "floorDepth");
    const JsonTree::Array markers = in.objects(markersValue, path, "markers");
    const Path markersPath = path.member("markers");
    blueprint.markers.reserve(markers.size());
    qsizetype i = 0;
    // The position i serves only the path of a fault. Stopping at the first fault saves reading
    // markers that would be dropped anyway; a partial list never leaves decode().
    for (auto it = markers.begin(); it != markers.end() && !in.failed(); ++it, ++i) {
        const Path markerPath = markersPath.element(i);
        const auto [x, y, groupName] = (*it).toObject().values(markerKeys);
        ShowBlueprint::Marker read;
        read.x = in.number(x, markerPath, "x");
        read.y = in.number(y, markerPath, "y");
        read.groupName = in.optionalString(groupName, markerPath, "groupName");
        blueprint.markers.append(std::move(read));
    }
    return blueprint;
}

constexpr std::array<std::string_view, 5> patchKeys{"showId", "showName", "revision", "blueprint",
                                                    "groups"};
constexpr std::array<std::string_view, 2> groupKeys{"name", "fixtures"};

} // namespace

// Text that does not parse, or has no object at the top, is refused before a member is read. After
// that the order of the reads decides which of several faults is named: the plain members first,
// then the blueprint, then the groups.
std::variant<ShowPatch, ShowPatchDecodeError> ShowPatch::decode(const QByteArray& bytes) {
    const auto document = JsonTree::parse(bytes);
    if (!document) {
        return ShowPatchDecodeError{QStringLiteral("not JSON: ") + document.error().message};
    }
    if (!document->root().isObject()) {
        return ShowPatchDecodeError{QStringLiteral("the top level is not an object")};
    }
    const auto [showId, showName, revision, blueprint, groupsValue] =
        document->root().toObject().values(patchKeys);
    StrictReader in;
    const Path top;
    ShowPatch patch;
    patch.showId = in.string(showId, top, "showId");
    patch.showName = in.string(showName, top, "showName");
    patch.revision = in.integer(revision, top, "revision");
    // object() runs as an argument, before readBlueprint() reads anything, so a missing blueprint
    // is noted under its own name first.
    patch.blueprint =
        readBlueprint(in, in.object(blueprint, top, "blueprint"), top.member("blueprint"));
    const JsonTree::Array groups = in.objects(groupsValue, top, "groups");
    const Path groupsPath = top.member("groups");
    patch.groups.reserve(groups.size());
    qsizetype g = 0;
    for (auto group = groups.begin(); group != groups.end() && !in.failed(); ++group, ++g) {
        const Path groupPath = groupsPath.element(g);
        const auto [name, fixturesValue] = (*group).toObject().values(groupKeys);
        PatchGroup read;
        read.name = in.optionalString(name, groupPath, "name");
        const JsonTree::Array fixtures = in.objects(fixturesValue, groupPath, "fixtures");
        const Path fixturesPath = groupPath.member("fixtures");
        read.fixtures.reserve(fixtures.size());
        qsizetype f = 0;
        for (auto fixture = fixtures.begin(); fixture != fixtures.end() && !in.failed();
             ++fixture, ++f) {
            read.fixtures.append(readFixture(in, (*fixture).toObject(), fixturesPath.element(f)));
        }
        patch.groups.append(std::move(read));
    }
    if (in.failed()) {
        return in.error();
    }
    return patch;
}

} // namespace harlune
