/*
 * Checks that JsonTree reads a text as QJsonDocument does, and that QtJsonView answers like the Qt
 * values under it. parseDifference gives the same bytes to both parsers, compares acceptance or
 * error, then lets difference walk the two results together; the answer names the first place
 * where they part, or is empty. A fixed table and thousands of texts from RandomJson take that
 * same path, with Qt's reading as the expectation. The remaining tests look at which parser did
 * the work and at what absent or mismatched values answer.
 */
#include "core/JsonTree.h"
#include "core/QtJsonView.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// Empty when the tree value (a JsonTree or QtJsonView value) reads exactly as the Qt value: the
// same kind, the same answers to the questions the readers ask (the sign of a zero included),
// the same members and elements.
template <class Value>
std::string difference(const Value& tree, const QJsonValue& qt, const std::string& at) {
    const auto differs = [&at](const char* what) { return at + ": " + what; };
    // Kinds are compared first, so the checks below may ask qt alone which branch to take.
    if (tree.isUndefined() != qt.isUndefined() || tree.isNull() != qt.isNull() ||
        tree.isBool() != qt.isBool() || tree.isDouble() != qt.isDouble() ||
        tree.isString() != qt.isString() || tree.isArray() != qt.isArray() ||
        tree.isObject() != qt.isObject()) {
        return differs("kind");
    }
    // Asked with both defaults because one would hide a mismatch: a stored false and a value that
    // is no boolean both answer false to toBool(false), but only the stored one still does to
    // toBool(true).
    if (tree.toBool(false) != qt.toBool(false) || tree.toBool(true) != qt.toBool(true)) {
        return differs("boolean");
    }
    // 7.5 is the answer of a value that is no number. Comparison treats 0.0 and -0.0 as equal,
    // hence the signbit check, and toInteger is asked with two defaults so that a stored 0 cannot
    // pass for a value without an integer.
    const double treeNumber = tree.toDouble(7.5);
    const double qtNumber = qt.toDouble(7.5);
    if (treeNumber != qtNumber || std::signbit(treeNumber) != std::signbit(qtNumber) ||
        tree.toInteger(0) != qt.toInteger(0) || tree.toInteger(1) != qt.toInteger(1)) {
        return differs("number");
    }
    if (tree.toString() != qt.toString()) {
        return differs("text");
    }
    if (qt.isArray()) {
        const QJsonArray array = qt.toArray();
        const auto treeArray = tree.toArray();
        if (treeArray.size() != array.size()) {
            return differs("element count");
        }
        // Counts the steps of the tree's iterator, apart from what size() claims. A walk too far
        // compares with the Undefined that at() gives past the end; one that stops short is caught
        // after the loop.
        qsizetype index = 0;
        for (const Value element : treeArray) {
            // The path grows with each level, so a fault in the second element of the top object's
            // member a is reported as top.a[1].
            std::string inner =
                difference(element, array.at(index), at + "[" + std::to_string(index) + "]");
            if (!inner.empty()) {
                return inner;
            }
            ++index;
        }
        if (index != array.size()) {
            return differs("elements walked");
        }
    }
    if (qt.isObject()) {
        const QJsonObject object = qt.toObject();
        const auto treeObject = tree.toObject();
        if (treeObject.size() != object.size()) {
            return differs("member count");
        }
        qsizetype walked = 0;
        // Members are looked up by key and not by position, so the tree may keep them in another
        // order than Qt, which sorts them by key.
        for (const auto member : treeObject) {
            const QString key = member.key();
            if (!object.contains(key)) {
                return differs("unknown member");
            }
            std::string inner =
                difference(member.value(), object.value(key), at + "." + key.toStdString());
            if (!inner.empty()) {
                return inner;
            }
            ++walked;
        }
        if (walked != object.size()) {
            return differs("members walked");
        }
    }
    return {};
}

QJsonValue topLevel(const JsonRead::TopLevel& document) {
    if (const auto* object = std::get_if<QJsonObject>(&document)) {
        return *object;
    }
    return std::get<QJsonArray>(document);
}

