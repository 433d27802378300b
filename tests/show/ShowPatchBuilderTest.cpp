/*
 * Checks how a show snapshot in JSON becomes a ShowPatch, down to what happens with missing,
 * malformed and extreme values. Most tests write a snapshot as text, parse it through json or
 * snapshot, pass it to ShowPatchBuilder::build and read back the groups, fixtures, overlap count
 * and floor bounds. The value readers, the type label and the overlap search are also called
 * directly, and the overlap search is compared with a slower pair walk on random lists. The tests
 * share no state, as each builds its own input. Two rules recur: an unreadable value falls back to
 * a default, and a collection with one entry that is not an object counts as missing altogether.
 */
#include "show/ShowPatchBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <tuple>

namespace harlune {
namespace {

QJsonObject json(const char* text) {
    // A parse error marks the test as failed but does not stop it, because the function must still
    // return something. The caller then gets an empty object, so a mistyped literal can cause
    // further failures after the one that prints its text.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// A snapshot with the given fixture rows (a JSON array text) and optional extra members.
QJsonObject snapshot(const char* fixtures, const char* extra = "") {
    // The extra text holds bare members without a leading comma, which is added here only when
    // there is something to separate. The fixed summary id is what lets build return a patch at
    // all.
    const QByteArray text = QByteArray(R"({"summary":{"id":"show-1"},"fixtures":)") + fixtures +
                            (extra[0] != '\0' ? QByteArray(",") + extra : QByteArray()) + "}";
    return json(text.constData());
}

// All fixtures of a patch in group order.
QList<PatchFixture> allFixtures(const ShowPatch& patch) {
    QList<PatchFixture> fixtures;
    for (const PatchGroup& group : patch.groups) {
        fixtures.append(group.fixtures);
    }
    return fixtures;
}

PatchFixture onlyFixture(const QJsonObject& snapshotObject) {
    // EXPECT is used since the fatal ASSERT macros cannot be used in a function that returns a
    // value. A missing patch therefore becomes an empty list, and value(0) below gives a default
    // fixture where an index would be out of range.
    const std::optional<ShowPatch> patch = ShowPatchBuilder::build(snapshotObject);
    EXPECT_TRUE(patch.has_value());
    const QList<PatchFixture> fixtures = patch ? allFixtures(*patch) : QList<PatchFixture>();
    EXPECT_EQ(fixtures.size(), 1);
    return fixtures.value(0);
}

PatchFixture fixture(const char* id, std::int64_t universe, std::int64_t address,
                     std::int64_t width) {
    // Only the id and the three numbers that place a fixture on its channels are set, which is
    // what the overlap rule works with. Name, group and the disabled flag keep their defaults.
    PatchFixture result;
    result.id = QString::fromUtf8(id);
    result.universe = universe;
    result.address = address;
    result.width = width;
    return result;
}

// The summary must be an object and its id a string. A number or null is not converted to text,
// and fixtures without a summary are not enough.
TEST(ShowPatchBuilderTest, NoPatchWithoutASummaryId) {
    const char* cases[] = {
        "{}",
        R"({"fixtures":[]})",
        R"({"summary":"show-1"})",
        R"({"summary":{}})",
        R"({"summary":{"id":7}})",
        R"({"summary":{"id":null}})",
    };
    for (const char* text : cases) {
        EXPECT_EQ(ShowPatchBuilder::build(json(text)), std::nullopt) << text;
    }
}

TEST(ShowPatchBuilderTest, SummaryAloneGivesAnEmptyPatchOnTheDefaultFloor) {
    const std::optional<ShowPatch> patch =
        ShowPatchBuilder::build(json(R"({"summary":{"id":""}})"));
    ASSERT_TRUE(patch.has_value());
    EXPECT_EQ(patch->showId, "");
    EXPECT_EQ(patch->showName, "");
    EXPECT_EQ(patch->revision, 0);
    EXPECT_TRUE(patch->groups.isEmpty());
    EXPECT_EQ(patch->blueprint, ShowBlueprint::empty);
    EXPECT_EQ(patch->fixtureCount(), 0);
    EXPECT_EQ(patch->overlapCount(), 0);
    // The bounds read lowest x, highest x, lowest y, highest y, so the default floor is 12 wide
    // and 8 deep, centred on the origin.
    EXPECT_EQ(patch->blueprint.bounds(), (ShowBlueprint::Bounds{-6, 6, -4, 4}));
}

// A name keeps its outer blanks here, unlike fixture and group names, and a name that is not a
// string gives an empty one. Revisions differ by source when they are out of range: the number
// 1e300 is held at the 64-bit maximum, while a digit string that does not fit is unreadable and
// gives 0.
TEST(ShowPatchBuilderTest, SummaryNameAndRevision) {
    struct Case {
        const char* summary;
        const char* name;
        std::int64_t revision;
    };
    const Case cases[] = {
        {R"({"id":" s ","name":" Gala ","revision":"7"})", " Gala ", 7},
        {R"({"id":"s","revision":7.9})", "", 7},
        {R"({"id":"s","revision":-7.9})", "", -7},
        {R"({"id":"s","revision":true})", "", 1},
        {R"({"id":"s","name":5,"revision":"7.5"})", "", 0},
        {R"({"id":"s","revision":1e300})", "", std::numeric_limits<std::int64_t>::max()},
        {R"({"id":"s","revision":-1e300})", "", std::numeric_limits<std::int64_t>::min()},
        {R"({"id":"s","revision":"99999999999999999999"})", "", 0},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray(R"({"summary":)") + c.summary + "}";
        const std::optional<ShowPatch> patch = ShowPatchBuilder::build(json(text.constData()));
        // The check has to be fatal because the next lines dereference the patch. It ends the
        // whole test, so the cases after a failing one are not run.
        ASSERT_TRUE(patch.has_value()) << c.summary;
        EXPECT_EQ(patch->showName, QString::fromUtf8(c.name)) << c.summary;
        EXPECT_EQ(patch->revision, c.revision) << c.summary;
    }
    EXPECT_EQ(ShowPatchBuilder::build(json(R"({"summary":{"id":" s "}})"))->showId, " s ");
}

// An empty result means that there was no readable integer, which differs from a real 0. Callers
// rely on this to choose their own fallback: a revision becomes 0, a universe or address becomes
// 1.
TEST(ShowPatchBuilderTest, IntValueReadsNumbersBooleansAndDigitStrings) {
    struct Case {
        const char* name;
        QJsonValue value;
        std::optional<std::int64_t> expected;
    };
    // The two 64-bit texts have the same digits and differ only in the sign. The negative range
    // reaches one further than the positive one, so a reader that parsed the digits first and
    // negated them afterwards would lose the smallest value.
    const Case cases[] = {
        {"fraction truncates toward zero", 2.9, 2},
        {"negative fraction truncates toward zero", -2.9, -2},
        {"true", true, 1},
        {"false", false, 0},
        {"plus sign and digits", "+17", 17},
        {"minus sign and digits", "-17", -17},
        {"smallest 64-bit value", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"too large for 64 bits", "9223372036854775808", std::nullopt},
        {"blank before digits", " 17", std::nullopt},
        {"blank after digits", "17 ", std::nullopt},
        {"empty string", "", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"two signs", "+-1", std::nullopt},
        {"decimal text", "1.5", std::nullopt},
        {"letters", "ten", std::nullopt},
        {"non-ASCII digits", QString::fromUtf8("\u0661\u0662"), std::nullopt},
        {"null", QJsonValue(), std::nullopt},
        {"missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"array", QJsonArray{1}, std::nullopt},
        {"huge number saturates", 1e30, std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowPatchBuilder::intValue(c.value), c.expected) << c.name;
    }
}

// Text is refused here even when it spells a number, so "2.5" gives nothing, whereas intValue does
// accept digit strings.
TEST(ShowPatchBuilderTest, DoubleValueReadsNumbersAndBooleansOnly) {
    EXPECT_EQ(ShowPatchBuilder::doubleValue(2.5), 2.5);
    EXPECT_EQ(ShowPatchBuilder::doubleValue(true), 1.0);
    EXPECT_EQ(ShowPatchBuilder::doubleValue("2.5"), std::nullopt);
    EXPECT_EQ(ShowPatchBuilder::doubleValue(QJsonValue()), std::nullopt);
    // Doubles, not floats: no precision lost, nothing held at the float range.
    EXPECT_EQ(ShowPatchBuilder::doubleValue(0.1), 0.1);
    EXPECT_EQ(ShowPatchBuilder::doubleValue(1e300), 1e300);
    EXPECT_EQ(ShowPatchBuilder::doubleValue(-1e300), -1e300);
    // A value built in code stays finite, so the patch can still be stored.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Infinity is held at the largest finite double of the same sign. NaN has no nearest finite
    // value, so it counts as missing. JSON has no notation for either.
    EXPECT_EQ(ShowPatchBuilder::doubleValue(infinity), std::numeric_limits<double>::max());
    EXPECT_EQ(ShowPatchBuilder::doubleValue(-infinity), -std::numeric_limits<double>::max());
    EXPECT_EQ(ShowPatchBuilder::doubleValue(std::nan("")), std::nullopt);
}

// One bad row discards the whole list, so the valid rows a and c vanish along with the string
// between them. The patch itself is still built, and the floor plan gets no markers either.
TEST(ShowPatchBuilderTest, RowsThatAreNotAllObjectsGiveNoFixtures) {
    const std::optional<ShowPatch> patch =
        ShowPatchBuilder::build(snapshot(R"([{"id":"a"},"b",{"id":"c"}])"));
    ASSERT_TRUE(patch.has_value());
    EXPECT_EQ(patch->fixtureCount(), 0);
    EXPECT_TRUE(patch->blueprint.markers.isEmpty());
}

// A row that is an object but lacks a usable id is dropped alone, in contrast to a row that is no
// object, which empties the list.
TEST(ShowPatchBuilderTest, RowsWithoutAStringIdAreSkipped) {
    const std::optional<ShowPatch> patch = ShowPatchBuilder::build(
        snapshot(R"([{"name":"no id","x":1},{"id":5,"x":2},{"id":"kept","x":3}])"));
    ASSERT_TRUE(patch.has_value());
    ASSERT_EQ(patch->fixtureCount(), 1);
    EXPECT_EQ(allFixtures(*patch)[0].id, "kept");
    ASSERT_EQ(patch->blueprint.markers.size(), 1);
    // Each row has a different x, so 3 proves that the marker belongs to the kept row and that
    // skipped rows leave no marker behind.
    EXPECT_EQ(patch->blueprint.markers[0].x, 3.0f);
}

// The fallback covers values that cannot be read and also readable ones below the first universe:
// 0 and -3 both become 1. Reading follows intValue, so address 2.9 becomes 2 and "+17" becomes 17,
// but " 17" with its blank becomes 1.
TEST(ShowPatchBuilderTest, UniverseAndAddressFallBackToOne) {
    struct Case {
        const char* row;
        std::int64_t universe;
        std::int64_t address;
    };
    const Case cases[] = {
        {R"({"id":"f","universe":0,"address":2.9})", 1, 2},
        {R"({"id":"f","universe":-3,"address":"+17"})", 1, 17},
        {R"({"id":"f","universe":"0","address":" 17"})", 1, 1},
        {R"({"id":"f","universe":"ten","address":null})", 1, 1},
        {R"({"id":"f"})", 1, 1},
        {R"({"id":"f","universe":"3","address":512})", 3, 512},
    };
    for (const Case& c : cases) {
        const QByteArray rows = QByteArray("[") + c.row + "]";
        const PatchFixture built = onlyFixture(snapshot(rows.constData()));
        EXPECT_EQ(built.universe, c.universe) << c.row;
        EXPECT_EQ(built.address, c.address) << c.row;
    }
}

TEST(ShowPatchBuilderTest, WidthComesFromTheManualDimmerOptionsOrTheDefinition) {
    // The manual dimmer has a definition with width 9 on purpose. Its second case expects 1, which
    // shows that this type takes its width from the row's options alone. The par cases show the
    // reverse: options of 4 are ignored and the definition's 16 stands. A missing width or one
    // below 1 ends up as 1 on both paths.
    const char* definitions = R"("fixture_definitions":{
        "wrenfold/manual-dimmer@1ch":{"dmx_address_width":9},
        "par":{"dmx_address_width":16},
        "zero":{"dmx_address_width":0},
        "none":{}})";
    struct Case {
        const char* row;
        std::int64_t width;
    };
    const Case cases[] = {
        {R"({"id":"f","fixture_type":"wrenfold/manual-dimmer@1ch","options":{"width":4}})", 4},
        {R"({"id":"f","fixture_type":"wrenfold/manual-dimmer@1ch"})", 1},
        {R"({"id":"f","fixture_type":"wrenfold/manual-dimmer@1ch","options":{"width":-4}})", 1},
        {R"({"id":"f","fixture_type":"par"})", 16},
        {R"({"id":"f","fixture_type":"par","options":{"width":4}})", 16},
        {R"({"id":"f","fixture_type":"zero"})", 1},
        {R"({"id":"f","fixture_type":"none"})", 1},
        {R"({"id":"f","fixture_type":"unknown"})", 1},
    };
    for (const Case& c : cases) {
        const QByteArray rows = QByteArray("[") + c.row + "]";
        EXPECT_EQ(onlyFixture(snapshot(rows.constData(), definitions)).width, c.width) << c.row;
    }
}

// The stray number under "bad" makes the whole map unusable, including the valid par entry. Its
// width drops from 16 to 1, and the type shows as the key "par" instead of the label "Par".
TEST(ShowPatchBuilderTest, DefinitionsThatAreNotAllObjectsCountAsMissing) {
    const PatchFixture built = onlyFixture(snapshot(
        R"([{"id":"f","fixture_type":"par"}])",
        R"("fixture_definitions":{"par":{"dmx_address_width":16,"label":"Par"},"bad":3})"));
    EXPECT_EQ(built.width, 1);
    EXPECT_EQ(built.fixtureType, "par");
}

// A usable label is taken as it stands, outer blanks included. A label that is not a string gives
// way to the type key, and a row that names no type shows a dash.
TEST(ShowPatchBuilderTest, TypeLabel) {
    EXPECT_EQ(ShowPatchBuilder::typeLabel("par", json(R"({"label":" Par 64 "})")), " Par 64 ");
    EXPECT_EQ(ShowPatchBuilder::typeLabel("par", json(R"({"label":""})")), "par");
    EXPECT_EQ(ShowPatchBuilder::typeLabel("par", json(R"({"label":5})")), "par");
    EXPECT_EQ(ShowPatchBuilder::typeLabel("", std::nullopt), QString::fromUtf8("—"));
    EXPECT_EQ(onlyFixture(snapshot(R"([{"id":"f"}])")).fixtureType, QString::fromUtf8("—"));
}

// The escapes sit in a raw string, so the JSON parser decodes them, and trimming must cover
// Unicode blanks such as U+2003 as well as ASCII ones. Trimming comes before grouping, which is
// why " Truss " and "Truss" share a group while "truss" stays apart. A group name made only of
// blanks counts as none. The number 1 disables a fixture, but the text "true" does not.
TEST(ShowPatchBuilderTest, NamesAndGroupsAreTrimmedAndDisabledReadsOneAndZero) {
    const std::optional<ShowPatch> patch = ShowPatchBuilder::build(snapshot(R"([
        {"id":"a","name":"\u2003Spot\n","group_name":" Truss ","is_disabled":1},
        {"id":"b","group_name":"Truss","address":2,"is_disabled":"true"},
        {"id":"c","group_name":" \t\u2028","address":3},
        {"id":"d","group_name":"truss","address":4,"is_disabled":true}])"));
    ASSERT_TRUE(patch.has_value());
    ASSERT_EQ(patch->groups.size(), 3);
    EXPECT_EQ(patch->groups[0].name, "Truss");
    ASSERT_EQ(patch->groups[0].fixtures.size(), 2);
    EXPECT_EQ(patch->groups[0].fixtures[0].name, "Spot");
    EXPECT_TRUE(patch->groups[0].fixtures[0].isDisabled);
    EXPECT_FALSE(patch->groups[0].fixtures[1].isDisabled);
    EXPECT_EQ(patch->groups[1].name, "truss");
    // Fixture c is at address 3, ahead of d at 4, yet its group comes last because it has no name.
    EXPECT_EQ(patch->groups[2].name, std::nullopt);
    EXPECT_EQ(patch->groups[2].fixtures[0].id, "c");
    EXPECT_EQ(patch->groups[2].fixtures[0].groupName, std::nullopt);
}

// A fixture occupies its address up to address + width - 1, both ends included. Address 1 with
// width 4 covers 1 to 4, so it collides with a fixture starting at 4 but not with one starting at
// 5.
TEST(ShowPatchBuilderTest, OverlapsWithinOneUniverse) {
    struct Case {
        const char* name;
        QList<PatchFixture> fixtures;
        QSet<QString> expected;
    };
    // Adding width max to address max - 1 would overflow, so the end must be held at max. Only
    // then does the first range still contain channel max, where the second fixture sits.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // In the case with the wide fixture, a covers 1 to 10, b covers 2 to 3 and c covers 5 to 6.
    // Since b and c do not touch, comparing each fixture only with its predecessor would miss c.
    const Case cases[] = {
        {"shared last channel", {fixture("a", 1, 1, 4), fixture("b", 1, 4, 2)}, {"a", "b"}},
        {"adjacent ranges", {fixture("a", 1, 1, 4), fixture("b", 1, 5, 2)}, {}},
        {"other universe", {fixture("a", 1, 1, 4), fixture("b", 2, 1, 4)}, {}},
        {"one wide fixture covers two others",
         {fixture("a", 1, 1, 10), fixture("b", 1, 2, 2), fixture("c", 1, 5, 2)},
         {"a", "b", "c"}},
        {"row order does not matter", {fixture("b", 1, 4, 2), fixture("a", 1, 1, 4)}, {"a", "b"}},
        {"ranges at the 64-bit limit saturate",
         {fixture("a", 1, max - 1, max), fixture("b", 1, max, 1)},
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowPatchBuilder::overlappingIds(c.fixtures), c.expected) << c.name;
    }
}

// The walk over every following fixture, as the rule is stated: for each fixture in (universe,
// address, end) order, every later fixture of its universe up to the first that starts past
// its end collides with it. Quadratic; the builder must find the same set in one pass.
QSet<QString> overlapsByWalkingPairs(const QList<PatchFixture>& fixtures) {
    QList<PatchFixture> sorted = fixtures;
    // The sum is not saturated here, so this walk is only valid for small addresses and widths
    // like those of the random test. Values near the 64-bit limit would overflow.
    const auto end = [](const PatchFixture& f) { return f.address + f.width - 1; };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
        return std::tuple(a.universe, a.address, end(a)) <
               std::tuple(b.universe, b.address, end(b));
    });
    QSet<QString> ids;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        for (qsizetype j = i + 1; j < sorted.size(); ++j) {
            // Stopping is correct because of the sort: within a universe the addresses only rise,
            // so once one fixture starts past this end, the later ones do too. A width of 0 at
            // address 5 ends at 4, so it does not collide with another fixture that starts at 5,
            // but an earlier range from 1 to 10 still takes it in.
            if (sorted[j].universe != sorted[i].universe || sorted[j].address > end(sorted[i])) {
                break;
            }
            ids.insert(sorted[i].id);
            ids.insert(sorted[j].id);
        }
    }
    return ids;
}

