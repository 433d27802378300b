/*
 * Checks the stored JSON form of the lighting mode, show and theme records, and their equality and
 * hashing. Records go through storedForm() and JsonWrite::compact to text, and come back through
 * Qt's parser and fromStoredForm(), which gives a record or a DecodingError. The tests fix the
 * exact text, the round trip, the error for each kind of bad input and the refusal of numbers that
 * JSON cannot hold. Changing a member name or its type here would change what already stored text
 * decodes to.
 */
#include "show/BootstrapViewData.h"

#include "core/JsonWrite.h"

#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Problem = StoredJson::DecodingError::Problem;

// A failed write gives a text that matches no expected JSON, so it shows up as an ordinary
// mismatch.
QString compactText(const QJsonObject& object) {
    return QString::fromUtf8(JsonWrite::compact(object).valueOr(QByteArray("unwritable")));
}

// Text that does not parse gives an empty object, so a slip in a test's JSON would appear as a
// missing member.
QJsonValue parsed(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Stored text, then read back through the text: what the workspace file would hold.
template <class Record> StoredJson::Decoded<Record> throughText(const Record& record) {
    // A failed write becomes empty text and then an empty object, which lacks the required members
    // and so cannot pass as a good round trip.
    const QByteArray text = JsonWrite::compact(record.storedForm()).valueOr(QByteArray());
    return Record::fromStoredForm(QJsonDocument::fromJson(text).object());
}

TEST(BootstrapStoredForm, RecordsRoundTripThroughTheirStoredText) {
    // The largest 64-bit integer has no exact double, so it comes back equal only if it stays an
    // integer through writing and parsing. The empty globalParentId must also come back as
    // present, not as absent.
    const LightingModeOption full{.id = "m",
                                  .key = "k",
                                  .label = "Strobe",
                                  .category = "show",
                                  .orderIndex = std::numeric_limits<std::int64_t>::max(),
                                  .shared = false,
                                  .globalParentId = "",
                                  .coreKey = "core"};
    const LightingModeOption bare{.id = "",
                                  .key = "",
                                  .label = "",
                                  .category = "",
                                  .orderIndex = std::numeric_limits<std::int64_t>::min()};
    for (const auto& mode : {full, bare, BootstrapViewData::blackoutOption()}) {
        EXPECT_EQ(throughText(mode), mode) << mode.id.toStdString();
    }
    for (const ShowOption& show :
         {ShowOption{"a", "A", true, false}, ShowOption{"", "", false, true}}) {
        EXPECT_EQ(throughText(show), show);
    }
    // Components are not limited to the range 0 to 1, so 255 must come back unchanged. 0.1 and 0.2
    // have no exact binary form and need enough digits in the text to return as the same doubles.
    const QList<ThemePaletteColor> rgb{{1, 0, 0}, {0, 1, 0}, {0.1, 0.2, 255}};
    for (const ThemeOption& theme : {ThemeOption{"Ice", rgb, {rgb, rgb}, true, false},
                                     ThemeOption{" ", {}, {}, false, true}}) {
        EXPECT_EQ(throughText(theme), theme) << theme.name.toStdString();
    }
}

TEST(BootstrapStoredForm, WritesCamelCaseMembersAndOptionalsOnlyWhenPresent) {
    const LightingModeOption mode{
        .id = "m", .key = "k", .label = "L", .category = "show", .orderIndex = 3};
    // QJsonObject keeps its keys sorted, so the text has a fixed order whatever the order of
    // insertion. shared was not set above and is still written, with its default false.
    EXPECT_EQ(
        compactText(mode.storedForm()),
        R"({"category":"show","id":"m","key":"k","label":"L","orderIndex":3,"shared":false})");
    LightingModeOption withParent = mode;
    withParent.globalParentId = "g";
    withParent.coreKey = "c";
    EXPECT_EQ(compactText(withParent.storedForm()),
              R"({"category":"show","coreKey":"c","globalParentId":"g","id":"m","key":"k",)"
              R"("label":"L","orderIndex":3,"shared":false})");
    EXPECT_EQ(compactText(ShowOption{"a", "A", true, false}.storedForm()),
              R"({"active":true,"archived":false,"id":"a","name":"A"})");
    // The braces hold one palette of one colour, then a list with a single palette of three
    // colours, hence the double brackets in the expected text.
    const ThemeOption theme{"Ice", {{0, 0.5, 1}}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, true, false};
    EXPECT_EQ(compactText(theme.storedForm()),
              R"({"allowsRainbow":true,"alwaysRainbow":false,"name":"Ice",)"
              R"("palette":[{"b":1,"g":0.5,"r":0}],)"
              R"("palettes":[[{"b":0,"g":0,"r":1},{"b":0,"g":1,"r":0},{"b":1,"g":0,"r":0}]]})");
}

TEST(BootstrapStoredForm, OptionalMembersReadMissingAndNullAsAbsent) {
    // globalParentId is null and coreKey is missing, and both must read as absent. The unknown
    // member extra must not make decoding fail.
    const auto mode = LightingModeOption::fromStoredForm(parsed(
        R"({"id":"m","key":"k","label":"L","category":"c","orderIndex":1,"shared":true,
            "globalParentId":null,"extra":5})"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->globalParentId, std::nullopt);
    EXPECT_EQ(mode->coreKey, std::nullopt);
}

TEST(BootstrapStoredForm, AMissingOrIllTypedRequiredMemberIsADecodingError) {
    struct Case {
        const char* name;
        // Reducing the three record types to a bool lets them share one table, while the error
        // passes through unchanged.
        StoredJson::Decoded<bool> decoded; // whether it decoded, or its error
        StoredJson::DecodingError expected;
    };
    // This lambda and the two after it decode one record type each and drop the record itself.
    const auto mode = [](const char* json) -> StoredJson::Decoded<bool> {
        auto decoded = LightingModeOption::fromStoredForm(parsed(json));
        return decoded ? StoredJson::Decoded<bool>(true) : unexpected(decoded.error());
    };
    const auto show = [](const char* json) -> StoredJson::Decoded<bool> {
        auto decoded = ShowOption::fromStoredForm(parsed(json));
        return decoded ? StoredJson::Decoded<bool>(true) : unexpected(decoded.error());
    };
    const auto theme = [](const char* json) -> StoredJson::Decoded<bool> {
        auto decoded = ThemeOption::fromStoredForm(parsed(json));
        return decoded ? StoredJson::Decoded<bool>(true) : unexpected(decoded.error());
    };
    // A null in a required member counts as missing, while a present value of another type is of
    // the wrong kind: 1 is not taken for true, nor 1.5 cut to 1. Errors name the innermost member,
    // so a colour without g reports "g" and not "palette". A colour that is itself no object has
    // no member to name, hence the empty string, but a palettes entry that is no array is reported
    // under "palettes".
    const Case cases[] = {
        {"show without archived",
         show(R"({"id":"a","name":"A","active":true})"),
         {Problem::missingMember, "archived"}},
        {"show with active 1",
         show(R"({"id":"a","name":"A","active":1,"archived":false})"),
         {Problem::wrongKind, "active"}},
        {"show with a null name",
         show(R"({"id":"a","name":null,"active":true,"archived":false})"),
         {Problem::missingMember, "name"}},
        {"mode with the cloud's member names",
         mode(R"({"id":"m","key":"k","label":"L","category":"c","order_index":1,"shared":true})"),
         {Problem::missingMember, "orderIndex"}},
        {"mode with a fractional orderIndex",
         mode(R"({"id":"m","key":"k","label":"L","category":"c","orderIndex":1.5,"shared":true})"),
         {Problem::wrongKind, "orderIndex"}},
        {"mode with a coreKey that is no string",
         mode(R"({"id":"m","key":"k","label":"L","category":"c","orderIndex":1,"shared":true,
                  "coreKey":7})"),
         {Problem::wrongKind, "coreKey"}},
        {"theme colour without g",
         theme(R"({"name":"T","palette":[{"r":1,"b":1}],"palettes":[],"allowsRainbow":false,
                   "alwaysRainbow":false})"),
         {Problem::missingMember, "g"}},
        {"theme colour in the cloud's array form",
         theme(R"({"name":"T","palette":[[1,0,0]],"palettes":[],"allowsRainbow":false,
                   "alwaysRainbow":false})"),
         {Problem::notAnObject, ""}},
        {"theme palettes entry that is no array",
         theme(R"({"name":"T","palette":[],"palettes":[{"r":1,"g":0,"b":0}],
                   "allowsRainbow":false,"alwaysRainbow":false})"),
         {Problem::wrongKind, "palettes"}},
        {"theme without alwaysRainbow",
         theme(R"({"name":"T","palette":[],"palettes":[],"allowsRainbow":false})"),
         {Problem::missingMember, "alwaysRainbow"}},
    };
    for (const auto& c : cases) {
        // This must stop the test, since the next line reads the error, which exists only when
        // decoding failed.
        ASSERT_FALSE(c.decoded) << c.name;
        EXPECT_EQ(c.decoded.error(), c.expected) << c.name;
    }
    EXPECT_EQ(ThemePaletteColor::fromStoredForm(QJsonValue("red")).error().problem,
              Problem::notAnObject);
}