// Empty when JsonTree reads `bytes` as QJsonDocument does: both accept them and read the same
// values, or both refuse them with the same error.
std::string parseDifference(const QByteArray& bytes) {
    const auto qt = JsonRead::parseDocument(bytes);
    const auto tree = JsonTree::parse(bytes);
    if (qt.hasValue() != tree.hasValue()) {
        return qt.hasValue() ? "only Qt accepts" : "only the tree accepts";
    }
    if (!qt.hasValue()) {
        return qt.error() == tree.error() ? std::string() : "another error";
    }
    const QJsonValue top = topLevel(*qt);
    // The Qt result is also wrapped in a QtJsonView and compared with itself, so each accepted
    // text tests the view too. The path starts with view or top, which tells which of the two went
    // wrong.
    std::string viewDifference =
        difference(QtJsonView::Value(QCborValue::fromJsonValue(top)), top, "view");
    if (!viewDifference.empty()) {
        return viewDifference;
    }
    return difference(tree->root(), top, "top");
}

TEST(JsonTree, ReadsEveryEdgeCaseAsQJsonDocumentDoes) {
    const std::string deepArrays = std::string(1024, '[') + std::string(1024, ']');
    // One level deeper than the string above, so the pair holds both parsers to the same nesting
    // limit.
    const std::string tooDeepArrays = std::string(1025, '[') + std::string(1025, ']');
    std::string deepObjects;
    for (int i = 0; i < 1024; ++i) {
        deepObjects += "{\"a\":";
    }
    deepObjects += "1" + std::string(1024, '}');
    struct Case {
        const char* name;
        // A std::string and not a C string, because some rows contain a raw NUL byte. Those rows
        // pass their length, 7 and 4, or the text would end at the NUL.
        std::string bytes;
    };
    // No row says whether its text is valid: [1,] or 1025 nested arrays only have to get the same
    // verdict, and the same error, from both parsers.
    const Case cases[] = {
        {"underflow to zero", "[1e-400]"},
        {"negative underflow", "[-1e-400]"},
        {"smallest subnormal", "[4.9e-324]"},
        {"below half the smallest subnormal", "[2e-324]"},
        {"zero with a tiny exponent", "[0.0e-400]"},
        {"underflow by a long fraction", "[0." + std::string(400, '0') + "1]"},
        {"underflow after earlier zeros", "[0.0,0,1e-999,0e5]"},
        {"zeros that are zeros", "[0.0,-0.0,0e5,-0,0.000e-999]"},
        {"overflow", "[1e400]"},
        {"whole doubles", "[1.0,1e2,9.2e18,9.3e18,1e19,-9.223372036854775808e18]"},
        {"64-bit ends", "[9223372036854775807,-9223372036854775808]"},
        {"beyond 64 bits", "[9223372036854775808,18446744073709551615,18446744073709551616]"},
        {"below 64 bits", "[-9223372036854775809]"},
        {"long integer", "[123456789012345678901234567890]"},
        {"surrogate pair escape", R"(["\ud83d\ude00"])"},
        {"lone high surrogate", R"(["\ud800"])"},
        {"lone low surrogate", R"(["a\udc00b"])"},
        {"high surrogate then a letter", R"(["\ud800\u0041"])"},
        {"unknown escape", R"(["\a\'"])"},
        {"bad hex escape", R"(["\u00G1"])"},
        {"raw tab", "[\"a\tb\"]"},
        {"raw control character", "[\"a\x01\"]"},
        {"raw NUL in a string", std::string("[\"a\0b\"]", 7)},
        {"escaped NUL", R"(["\u0000"])"},
        {"byte order mark", "\xef\xbb\xbf[1]"},
        {"escaped byte order mark at the start of a key and a value",
         R"({"\ufeffk":"\ufeffv","k":["\ufeff"]})"},
        {"raw byte order mark at the start of a key and a value",
         "{\"\xef\xbb\xbfk\":\"\xef\xbb\xbfv\",\"k\":[\"\xef\xbb\xbf\"]}"},
        {"repeated key that differs by a byte order mark",
         "{\"k\":1,\"\xef\xbb\xbfk\":2,\"\\ufeffk\":3}"},
        {"noncharacter", "[\"\xef\xbf\xbe\"]"},
        {"encoded surrogate", "[\"\xed\xa0\x80\"]"},
        {"overlong encoding", "[\"\xc0\xaf\"]"},
        {"beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]"},
        {"cut sequence", "[\"\xe2\x82\"]"},
        {"trailing comma in an array", "[1,]"},
        {"trailing comma in an object", R"({"a":1,})"},
        {"leading zero", "[01]"},
        {"bare decimal point", "[1.]"},
        {"leading decimal point", "[.5]"},
        {"plus sign", "[+1]"},
        {"cut exponent", "[1e]"},
        {"repeated key", R"({"a":1,"b":0,"a":2,"a":{"c":[]}})"},
        {"repeated key in a large object",
         R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,)"
         R"("k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k5":"five",)"
         R"("k0":null,"k5":[5]})"},
        {"escaped key equal to another", R"({"id":1,"i\u0064":2})"},
        {"blanks around", " \r\n\t[1] \n"},
        {"text after", "[1] x"},
        {"NUL after", std::string("[1]\0", 4)},
        {"form feed before", "\x0c[1]"},
        {"nothing", ""},
        {"only blanks", "  "},
        {"bare number", "1"},
        {"bare string", R"("s")"},
        {"bare null", "null"},
        {"misspelt literal", "[tru]"},
        {"literals", "[true,false,null]"},
        {"empty containers", R"({"a":{},"b":[],"c":[{}]})"},
        {"non-ASCII key and text", R"({"é":"ü\u00e9","日本":"語"})"},
        {"1024 nested arrays", deepArrays},
        {"1025 nested arrays", tooDeepArrays},
        {"1024 nested objects", deepObjects},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDifference(QByteArray::fromStdString(c.bytes)), "") << c.name;
    }
}