TEST(ShowPatchBuilderTest, OverlapsMatchTheWalkOverEveryPairOnRandomPatches) {
    // The fixed seed makes a failing round repeatable with the same build. The standard leaves the
    // distributions' algorithm and the order of the argument draws below open, so another
    // toolchain may produce other patches.
    std::mt19937 random(20240611);
    // Up to 25 fixtures on 3 universes of 40 addresses are crowded enough to collide often, and a
    // count of 0 covers the empty list.
    std::uniform_int_distribution<int> count(0, 25);
    std::uniform_int_distribution<std::int64_t> universe(1, 3);
    std::uniform_int_distribution<std::int64_t> address(1, 40);
    // Widths below 1 do not come from the builder but the function takes any list.
    std::uniform_int_distribution<std::int64_t> width(-1, 12);
    // With only 31 possible ids, repeats are common. Both sides return sets of ids, so two
    // colliding fixtures with the same id add a single entry.
    std::uniform_int_distribution<int> id(0, 30);
    for (int round = 0; round < 2000; ++round) {
        QList<PatchFixture> fixtures;
        for (int n = count(random); n > 0; --n) {
            const QByteArray name = "f" + QByteArray::number(id(random));
            fixtures.append(
                fixture(name.constData(), universe(random), address(random), width(random)));
        }
        ASSERT_EQ(ShowPatchBuilder::overlappingIds(fixtures), overlapsByWalkingPairs(fixtures))
            << "round " << round;
    }
}

