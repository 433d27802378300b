#include "core/JsonWrite.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace harlune {
namespace {

TEST(JsonWrite, WritesCompactTextForFiniteDocuments) {
    const QJsonObject object{
        {"b", QJsonObject{{"c", true}, {"d", QJsonValue()}}},
        {"a", QJsonArray{1, 0.5, "x"}},
    };
    const auto text = JsonWrite::compact(object);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"a":[1,0.5,"x"],"b":{"c":true,"d":null}})");
    EXPECT_EQ(*JsonWrite::compact(QJsonArray{}), "[]");
}

TEST(JsonWrite, FailsWhereQtWouldWriteANonFiniteNumberAsNull) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QJsonObject object;
    };
    const Case cases[] = {
        {"nan at the top", QJsonObject{{"a", nan}}},
        {"infinity in an array", QJsonObject{{"a", QJsonArray{1, inf}}}},
        {"negative infinity deep inside",
         QJsonObject{{"a", QJsonArray{QJsonObject{{"b", QJsonArray{QJsonArray{-inf}}}}}}}},
    };
    for (const auto& c : cases) {
        const auto text = JsonWrite::compact(c.object);
        ASSERT_FALSE(text) << c.name;
        EXPECT_EQ(text.error(), JsonWriteError::nonFiniteNumber) << c.name;
    }
    EXPECT_FALSE(JsonWrite::compact(QJsonArray{nan}));
    EXPECT_EQ(description(JsonWriteError::nonFiniteNumber),
              "The data holds a number that is not finite and cannot be written.");
}

TEST(JsonWrite, WritesMembersInTheOrderGivenAndLeavesUndefinedOnesOut) {
    const auto text = JsonWrite::compactInOrder({
        {"zeta", QJsonArray{QJsonObject{{"b", 1}, {"a", 2}}}},
        {"skipped", QJsonValue(QJsonValue::Undefined)},
        {"alpha \"quoted\"\n", "line\nbreak é →"},
        {"nothing", QJsonValue()},
        {"number", 0.25},
    });
    ASSERT_TRUE(text);
    // Inner objects keep Qt's sorted order; only the top level follows the list.
    EXPECT_EQ(*text, QByteArray(R"({"zeta":[{"a":2,"b":1}],"alpha \"quoted\"\n":)"
                                R"("line\nbreak é →","nothing":null,"number":0.25})"));
    const auto parsed = QJsonDocument::fromJson(*text);
    EXPECT_EQ(parsed.object().value("number").toDouble(), 0.25);

    EXPECT_EQ(*JsonWrite::compactInOrder({}), "{}");
    const auto infinite = JsonWrite::compactInOrder({{"a", 1}, {"b", QJsonArray{std::nan("")}}});
    ASSERT_FALSE(infinite);
    EXPECT_EQ(infinite.error(), JsonWriteError::nonFiniteNumber);
}

} // namespace
} // namespace harlune