TEST(JsonTree, SimdjsonReadsOrdinaryDocumentsAndQtTheRest) {
    struct Case {
        const char* name;
        const char* bytes;
        bool bySimdjson;
    };
    // The last three rows must still parse, just not by simdjson: Qt takes .5 and a lone
    // surrogate, and a text that starts with a byte order mark has to go to it as well.
    const Case cases[] = {
        {"ordinary object", R"({"a":[1,2.5,"x",true,null],"b":{"c":-0.0}})", true},
        {"zeros and a zero exponent", "[0.0,0e-999]", true},
        {"leading decimal point, which only Qt takes", "[.5]", false},
        {"lone surrogate", R"(["\ud800"])", false},
        {"byte order mark", "\xef\xbb\xbf[1]", false},
    };
    for (const Case& c : cases) {
        const auto tree = JsonTree::parse(QByteArray(c.bytes));
        ASSERT_TRUE(tree.hasValue()) << c.name;
        EXPECT_EQ(tree->parsedBySimdjson(), c.bySimdjson) << c.name;
    }
}

TEST(JsonTree, AQtObjectViewedAnswersAsItsValuesDo) {
    // Built in code, so Qt holds the whole doubles as doubles, not as the parser's integers.
    const QJsonObject object{{"whole", 2.0},
                             {"negativeZero", -0.0},
                             {"half", 0.5},
                             {"big", 1e300},
                             {"int", qint64(-7)},
                             {"text", "t"},
                             {"yes", true},
                             {"nothing", QJsonValue()},
                             {"list", QJsonArray{1.0, "x", QJsonObject{{"a", 1}}}}};
    EXPECT_EQ(difference(QtJsonView::Value(QCborValue::fromJsonValue(object)), object, "top"), "");
    const QtJsonView::Object view(object);
    EXPECT_TRUE(view.value("missing").isUndefined());
    EXPECT_TRUE(view.value("text").isString("t"));
    EXPECT_FALSE(view.value("int").isString("-7"));
    // The default 9 shows which answer is real: 2.0 is held as a double but is whole, so it gives
    // 2, while 0.5 has no integer value and gives back 9.
    EXPECT_EQ(view.value("whole").toInteger(9), 2);
    EXPECT_EQ(view.value("half").toInteger(9), 9);
}