TEST(BootstrapStoredForm, AColourThatIsNotFiniteCannotBeWritten) {
    const ThemeOption theme{"Ice", {{std::nan(""), 0, 1}}, {}, false, false};
    // storedForm() has no way to report the NaN, so the refusal comes from the writer, which has
    // to find it inside a nested colour. Qt's own JSON writer would put null there instead.
    const auto text = JsonWrite::compact(theme.storedForm());
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), JsonWriteError::nonFiniteNumber);
}

TEST(BootstrapRecords, HashesAgreeWithEquality) {
    // 0 and -0 compare equal as numbers, so they must land in one set entry.
    const QSet<ThemePaletteColor> colors{{0.0, 1, 1}, {-0.0, 1, 1}};
    // A set looks for an equal element only among those with a matching hash, so different hashes
    // for the two zeros would leave two entries.
    EXPECT_EQ(colors.size(), 1);
    const ThemeOption a{"Ice", {{-0.0, 0, 1}}, {}, false, false};
    const ThemeOption b{"Ice", {{0.0, 0, 1}}, {}, false, false};
    ASSERT_EQ(a, b);
    // The rule must also hold for a colour nested in a theme's palette, and with a seed other than
    // zero.
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));
    LightingModeOption withKey = BootstrapViewData::blackoutOption();
    // The blackout option has no coreKey, so this copy differs from it only in having an empty
    // one.
    withKey.coreKey = "";
    EXPECT_NE(withKey, BootstrapViewData::blackoutOption()) << "an empty key is not an absent one";
    // Two unequal records may share a hash; it is the comparison that must keep them as two
    // entries.
    EXPECT_EQ(QSet<LightingModeOption>({withKey, BootstrapViewData::blackoutOption()}).size(), 2);
}

} // namespace
} // namespace harlune
