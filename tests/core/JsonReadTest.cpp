/*
 * Checks how JSON bytes become a document and how single values read as strings, booleans,
 * numbers, integers and lists. The document tests feed whole texts to the parser and compare the
 * resulting type or error. The table tests after them write one value as text, let Qt parse it and
 * ask the readers for it. Where a case also goes through treeValueOf, the same text is parsed
 * again into a JsonTree, and the readers must give the same answers. In the tables nullopt is the
 * expected answer for a value the reader does not take.
 */
#include "core/JsonRead.h"
#include "core/JsonTree.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// The value of `json` read as the one element of an array, or Undefined (a missing member)
// for nullptr.
QJsonValue valueOf(const char* json) {
    if (json == nullptr) {
        return QJsonValue(QJsonValue::Undefined);
    }
    // QJsonDocument takes only an object or array at the top, so a bare 12 would be refused; as
    // [12] it parses and comes back out as element 0.
    const QByteArray wrapped = QByteArray("[") + json + "]";
    const QJsonDocument document = QJsonDocument::fromJson(wrapped);
    // EXPECT does not return, so for a text that fails to parse, array() is empty and at(0) gives
    // Undefined, which reads like a missing member.
    EXPECT_TRUE(document.isArray()) << json;
    return document.array().at(0);
}

// The same value in a JsonTree, which the readers must read alike; the tree is kept alive with
// the value.
struct TreeValue {
    // Empty for a nullptr json, when value stays default-constructed and must read as a missing
    // member does.
    std::optional<JsonTree> tree;
    JsonTree::Value value;
};

TreeValue treeValueOf(const char* json) {
    if (json == nullptr) {
        return {};
    }
    auto parsed = JsonTree::parse(QByteArray("[") + json + "]");
    EXPECT_TRUE(parsed.hasValue()) << json;
    // The tree moves into result before the value is taken, so the value is read from the tree
    // that leaves with it and not from the moved-from parsed.
    TreeValue result{std::move(*parsed), {}};
    result.value = *result.tree->root().toArray().begin();
    return result;
}

TEST(JsonReadDocument, TellsObjectsArraysAndTheReadersOwnErrorsApart) {
    enum class Kind { object, array, error };
    struct Case {
        const char* name;
        const char* bytes;
        Kind kind;
        const char* message; // Qt's own text, for errors
    };
    // A bare scalar is refused just as no bytes at all, because only an object or array may stand
    // at the top. 1e999 is well formed but overflows a double, so it fails as an illegal number
    // instead of becoming infinity.
    const Case cases[] = {
        {"object", R"({"a":1})", Kind::object, nullptr},
        {"empty object with blanks around", " \n{} ", Kind::object, nullptr},
        {"array", "[1,2]", Kind::array, nullptr},
        {"bare string", R"("x")", Kind::error, "illegal value"},
        {"bare number", "12", Kind::error, "illegal value"},
        {"bare boolean", "true", Kind::error, "illegal value"},
        {"bare null", "null", Kind::error, "illegal value"},
        {"no bytes", "", Kind::error, "illegal value"},
        {"unfinished object", R"({"a":)", Kind::error, "unterminated object"},
        {"text after the document", R"({"a":1} x)", Kind::error,
         "garbage at the end of the document"},
        {"NaN is no JSON", R"({"a":NaN})", Kind::error, "illegal number"},
        {"a number too large for a double", R"({"a":1e999})", Kind::error, "illegal number"},
    };
    for (const auto& c : cases) {
        const auto parsed = JsonRead::parseDocument(QByteArray(c.bytes));
        // The ASSERTs leave the test before *parsed or error() is read from a result that does not
        // hold it. The message is compared only for errors, so the other rows can carry nullptr.
        switch (c.kind) {
        case Kind::object:
            ASSERT_TRUE(parsed.hasValue()) << c.name;
            EXPECT_TRUE(std::holds_alternative<QJsonObject>(*parsed)) << c.name;
            break;
        case Kind::array:
            ASSERT_TRUE(parsed.hasValue()) << c.name;
            EXPECT_TRUE(std::holds_alternative<QJsonArray>(*parsed)) << c.name;
            break;
        case Kind::error:
            ASSERT_FALSE(parsed.hasValue()) << c.name;
            EXPECT_EQ(parsed.error().message, QString::fromLatin1(c.message)) << c.name;
            break;
        }
    }
}