TEST(JsonTree, MissingMembersAndOtherKindsReadAsNothing) {
    const auto tree = JsonTree::parse(R"({"a":"text","n":3})");
    ASSERT_TRUE(tree.hasValue());
    const JsonTree::Object root = tree->root().toObject();
    EXPECT_TRUE(root.value("missing").isUndefined());
    EXPECT_FALSE(root.contains("missing"));
    EXPECT_TRUE(root.contains("a"));
    EXPECT_TRUE(root.value("a").isString("text"));
    // The whole text has to match; a prefix does not count.
    EXPECT_FALSE(root.value("a").isString("tex"));
    EXPECT_FALSE(root.value("n").isString("3"));
    // Asking a number for its object, array or text gives an empty one, so a caller can chain
    // without testing the kind first.
    EXPECT_TRUE(root.value("n").toObject().isEmpty());
    EXPECT_TRUE(root.value("n").toArray().isEmpty());
    EXPECT_EQ(root.value("n").toString(), QString());
    EXPECT_EQ(JsonTree::Value().toInteger(4), 4);
    EXPECT_EQ(JsonTree::Object().begin(), JsonTree::Object().end());
}

// Random JSON texts, most of them valid, in the shapes where two parsers could disagree:
// number forms at the edges of the double range, escapes Qt takes and simdjson does not, raw
// bytes of every kind, repeated keys; then each text again with one byte changed.
class RandomJson {
public:
    // The seed fixes the sequence of draws, so a failing text comes back on the next run. Another
    // standard library may produce other texts, as the standard leaves the distribution's method
    // open.
    explicit RandomJson(std::uint32_t seed) : random_(seed) {}

    std::string document() {
        std::string text;
        blank(text);
        if (chance(2)) {
            object(text, 0);
        } else {
            array(text, 0);
        }
        blank(text);
        return text;
    }