// No row names a type, so each fixture is one channel wide and collides only at an equal address
// in the same universe. The pair at 1 counts although one of them is disabled, and the pair at 10
// counts as well. Flags go by id, so the twins at 20 in universes 1 and 2 bring the total to 6,
// leaving out only "alone".
TEST(ShowPatchBuilderTest, OverlapFlagsDisabledFixturesAndSharedIds) {
    const std::optional<ShowPatch> patch = ShowPatchBuilder::build(snapshot(R"([
        {"id":"on","address":1},
        {"id":"off","address":1,"is_disabled":true},
        {"id":"twin","address":10},
        {"id":"other","address":10},
        {"id":"twin","address":20},
        {"id":"twin","address":20,"universe":2},
        {"id":"alone","address":30}])"));
    ASSERT_TRUE(patch.has_value());
    EXPECT_EQ(patch->fixtureCount(), 7);
    // The twins at 20 collide with nothing but share the flag of the twin at 10.
    EXPECT_EQ(patch->overlapCount(), 6);
}

// First appearance refers to the fixtures sorted by universe and address, not to the rows. Group B
// has the first row, but F leads because address 5 comes before 10. The unnamed fixture at address
// 1 sorts first of all and its group still goes last.
TEST(ShowPatchBuilderTest, GroupsInOrderOfFirstAppearanceThenTheUnnamedGroup) {
    const std::optional<ShowPatch> patch = ShowPatchBuilder::build(snapshot(R"([
        {"id":"u1a10","universe":1,"address":10,"group_name":"B"},
        {"id":"u1a1","universe":1,"address":1},
        {"id":"u1a5","universe":1,"address":5,"group_name":"F"},
        {"id":"u2a1","universe":2,"address":1,"group_name":"B"}])"));
    ASSERT_TRUE(patch.has_value());
    ASSERT_EQ(patch->groups.size(), 3);
    const auto ids = [](const PatchGroup& group) {
        QStringList result;
        for (const PatchFixture& fixture : group.fixtures) {
            result.append(fixture.id);
        }
        return result;
    };
    EXPECT_EQ(patch->groups[0].name, "F");
    EXPECT_EQ(ids(patch->groups[0]), QStringList({"u1a5"}));
    EXPECT_EQ(patch->groups[1].name, "B");
    // A group can span universes, and its fixtures keep the sorted order inside it.
    EXPECT_EQ(ids(patch->groups[1]), QStringList({"u1a10", "u2a1"}));
    EXPECT_EQ(patch->groups[2].name, std::nullopt);
    EXPECT_EQ(patch->groups[2].id(), "");
    EXPECT_EQ(ids(patch->groups[2]), QStringList({"u1a1"}));
    // Markers keep the snapshot's row order, each with its fixture's group.
    ASSERT_EQ(patch->blueprint.markers.size(), 4);
    EXPECT_EQ(patch->blueprint.markers[0].groupName, "B");
    EXPECT_EQ(patch->blueprint.markers[1].groupName, std::nullopt);
    EXPECT_EQ(patch->blueprint.markers[2].groupName, "F");
}