// U+FEFF inside a string is text like any other, at its start too, raw or escaped; only a mark
// before the whole document is no text and is skipped. (Qt's reader, and the fast one, used to
// drop it from the start of a key or a value.)
TEST(JsonReadDocument, KeepsAByteOrderMarkInEveryStringAndSkipsOneBeforeTheDocument) {
    // The mark's three UTF-8 bytes, joined in with + because a hex escape inside a longer literal
    // would swallow a following hex digit, such as the letter a.
    const QByteArray raw("\xEF\xBB\xBF");
    const QString mark(QChar(0xFEFF));
    struct Case {
        const char* name;
        QByteArray bytes; // an object of one member
        QString key;
        QString value;
    };
    // Each mark inside a string counts: raw twice before k gives a key of three units, mark, mark,
    // k. In the last row the mark before the document goes and the key's own mark stays.
    const Case cases[] = {
        {"escaped at the start", R"({"\ufeffk":"\ufeffv"})", mark + "k", mark + "v"},
        {"raw at the start", "{\"" + raw + "k\":\"" + raw + "v\"}", mark + "k", mark + "v"},
        {"raw twice at the start", "{\"" + raw + raw + "k\":\"v\"}", mark + mark + "k", "v"},
        {"raw alone", "{\"" + raw + "\":\"" + raw + "\"}", mark, mark},
        {"raw in the middle and at the end", "{\"k" + raw + "k\":\"v" + raw + "\"}",
         "k" + mark + "k", "v" + mark},
        {"raw after an escaped quote", "{\"k\":\"\\\"" + raw + "\"}", "k", "\"" + mark},
        {"escaped and raw in a row", "{\"k\":\"\\ufeff" + raw + "\"}", "k", mark + mark},
        {"before the document", raw + R"({"k":"v"})", "k", "v"},
        {"before the document and in a string", raw + "{\"" + raw + "k\":\"v\"}", mark + "k", "v"},
    };
    for (const Case& c : cases) {
        const auto parsed = JsonRead::parseDocument(c.bytes);
        ASSERT_TRUE(parsed.hasValue()) << c.name;
        const QJsonObject object = std::get<QJsonObject>(*parsed);
        ASSERT_EQ(object.size(), 1) << c.name;
        EXPECT_EQ(object.begin().key(), c.key) << c.name;
        EXPECT_EQ(object.begin().value().toString(), c.value) << c.name;

        // The tree parses the same bytes by itself and must keep and skip the same marks.
        const auto tree = JsonTree::parse(c.bytes);
        ASSERT_TRUE(tree.hasValue()) << c.name;
        const JsonTree::Object treeObject = tree->root().toObject();
        ASSERT_EQ(treeObject.size(), 1) << c.name;
        EXPECT_EQ((*treeObject.begin()).key(), c.key) << c.name << " (tree)";
        EXPECT_EQ((*treeObject.begin()).value().toString(), c.value) << c.name << " (tree)";
    }

    // A mark between values is no JSON, and text that is no JSON gives Qt's own error for the
    // bytes as they are, where a mark in a string comes before the fault too.
    const QByteArray faults[] = {
        R"({"a":1,)" + raw + R"("b":2})",
        "[1" + raw + "]",
        "{\"" + raw + "a\":x}",
        "[\"" + raw + "\",\"" + raw + "\" 1]",
    };
    for (const QByteArray& bytes : faults) {
        // The expected error comes from Qt on the unchanged bytes, offset included. A reader that
        // took out a three-byte mark ahead of the fault before parsing would report an offset
        // three too small.
        QJsonParseError qt{};
        QJsonDocument::fromJson(bytes, &qt);
        // Guards the table itself: a row that Qt accepts would leave no error to compare.
        ASSERT_NE(qt.error, QJsonParseError::NoError) << bytes.constData();
        const auto parsed = JsonRead::parseDocument(bytes);
        ASSERT_FALSE(parsed.hasValue()) << bytes.constData();
        EXPECT_EQ(parsed.error(), (JsonRead::SyntaxError{qt.errorString(), qt.offset}))
            << bytes.constData();
    }
}

