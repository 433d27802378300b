/*
 * Checks how members of a stored JSON object are read with strict kinds. A required member that is
 * missing or null is one problem and a member of another kind a second one, with no conversion
 * between booleans, numbers and strings. Optional strings accept a missing or null member, yet
 * still refuse a wrong kind.
 */
#include "core/StoredJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Problem = StoredJson::DecodingError::Problem;

// One member for each kind the readers tell apart, plus a null. The value of "big" is the largest
// signed 64-bit integer.
QJsonObject record() {
    return QJsonDocument::fromJson(R"({"s":"x","b":true,"one":1,"i":-3,"big":9223372036854775807,
        "half":2.5,"n":0.25,"a":[],"z":null})")
        .object();
}

// The problem a reader reports, or nothing when it reads.
template <class T> std::optional<Problem> problemOf(const StoredJson::Decoded<T>& result) {
    // Dropping the value lets results of different types share one table.
    if (result) {
        return std::nullopt;
    }
    return result.error().problem;
}

TEST(StoredJson, RequiredMembersMustHaveTheirExactKind) {
    const QJsonObject r = record();
    struct Case {
        const char* name;
        std::optional<Problem> problem;
        std::optional<Problem> expected;
    };
    const Case cases[] = {
        {"string", problemOf(StoredJson::requiredString(r, u"s")), std::nullopt},
        {"number is no string", problemOf(StoredJson::requiredString(r, u"one")),
         Problem::wrongKind},
        {"boolean", problemOf(StoredJson::requiredBoolean(r, u"b")), std::nullopt},
        {"1 is no stored boolean", problemOf(StoredJson::requiredBoolean(r, u"one")),
         Problem::wrongKind},
        {"integer", problemOf(StoredJson::requiredInteger(r, u"i")), std::nullopt},
        {"a fraction is no integer", problemOf(StoredJson::requiredInteger(r, u"half")),
         Problem::wrongKind},
        {"true is no integer", problemOf(StoredJson::requiredInteger(r, u"b")), Problem::wrongKind},
        {"number", problemOf(StoredJson::requiredNumber(r, u"n")), std::nullopt},
        {"true is no stored number", problemOf(StoredJson::requiredNumber(r, u"b")),
         Problem::wrongKind},
        {"array", problemOf(StoredJson::requiredArray(r, u"a")), std::nullopt},
        {"missing", problemOf(StoredJson::requiredString(r, u"none")), Problem::missingMember},
        {"null counts as missing", problemOf(StoredJson::requiredNumber(r, u"z")),
         Problem::missingMember},
        {"not an object", problemOf(StoredJson::object(QJsonValue(3))), Problem::notAnObject},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.problem, c.expected) << c.name;
    }
    // A detour through double would round this to 9223372036854775808, so the integer must be read
    // as such.
    EXPECT_EQ(*StoredJson::requiredInteger(r, u"big"), 9223372036854775807LL);
}

TEST(StoredJson, OptionalStringsReadMissingAndNullAsAbsent) {
    const QJsonObject r = record();
    // Two layers are unwrapped here: the outer one tells an error from success, the inner one a
    // string from an absent member.
    EXPECT_EQ(*StoredJson::optionalString(r, u"s"), QStringLiteral("x"));
    EXPECT_EQ(*StoredJson::optionalString(r, u"none"), std::nullopt);
    EXPECT_EQ(*StoredJson::optionalString(r, u"z"), std::nullopt);
    const auto wrong = StoredJson::optionalString(r, u"one");
    ASSERT_FALSE(wrong);
    // The error carries the name of the member as well, which the descriptions below rely on.
    EXPECT_EQ(wrong.error(), (StoredJson::DecodingError{Problem::wrongKind, "one"}));
}

TEST(StoredJson, DescriptionsNameTheMember) {
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((StoredJson::DecodingError{Problem::missingMember, "name"}).description(),
              QStringLiteral("The stored record has no “name” member."));
    EXPECT_EQ((StoredJson::DecodingError{Problem::wrongKind, "shared"}).description(),
              QStringLiteral("The stored record’s “shared” member has the wrong kind."));
}

} // namespace
} // namespace harlune