    // Erases, inserts or overwrites one byte at a random place. An empty text goes back unchanged
    // because pick(0) has no valid answer. Overwriting may put back the byte that was there, and a
    // change inside a multi-byte character can leave broken UTF-8.
    std::string mutated(std::string text) {
        if (text.empty()) {
            return text;
        }
        const std::size_t at = pick(text.size());
        // The sizeof minus one below keeps the literal's closing NUL out of the draw.
        const char replacements[] = "{}[]\",:\\0123456789.eE+-tfnul \x01\x7f\xc3\xa9\xff";
        switch (pick(3)) {
        case 0:
            text.erase(at, 1);
            break;
        case 1:
            text.insert(at, 1, replacements[pick(sizeof replacements - 1)]);
            break;
        default:
            text[at] = replacements[pick(sizeof replacements - 1)];
            break;
        }
        return text;
    }

private:
    // Gives 0 to count - 1, each equally likely, as both bounds are inclusive. count must be at
    // least 1, since 0 - 1 would wrap to the largest size_t.
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }
    bool chance(std::size_t oneIn) { return pick(oneIn) == 0; }

    void blank(std::string& text) {
        static const char blanks[] = " \t\n\r";
        // Draws again after each blank, so three calls in four add nothing and a run of two or
        // more comes one time in sixteen.
        while (chance(4)) {
            text += blanks[pick(4)];
        }
    }

    void value(std::string& text, int depth) {
        // Past depth 3 the draw is 2 to 5, which leaves out objects and arrays and so ends the
        // recursion. The top container has depth 0, so containers nest at most five deep.
        switch (depth > 3 ? 2 + pick(4) : pick(6)) {
        case 0:
            object(text, depth + 1);
            break;
        case 1:
            array(text, depth + 1);
            break;
        case 2:
            string(text);
            break;
        // Numbers own two cases, so they come up twice as often as any other kind.
        case 3:
        case 4:
            number(text);
            break;
        default: {
            static const char* const literals[] = {"true", "false", "null"};
            text += literals[pick(3)];
            break;
        }
        }
    }

    void object(std::string& text, int depth) {
        // Seven spellings for up to five members, so repeated keys are common. The two spellings
        // of id are one key once the escape is decoded, which a reader comparing raw bytes would
        // miss.
        static const char* const keys[] = {"\"a\"", "\"b\"",        "\"id\"",  "\"i\\u0064\"",
                                           "\"\"",  "\"\xc3\xa9\"", "\"k\\n\""};
        text += '{';
        const std::size_t count = pick(6);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                text += ',';
            }
            blank(text);
            text += keys[pick(std::size(keys))];
            blank(text);
            text += ':';
            blank(text);
            value(text, depth);
            blank(text);
        }
        text += '}';
    }

    void array(std::string& text, int depth) {
        text += '[';
        const std::size_t count = pick(6);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                text += ',';
            }
            blank(text);
            value(text, depth);
            blank(text);
        }
        text += ']';
    }

    // Adds between 1 and most digits, and the first may be 0. So number() calls it only where a
    // zero is allowed: after a nonzero digit or after the point.
    void digits(std::string& text, std::size_t most) {
        const std::size_t count = 1 + pick(most);
        for (std::size_t i = 0; i < count; ++i) {
            text += static_cast<char>('0' + pick(10));
        }
    }

    void number(std::string& text) {
        if (chance(2)) {
            text += '-';
        }
        if (chance(3)) {
            // JSON allows no digit after a leading 0, so this branch adds none; 01 would be
            // refused.
            text += '0';
        } else {
            text += static_cast<char>('1' + pick(9));
            if (chance(2)) {
                // The long form reaches 25 digits with the first one, well past the 19 of
                // INT64_MAX, so whole numbers that fit no 64-bit integer turn up.
                digits(text, chance(4) ? 24 : 6);
            }
        }
        if (chance(2)) {
            text += '.';
            if (chance(6)) {
                // A 0, the point, 399 zeros and a 1 make 1e-400, which underflows with no exponent
                // in the text.
                text += std::string(pick(400), '0');
            }
            digits(text, 8);
        }
        if (chance(2)) {
            text += chance(2) ? 'e' : 'E';
            if (chance(2)) {
                text += chance(3) ? '+' : '-';
            }
            // Clustered where the double range ends, near 1.8e308 and 4.9e-324. There the digits
            // in front decide: 1e308 fits and 2e308 overflows.
            static const char* const exponents[] = {"0",   "5",   "17",  "300", "307", "308", "309",
                                                    "320", "323", "324", "325", "400", "999"};
            text += exponents[pick(std::size(exponents))];
        }
    }

    void string(std::string& text) {
        static const char* const pieces[] = {"a",
                                             "Z",
                                             " ",
                                             "\\\"",
                                             "\\\\",
                                             "\\/",
                                             "\\b",
                                             "\\f",
                                             "\\n",
                                             "\\r",
                                             "\\t",
                                             "\\u0041",
                                             "\\u00e9",
                                             "\\u0000",
                                             "\\u001f",
                                             "\\ud83d\\ude00",
                                             "\\ud800",
                                             "\\udfff",
                                             "\\ud800\\u0041",
                                             "\\a",
                                             "\\x",
                                             "\xc3\xa9",
                                             "\xe2\x80\xa8",
                                             "\xf0\x9f\x98\x80",
                                             "\xef\xbf\xbf",
                                             "\x7f",
                                             "\t",
                                             "\x1f",
                                             "\xed\xa0\x80",
                                             "\xc0\x80",
                                             "\xff"};
        text += '"';
        const std::size_t count = pick(5);
        for (std::size_t i = 0; i < count; ++i) {
            // Mostly the pieces every parser takes; the others only now and then.
            text += pieces[chance(3) ? pick(std::size(pieces)) : pick(3)];
        }
        text += '"';
    }

    // One engine serves every draw, so a draw added or moved anywhere changes the texts after it.
    std::mt19937 random_;
};

TEST(JsonTree, ReadsRandomDocumentsAsQJsonDocumentDoes) {
    RandomJson random(20261219);
    int bySimdjson = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = random.document();
        const QByteArray bytes = QByteArray::fromStdString(text);
        ASSERT_EQ(parseDifference(bytes), "") << text;
        // parseDifference keeps its tree to itself, so the text is parsed again here just to ask
        // which parser took it. hasValue comes first because a random text may be refused.
        const auto tree = JsonTree::parse(bytes);
        bySimdjson += tree.hasValue() && tree->parsedBySimdjson() ? 1 : 0;
        const std::string changed = random.mutated(text);
        ASSERT_EQ(parseDifference(QByteArray::fromStdString(changed)), "") << changed;
    }
    // The fast path must have been taken often enough for the comparison to mean something.
    EXPECT_GT(bySimdjson, 300);
}

} // namespace
} // namespace harlune