TEST(JsonReadKinds, ReadEachValueByTheCloudTable) {
    struct Case {
        const char* name;
        const char* json; // nullptr: a missing member
        std::optional<QString> string;
        std::optional<bool> boolean;
        std::optional<double> number;
    };
    // Booleans and numbers cross over only at 0 and 1: true reads as 1.0 and 1 as true, but 2
    // gives no boolean. QString() equals any empty string, so that row expects text that is
    // present but empty, which is not nullopt. For -0 the comparison with 0.0 ignores the sign.
    const Case cases[] = {
        {"string", R"("x")", QStringLiteral("x"), std::nullopt, std::nullopt},
        {"empty string", R"("")", QString(), std::nullopt, std::nullopt},
        {"string of a digit is no number", R"("1")", QStringLiteral("1"), std::nullopt,
         std::nullopt},
        {"string true is no boolean", R"("true")", QStringLiteral("true"), std::nullopt,
         std::nullopt},
        {"true reads as 1", "true", std::nullopt, true, 1.0},
        {"false reads as 0", "false", std::nullopt, false, 0.0},
        {"number 1 reads as true", "1", std::nullopt, true, 1.0},
        {"number 0 reads as false", "0", std::nullopt, false, 0.0},
        {"1.0 is 1", "1.0", std::nullopt, true, 1.0},
        {"negative zero is 0", "-0", std::nullopt, false, 0.0},
        {"2 is no boolean", "2", std::nullopt, std::nullopt, 2.0},
        {"0.5 is no boolean", "0.5", std::nullopt, std::nullopt, 0.5},
        {"null", "null", std::nullopt, std::nullopt, std::nullopt},
        {"missing", nullptr, std::nullopt, std::nullopt, std::nullopt},
        {"array", "[1]", std::nullopt, std::nullopt, std::nullopt},
        {"object", R"({"a":1})", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const QJsonValue value = valueOf(c.json);
        EXPECT_EQ(JsonRead::asString(value), c.string) << c.name;
        EXPECT_EQ(JsonRead::asBoolean(value), c.boolean) << c.name;
        EXPECT_EQ(JsonRead::asNumber(value), c.number) << c.name;
        // These two need no column: the kind Qt reports for the value is the expectation.
        EXPECT_EQ(JsonRead::asObject(value).has_value(), value.isObject()) << c.name;
        EXPECT_EQ(JsonRead::asArray(value).has_value(), value.isArray()) << c.name;
        const TreeValue tree = treeValueOf(c.json);
        EXPECT_EQ(JsonRead::asString(tree.value), c.string) << c.name << " (tree)";
        EXPECT_EQ(JsonRead::asBoolean(tree.value), c.boolean) << c.name << " (tree)";
        EXPECT_EQ(JsonRead::asNumber(tree.value), c.number) << c.name << " (tree)";
    }
}

TEST(JsonReadKinds, AListOfObjectsWithOneOtherElementCountsAsMissing) {
    struct Case {
        const char* name;
        const char* json;
        // The list's length, or nullopt when the value is no list of objects; 0 and nullopt are
        // different answers.
        std::optional<qsizetype> count;
    };
    // One foreign element loses the whole list instead of being skipped: [{}, 1, {}] gives
    // nullopt, not a list of 2.
    const Case cases[] = {
        {"empty array is an empty list", "[]", 0},
        {"objects only", R"([{}, {"a":1}])", 2},
        {"one number among objects", R"([{}, 1, {}])", std::nullopt},
        {"one null among objects", R"([{}, null])", std::nullopt},
        {"one array among objects", R"([{}, []])", std::nullopt},
        {"an object is no list", "{}", std::nullopt},
        {"missing", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto list = JsonRead::asObjectList(valueOf(c.json));
        EXPECT_EQ(list ? std::optional<qsizetype>(list->size()) : std::nullopt, c.count) << c.name;
    }
}

TEST(JsonReadKinds, MembersReadAsTheirValuesAndNullIsPresent) {
    // b holds 1 and n holds true, so the member readers must apply the same crossing between
    // booleans and numbers as the value readers.
    const QJsonObject object =
        QJsonDocument::fromJson(R"({"s":"x","b":1,"n":true,"o":{},"l":[{}],"a":[2],"z":null})")
            .object();
    EXPECT_EQ(JsonRead::stringMember(object, u"s"), QStringLiteral("x"));
    EXPECT_EQ(JsonRead::booleanMember(object, u"b"), true);
    EXPECT_EQ(JsonRead::numberMember(object, u"n"), 1.0);
    EXPECT_TRUE(JsonRead::objectMember(object, u"o"));
    EXPECT_EQ(JsonRead::objectListMember(object, u"l")->size(), 1);
    EXPECT_EQ(JsonRead::arrayMember(object, u"a")->size(), 1);
    // Read as a string, a missing member and a null one both give nothing; hasMember is what tells
    // them apart.
    EXPECT_FALSE(JsonRead::stringMember(object, u"missing"));
    EXPECT_FALSE(JsonRead::stringMember(object, u"z"));
    EXPECT_TRUE(JsonRead::hasMember(object, u"z")) << "null is present";
    EXPECT_FALSE(JsonRead::hasMember(object, u"missing"));
}

TEST(JsonReadIntegers, TakeWholeNumbersExactlyAndTreatTheEdgesAsTold) {
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        const char* json;
        std::optional<std::int64_t> truncated;
        // Optional although it clamps: a number outside the range gives the nearer limit, but
        // null, a string or a missing member still gives nullopt.
        std::optional<std::int64_t> saturated;
        std::optional<std::int64_t> exact;
    };
    // The three readers part at fractions, booleans and the range ends. 7.9 gives 7, 7 and
    // nothing; 9223372036854775808, one past the top, gives nothing, INT64_MAX and nothing. 1e2 is
    // exact, because the value counts and not the way it is written.
    const Case cases[] = {
        {"fraction cut toward zero", "7.9", 7, 7, std::nullopt},
        {"negative fraction cut toward zero", "-1.5", -1, -1, std::nullopt},
        {"true reads as 1 but is no stored integer", "true", 1, 1, std::nullopt},
        {"false reads as 0", "false", 0, 0, std::nullopt},
        {"whole number", "42", 42, 42, 42},
        {"exponent form of a whole number", "1e2", 100, 100, 100},
        // 2^53 + 1 has no double: a reading through double would give ...992.
        {"beyond double precision, taken exactly", "9007199254740993", 9007199254740993LL,
         9007199254740993LL, 9007199254740993LL},
        {"INT64_MAX exactly", "9223372036854775807", int64Max, int64Max, int64Max},
        {"INT64_MIN exactly", "-9223372036854775808", int64Min, int64Min, int64Min},
        {"one past INT64_MAX", "9223372036854775808", std::nullopt, int64Max, std::nullopt},
        {"below INT64_MIN", "-1e19", std::nullopt, int64Min, std::nullopt},
        {"huge", "1e300", std::nullopt, int64Max, std::nullopt},
        {"huge negative", "-1e300", std::nullopt, int64Min, std::nullopt},
        {"digits in a string are no number", R"("7")", std::nullopt, std::nullopt, std::nullopt},
        {"null", "null", std::nullopt, std::nullopt, std::nullopt},
        {"missing", nullptr, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Qt keeps an integer literal that fits 64 bits as an integer, so 9007199254740993 reaches
        // the readers with its last digit intact.
        const QJsonValue value = valueOf(c.json);
        EXPECT_EQ(JsonRead::truncatedInteger(value), c.truncated) << c.name;
        EXPECT_EQ(JsonRead::saturatedInteger(value), c.saturated) << c.name;
        EXPECT_EQ(JsonRead::exactInteger(value), c.exact) << c.name;
        const TreeValue tree = treeValueOf(c.json);
        EXPECT_EQ(JsonRead::truncatedInteger(tree.value), c.truncated) << c.name << " (tree)";
        EXPECT_EQ(JsonRead::saturatedInteger(tree.value), c.saturated) << c.name << " (tree)";
        EXPECT_EQ(JsonRead::exactInteger(tree.value), c.exact) << c.name << " (tree)";
    }
}

} // namespace
} // namespace harlune