// No row gives a universe or address, so all five land on 1 and 1 and the name decides. Capitals
// sort before small letters, hence "B", "a", "b", as in code point order and not alphabetically.
// The last two names are the same accented letter in composed and decomposed form. They must
// compare as equal, since comparing raw code units would put id 4 ahead of 3.
TEST(ShowPatchBuilderTest, FixturesAtOneAddressSortByNameAndKeepRowOrderOnTies) {
    const std::optional<ShowPatch> patch = ShowPatchBuilder::build(snapshot(R"([
        {"id":"1","name":"b"},
        {"id":"2","name":"B"},
        {"id":"3","name":"\u00e9"},
        {"id":"4","name":"e\u0301"},
        {"id":"5","name":"a"}])"));
    ASSERT_TRUE(patch.has_value());
    QStringList ids;
    for (const PatchFixture& built : allFixtures(*patch)) {
        ids.append(built.id);
    }
    EXPECT_EQ(ids, QStringList({"2", "5", "1", "3", "4"}));
}

TEST(ShowPatchBuilderTest, FloorSizeAndPosition) {
    struct Case {
        const char* name;
        const char* extra;
        ShowBlueprint::Bounds floor; // as bounds of a blueprint without markers
    };
    // Bounds are the floor's position plus and minus half its size. The size comes from the
    // top-level members and the position from the first scene object whose kind is exactly
    // "floor". With x 3 and the default width 12 that gives 3 - 6 = -3 to 3 + 6 = 9. A width of
    // 0.25 is raised to 1 and gives -0.5 to 0.5.
    const Case cases[] = {
        {"small width raised to one, string width is missing",
         R"("floor_width":0.25,"floor_depth":"3")",
         {-0.5f, 0.5f, -4, 4}},
        {"string width gives the default", R"("floor_width":"20")", {-6, 6, -4, 4}},
        {"width inside the floor object is not read",
         R"("scene_objects":[{"kind":"floor","floor_width":40}])",
         {-6, 6, -4, 4}},
        {"first floor object wins, a missing y is 0",
         R"("scene_objects":[{"kind":"wall","x":5},{"kind":"floor","x":3},{"kind":"floor","x":9,"y":9}])",
         {-3, 9, -4, 4}},
        {"Floor with a capital is no floor",
         R"("scene_objects":[{"kind":"Floor","x":3,"y":3}])",
         {-6, 6, -4, 4}},
        {"scene objects that are not all objects are missing",
         R"("scene_objects":[{"kind":"floor","x":3},1])",
         {-6, 6, -4, 4}},
    };
    for (const Case& c : cases) {
        // The empty fixture list matters: without markers the bounds are exactly the floor.
        const std::optional<ShowPatch> patch = ShowPatchBuilder::build(snapshot("[]", c.extra));
        ASSERT_TRUE(patch.has_value()) << c.name;
        EXPECT_EQ(patch->blueprint.bounds(), c.floor) << c.name;
    }
}

// Only the side that the marker passes moves, and just as far as the marker: x 10 lifts the
// highest x from 6 to 10 with no margin, while y -1 already lies within -4 to 4. Disabled fixtures
// count too.
TEST(ShowPatchBuilderTest, BoundsTakeInMarkersOutsideTheFloor) {
    const std::optional<ShowPatch> patch =
        ShowPatchBuilder::build(snapshot(R"([{"id":"f","x":10,"y":-1,"is_disabled":true}])"));
    ASSERT_TRUE(patch.has_value());
    EXPECT_EQ(patch->blueprint.bounds(), (ShowBlueprint::Bounds{-6, 10, -4, 4}));
}

} // namespace
} // namespace harlune
