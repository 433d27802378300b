/*
 * Checks that a patch survives encoding to JSON bytes and decoding again, and that decoding
 * refuses a damaged file as a whole. Many tests start from one sample patch: they either decode
 * its bytes directly, or parse them into a JSON object, apply edits to it, serialise it again and
 * decode that. Decoding returns a variant that holds the patch or an error with a reason, so tests
 * assert which one they got before reading it. The last two tests leave JSON aside and check the
 * counts and floor bounds computed from the data.
 */
#include "show/ShowPatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace harlune {
namespace {

// Tests reach into this patch by position (groups[0].fixtures[0], markers[1], groups[1]) and
// assert its totals, so reordering or adding entries here means changing them too. It mixes a
// named and a nameless group, non-ASCII text, and markers with and without a group name.
ShowPatch samplePatch() {
    // The last flag is overlaps: it is true for two of the three fixtures, which is the overlap
    // count asserted below.
    PatchFixture spot{"f1", "Spot", "Moving Head", 1, 1, 16, "Truss", false, true};
    PatchFixture wash{"f2", "Wash", "—", 1, 10, 8, "Truss", true, true};
    // The address needs more than 32 bits, so an encoder or decoder that narrows it to an int
    // breaks the round trip.
    PatchFixture loose{"f3", "", "par", 3, 9'000'000'000, 1, std::nullopt, false, false};
    ShowBlueprint blueprint;
    blueprint.floorX = 0.1;
    blueprint.floorY = -2.5;
    blueprint.floorWidth = 12;
    blueprint.floorDepth = 3.3;
    blueprint.markers = {{1.5, -0.1, "Truss"}, {1e-7, 3e38, "Truss"}, {0, 0, std::nullopt}};
    return ShowPatch{"show-ü/1",
                     "Gala",
                     42,
                     blueprint,
                     {PatchGroup{"Truss", {spot, wash}}, PatchGroup{std::nullopt, {loose}}}};
}

// Uses EXPECT because ASSERT can only return from a void function. If encoding fails, the failure
// is recorded and the caller goes on with an empty object.
QJsonObject encodedObject(const ShowPatch& patch) {
    const std::optional<QByteArray> bytes = patch.encode();
    EXPECT_TRUE(bytes.has_value());
    return QJsonDocument::fromJson(bytes.value_or(QByteArray())).object();
}

QByteArray text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(ShowPatchTest, EncodingAndDecodingGivesAnEqualPatch) {
    const ShowPatch patch = samplePatch();
    const std::optional<QByteArray> bytes = patch.encode();
    ASSERT_TRUE(bytes.has_value());
    // Indented JSON would have line breaks between members. A break inside a string is escaped in
    // JSON, so a raw one could come only from the layout.
    EXPECT_FALSE(bytes->contains('\n'));
    const auto decoded = ShowPatch::decode(*bytes);
    // The streamed text is evaluated only when the assertion fails, which is when the variant
    // holds the error; reading the error at any other time would throw.
    ASSERT_TRUE(std::holds_alternative<ShowPatch>(decoded))
        << std::get<ShowPatchDecodeError>(decoded).reason.toStdString();
    EXPECT_EQ(std::get<ShowPatch>(decoded), patch);
}

// Numbers at the edges of their ranges come back exactly: the stored form holds doubles and
// 64-bit integers, never 32-bit floats.
TEST(ShowPatchTest, EncodingAndDecodingKeepsNumbersAtTheirLimits) {
    using Double = std::numeric_limits<double>;
    using Int = std::numeric_limits<std::int64_t>;
    // The number is stored both as it is and negated, so one row covers both signs; the integer
    // goes into the revision and three fixture members.
    struct Case {
        const char* name;
        double number;
        std::int64_t integer;
    };
    // Each row breaks under a narrower type. 1e39 is above the float maximum of about 3.4e38 and
    // would become infinity, and 2^53 + 1 = 9007199254740993 would come back as 9007199254740992
    // if it passed through a double.
    const Case cases[] = {
        {"beyond the float range", 1e39, 1},
        {"largest double", Double::max(), Int::max()},
        {"most negative double", -Double::max(), Int::min()},
        {"smallest normal double", Double::min(), 0},
        {"smallest subnormal double", Double::denorm_min(), -1},
        {"a decimal no float holds", 0.1 + 0.2, std::int64_t{1} << 53},
        {"an integer a double cannot hold", 1.0, (std::int64_t{1} << 53) + 1},
    };
    for (const Case& c : cases) {
        ShowPatch patch = samplePatch();
        patch.revision = c.integer;
        patch.blueprint.floorX = c.number;
        patch.blueprint.floorDepth = -c.number;
        patch.blueprint.markers[0].x = c.number;
        patch.blueprint.markers[0].y = -c.number;
        patch.groups[0].fixtures[0].universe = c.integer;
        patch.groups[0].fixtures[0].address = c.integer;
        patch.groups[0].fixtures[0].width = c.integer;
        const std::optional<QByteArray> bytes = patch.encode();
        ASSERT_TRUE(bytes.has_value()) << c.name;
        const auto decoded = ShowPatch::decode(*bytes);
        ASSERT_TRUE(std::holds_alternative<ShowPatch>(decoded))
            << c.name << ": " << std::get<ShowPatchDecodeError>(decoded).reason.toStdString();
        EXPECT_EQ(std::get<ShowPatch>(decoded), patch) << c.name << ": " << bytes->constData();
    }
}

// Files written while the floor's numbers were 32-bit floats keep reading.
TEST(ShowPatchTest, FilesWithFloatPrecisionNumbersStillRead) {
    // 3.4028235e+38 is the largest 32-bit float in short decimal form. The marker has no groupName
    // and the list of groups is empty; decoding must accept both.
    const QByteArray stored =
        R"({"showId":"s","showName":"","revision":0,)"
        R"("blueprint":{"floorX":0.1,"floorY":3.4028235e+38,)"
        R"("floorWidth":12,"floorDepth":8,"markers":[{"x":1e-7,"y":-2.5}]},"groups":[]})";
    const auto decoded = ShowPatch::decode(stored);
    ASSERT_TRUE(std::holds_alternative<ShowPatch>(decoded))
        << std::get<ShowPatchDecodeError>(decoded).reason.toStdString();
    const ShowBlueprint& blueprint = std::get<ShowPatch>(decoded).blueprint;
    // The expected values are double literals: the text 0.1 must become the double nearest to 0.1,
    // not the float 0.1f widened to about 0.10000000149.
    EXPECT_EQ(blueprint.floorX, 0.1);
    EXPECT_EQ(blueprint.floorY, 3.4028235e+38);
    EXPECT_EQ(blueprint.markers[0].x, 1e-7);
}

TEST(ShowPatchTest, StoredFormLeavesOutAbsentOptionalsAndWritesShortFloats) {
    const QJsonObject root = encodedObject(samplePatch());
    const QJsonArray groups = root.value("groups").toArray();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_TRUE(groups[0].toObject().contains("name"));
    // The key itself must be absent; a null under "name" would still count as contained.
    EXPECT_FALSE(groups[1].toObject().contains("name"));
    const QJsonObject loose = groups[1].toObject().value("fixtures").toArray()[0].toObject();
    EXPECT_FALSE(loose.contains("groupName"));
    // toInteger reads the full 64-bit value, whereas toInt would fall back to 0 for a number
    // outside the int range.
    EXPECT_EQ(loose.value("address").toInteger(), 9'000'000'000);
    const QJsonArray markers = root.value("blueprint").toObject().value("markers").toArray();
    EXPECT_FALSE(markers[2].toObject().contains("groupName"));

    // Parsing loses the way a number was spelled, so the raw bytes are searched; 12 written as
    // 1.2e+1 would fail.
    const QByteArray bytes = samplePatch().encode().value_or(QByteArray());
    EXPECT_TRUE(bytes.contains(R"("floorX":0.1)")) << bytes.constData();
    EXPECT_TRUE(bytes.contains(R"("floorWidth":12)")) << bytes.constData();
}

// JSON has no notation for NaN or infinity, so encoding yields no bytes at all instead of a file
// with a substitute value in it.
TEST(ShowPatchTest, NonFiniteFloatsCannotBeEncoded) {
    ShowPatch patch = samplePatch();
    patch.blueprint.markers[1].y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(patch.encode(), std::nullopt);
    // Starting again from the sample leaves infinity as the only bad value, so the second check
    // doesn't pass because of the NaN.
    patch = samplePatch();
    patch.blueprint.floorWidth = std::numeric_limits<double>::infinity();
    EXPECT_EQ(patch.encode(), std::nullopt);
}

// Changes one member of the sample's stored form.
using Edit = std::function<void(QJsonObject& root)>;

QJsonObject firstFixture(const QJsonObject& root) {
    return root.value("groups").toArray()[0].toObject().value("fixtures").toArray()[0].toObject();
}

// Qt's JSON getters return copies, so the changed fixture has to be put back level by level: into
// the fixtures array, the group, the groups array and then the root. Leaving out one step would
// lose the edit.
void setFirstFixture(QJsonObject& root, const QJsonObject& fixture) {
    QJsonArray groups = root.value("groups").toArray();
    QJsonObject group = groups[0].toObject();
    QJsonArray fixtures = group.value("fixtures").toArray();
    fixtures[0] = fixture;
    group["fixtures"] = fixtures;
    groups[0] = group;
    root["groups"] = groups;
}

// An undefined value removes the key, while QJsonValue() stores a JSON null, so a missing member
// and a null one can be tested apart. The lambda keeps only the key's pointer, so the key must
// outlive the edit, as a string literal does.
Edit onFixture(const char* key, const QJsonValue& value) {
    return [key, value](QJsonObject& root) {
        QJsonObject fixture = firstFixture(root);
        if (value.isUndefined()) {
            fixture.remove(key);
        } else {
            fixture[key] = value;
        }
        setFirstFixture(root, fixture);
    };
}

// Treats undefined and null as onFixture does; the blueprint sits directly under the root, so a
// single write-back is enough.
Edit onBlueprint(const char* key, const QJsonValue& value) {
    return [key, value](QJsonObject& root) {
        QJsonObject blueprint = root.value("blueprint").toObject();
        if (value.isUndefined()) {
            blueprint.remove(key);
        } else {
            blueprint[key] = value;
        }
        root["blueprint"] = blueprint;
    };
}

TEST(ShowPatchTest, DecodingRejectsTheWholeFileOnAnyFault) {
    const QJsonValue missing(QJsonValue::Undefined);
    struct Case {
        const char* name;
        Edit edit;
    };
    // Types are matched strictly: 1 is no boolean, "4" is no integer, and 1.5 isn't rounded. 1e19
    // is whole but above the 64-bit maximum of about 9.22e18. An optional member such as groupName
    // may be absent, yet a number there still fails the file.
    const Case cases[] = {
        {"fixture without overlaps", onFixture("overlaps", missing)},
        {"fixture without id", onFixture("id", missing)},
        {"string where a boolean belongs", onFixture("isDisabled", "false")},
        {"number 1 where a boolean belongs", onFixture("overlaps", 1)},
        {"fractional universe", onFixture("universe", 1.5)},
        {"integer beyond 64 bits", onFixture("address", 1e19)},
        {"integer as text", onFixture("width", "4")},
        {"group name of another type", onFixture("groupName", 3)},
        {"null where a string is required", onFixture("name", QJsonValue())},
        {"floor size as text", onBlueprint("floorDepth", "8")},
        {"blueprint without markers", onBlueprint("markers", missing)},
        {"marker that is not an object", onBlueprint("markers", QJsonArray{1})},
        {"revision missing", [](QJsonObject& root) { root.remove("revision"); }},
        {"show name null", [](QJsonObject& root) { root["showName"] = QJsonValue(); }},
        {"groups not an array", [](QJsonObject& root) { root["groups"] = QJsonObject(); }},
        {"blueprint not an object", [](QJsonObject& root) { root["blueprint"] = QJsonArray(); }},
    };
    for (const Case& c : cases) {
        // A fresh object for each row keeps faults from piling up, so a rejection can come only
        // from that row's edit.
        QJsonObject root = encodedObject(samplePatch());
        c.edit(root);
        const auto decoded = ShowPatch::decode(text(root));
        ASSERT_TRUE(std::holds_alternative<ShowPatchDecodeError>(decoded)) << c.name;
        EXPECT_FALSE(std::get<ShowPatchDecodeError>(decoded).reason.isEmpty()) << c.name;
    }
    // These fail before any member is edited: empty input, text that isn't JSON, valid JSON whose
    // root is an array or a string, and an object cut off before its closing brace.
    for (const char* bytes : {"", "not json", "[]", "\"patch\"", "{\"showId\":\"s\""}) {
        EXPECT_TRUE(std::holds_alternative<ShowPatchDecodeError>(ShowPatch::decode(bytes)))
            << bytes;
    }
}

TEST(ShowPatchTest, DecodingNamesTheOffendingMember) {
    QJsonObject root = encodedObject(samplePatch());
    onFixture("overlaps", QJsonValue(QJsonValue::Undefined))(root);
    const auto decoded = ShowPatch::decode(text(root));
    ASSERT_TRUE(std::holds_alternative<ShowPatchDecodeError>(decoded));
    // The exact wording is compared, so rewording the reason breaks this test. The path counts
    // from zero and runs from the root down to the member.
    EXPECT_EQ(std::get<ShowPatchDecodeError>(decoded).reason,
              "groups[0].fixtures[0].overlaps is missing");
}

TEST(ShowPatchTest, DecodingAcceptsNullOptionalsIntegralNumbersAndUnknownKeys) {
    QJsonObject root = encodedObject(samplePatch());
    onFixture("groupName", QJsonValue())(root);
    onFixture("width", 16.0)(root);
    onFixture("comment", "ignored")(root);
    root["future"] = QJsonArray{1, 2};
    // The edit helpers don't reach a group's own name, so the null is set on copies and written
    // back by hand.
    QJsonArray groups = root.value("groups").toArray();
    QJsonObject group = groups[0].toObject();
    group["name"] = QJsonValue();
    groups[0] = group;
    root["groups"] = groups;

    const auto decoded = ShowPatch::decode(text(root));
    ASSERT_TRUE(std::holds_alternative<ShowPatch>(decoded))
        << std::get<ShowPatchDecodeError>(decoded).reason.toStdString();
    const ShowPatch& patch = std::get<ShowPatch>(decoded);
    EXPECT_EQ(patch.groups[0].name, std::nullopt);
    EXPECT_EQ(patch.groups[0].fixtures[0].groupName, std::nullopt);
    EXPECT_EQ(patch.groups[0].fixtures[0].width, 16);
}

// Decoding checks the type of a value, not whether it is plausible: universe 0, a negative width
// and a floor 0.25 wide come back unchanged.
TEST(ShowPatchTest, DecodingKeepsValuesTheBuilderWouldNotMake) {
    QJsonObject root = encodedObject(samplePatch());
    onFixture("universe", 0)(root);
    onFixture("width", -5)(root);
    onBlueprint("floorWidth", 0.25)(root);
    const auto decoded = ShowPatch::decode(text(root));
    ASSERT_TRUE(std::holds_alternative<ShowPatch>(decoded));
    const ShowPatch& patch = std::get<ShowPatch>(decoded);
    EXPECT_EQ(patch.groups[0].fixtures[0].universe, 0);
    EXPECT_EQ(patch.groups[0].fixtures[0].width, -5);
    EXPECT_EQ(patch.blueprint.floorWidth, 0.25);
}

TEST(ShowPatchTest, CountsAddUpOverAllGroups) {
    const ShowPatch patch = samplePatch();
    EXPECT_EQ(patch.fixtureCount(), 3);
    // Spot and wash overlap in the named group; the fixture in the nameless group adds to the
    // first count only.
    EXPECT_EQ(patch.overlapCount(), 2);
}

TEST(ShowPatchTest, BoundsStartFromTheFloorAndWidenToMarkers) {
    ShowBlueprint blueprint;
    EXPECT_EQ(blueprint.bounds(), (ShowBlueprint::Bounds{-6, 6, -4, 4}));
    blueprint.markers = {{10, -1, std::nullopt}, {-7, 5, std::nullopt}};
    // Bounds are listed as min x, max x, min y, max y. The marker at (10, -1) moves max x from 6
    // to 10, and (-7, 5) moves min x to -7 and max y to 5. Min y stays at -4, because the floor
    // already reaches beyond -1.
    EXPECT_EQ(blueprint.bounds(), (ShowBlueprint::Bounds{-7, 10, -4, 5}));
}

} // namespace
} // namespace harlune
