/*
 * Holds the JSON writer to Qt's compact output, for the one-call functions as well as for the
 * streaming CompactWriter. Fixed documents pin the exact text, the error for a number that is not
 * finite, the escape of U+FEFF and the order of keys. Random documents and a long list of doubles
 * are then written along two paths and compared byte for byte, with writeThrough turning a Qt
 * value into the matching sequence of writer calls. The random engines have fixed seeds, so a
 * failing round or number comes back on the next run.
 */
#include "core/JsonWrite.h"
#include "core/JsonRead.h"

#include <QCborValue>
#include <QJsonDocument>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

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
    // QJsonObject keeps its keys sorted, so "a" comes out first although "b" is listed first
    // above.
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
    // The bad number moves from the top to an array and then to {"a":[{"b":[[-inf]]}]}, four
    // containers below the outer object, so the search has to follow arrays and objects alike.
    const Case cases[] = {
        {"nan at the top", QJsonObject{{"a", nan}}},
        {"infinity in an array", QJsonObject{{"a", QJsonArray{1, inf}}}},
        {"negative infinity deep inside",
         QJsonObject{{"a", QJsonArray{QJsonObject{{"b", QJsonArray{QJsonArray{-inf}}}}}}}},
    };
    for (const auto& c : cases) {
        const auto text = JsonWrite::compact(c.object);
        // An assertion, because error() on the next line has a meaning only when no text came
        // back.
        ASSERT_FALSE(text) << c.name;
        EXPECT_EQ(text.error(), JsonWriteError::nonFiniteNumber) << c.name;
    }
    EXPECT_FALSE(JsonWrite::compact(QJsonArray{nan}));
    EXPECT_EQ(description(JsonWriteError::nonFiniteNumber),
              "The data holds a number that is not finite and cannot be written.");
}

// U+FEFF is written as an escape, as key and as value, at the start of a string and anywhere
// else, so that it reads back: raw, Qt's reader (and one decoding strings as QString::fromUtf8
// does) drops it from the start of a string. Everything else is Qt's own text.
TEST(JsonWrite, WritesAByteOrderMarkAsAnEscapeSoThatItReadsBack) {
    // One UTF-16 unit, which UTF-8 encodes as the three bytes EF BB BF.
    const QString mark(QChar(0xFEFF));
    const QJsonObject object{{mark + "k", mark + "v" + mark}, {"a", QJsonArray{mark, "b"}}};
    const auto text = JsonWrite::compact(object);
    ASSERT_TRUE(text);
    // The marked key sorts behind "a", since U+FEFF is the larger code unit.
    EXPECT_EQ(*text, R"({"a":["\ufeff","b"],"\ufeffk":"\ufeffv\ufeff"})");
    EXPECT_EQ(*JsonWrite::compact(QJsonArray{mark}), R"(["\ufeff"])");
    // Here the marked key stays in front, because the list decides the order and not the sorting
    // of QJsonObject.
    EXPECT_EQ(*JsonWrite::compactInOrder({{mark, mark + "x"}, {"b", 1}}),
              R"({"\ufeff":"\ufeffx","b":1})");
    // The streaming writer takes strings one at a time, so its own path is checked for a mark at
    // both ends.
    JsonWrite::CompactWriter out;
    out.beginArray();
    out.string(mark + "x" + mark);
    out.endArray();
    EXPECT_EQ(*std::move(out).finish(), R"(["\ufeffx\ufeff"])");

    const auto read = JsonRead::parseDocument(*text);
    ASSERT_TRUE(read.hasValue());
    // std::get also checks that the top level was read as an object: it throws if the variant
    // holds something else.
    EXPECT_EQ(std::get<QJsonObject>(*read), object);
    // Qt's own text of the same object is the same but for the mark.
    QByteArray qt = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Four raw marks are replaced here: one in the key, two in its value and one in the array.
    // With those spelled as escapes, the rest of Qt's text has to match as it is.
    EXPECT_EQ(qt.replace("\xEF\xBB\xBF", "\\ufeff"), *text);
}

// Writes `value` through the writer, each object's keys in Qt's order, each number as Qt holds it.
void writeThrough(JsonWrite::CompactWriter& out, const QJsonValue& value) {
    // The recursion follows the nesting: a begin and an end call enclose the children, while
    // commas and colons are left to the writer.
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out.beginObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            // Latin-1 cannot hold characters above U+00FF. That loses nothing for the plain ASCII
            // keys built below, but a document with other keys would need a different conversion
            // here.
            const QByteArray key = it.key().toLatin1();
            // The view borrows the bytes of `key`, which lives until the end of this pass and so
            // outlasts the call.
            out.key(std::string_view(key.constData(), std::size_t(key.size())));
            writeThrough(out, it.value());
        }
        out.endObject();
        break;
    }
    case QJsonValue::Array:
        out.beginArray();
        for (const QJsonValue& element : value.toArray()) {
            writeThrough(out, element);
        }
        out.endArray();
        break;
    case QJsonValue::String:
        out.string(value.toString());
        break;
    case QJsonValue::Double:
        // QJsonValue reports the type Double for whole numbers too; the CBOR form tells the two
        // apart. Sent through number(), 9223372036854775807 would be rounded to
        // 9223372036854775808.
        if (QCborValue::fromJsonValue(value).isInteger()) {
            out.integer(value.toInteger());
        } else {
            out.number(value.toDouble());
        }
        break;
    case QJsonValue::Bool:
        out.boolean(value.toBool());
        break;
    default:
        // FAIL() needs a function returning void and leaves only the current level of the
        // recursion; the callers above carry on.
        FAIL() << "no null or undefined in these documents";
    }
}

TEST(JsonWriteCompactWriter, WritesWhatCompactWritesForRandomDocuments) {
    std::mt19937_64 random(19122026);
    // Gives 0 to count - 1, so `count` must not be 0. The slight bias of the remainder does not
    // matter for choosing test data.
    const auto pick = [&random](std::uint64_t count) { return random() % count; };
    const auto text = [&]() {
        // Mostly ordinary characters, with every kind Qt escapes or encodes its own way.
        static const char16_t special[] = {0x00,   0x01,   0x08,   0x09,   0x0A,   0x0B,   0x0C,
                                           0x0D,   0x1F,   u'"',   u'\\',  u'/',   0x7F,   0x80,
                                           0xE9,   0x7FF,  0x800,  0x2028, 0xD800, 0xDBFF, 0xDC00,
                                           0xDFFF, 0xE000, 0xFEFF, 0xFFFE, 0xFFFF};
        QString result;
        // From 0 to 11 units, so empty strings occur as well.
        const auto length = pick(12);
        for (std::uint64_t i = 0; i < length; ++i) {
            // About one unit in three is special. A surrogate usually stands alone, but 0xD800
            // followed by 0xDC00 can also meet by chance and form a valid pair.
            result += pick(3) == 0 ? QChar(special[pick(std::size(special))])
                                   : QChar(char16_t(u'a' + pick(26)));
        }
        return result;
    };
    // The return type has to be spelled out: the branches return qint64 and double, from which no
    // single type could be deduced.
    const auto number = [&]() -> QJsonValue {
        switch (pick(5)) {
        case 0:
            // All 64 bits are used, so negative values and ones beyond the exact range of a double
            // turn up.
            return static_cast<qint64>(random());
        case 1:
            // Quarters from -250 to 249.75, which binary holds exactly. The cast to a signed type
            // comes before the subtraction, as an unsigned 0 - 1000 would wrap round.
            return static_cast<double>(static_cast<std::int64_t>(pick(2000)) - 1000) / 4;
        case 2: {
            // A random bit pattern reaches all magnitudes, but it can also be a NaN or an
            // infinity. Those are swapped for 0.5, since the document could not be written with
            // them.
            const double bits = std::bit_cast<double>(random());
            return std::isfinite(bits) ? bits : 0.5;
        }
        case 3: {
            // Both zeros, powers of ten of very different size, the smallest positive double
            // 5e-324 and the lowest finite one.
            static const double edges[] = {0.0,
                                           -0.0,
                                           1e15,
                                           1e16,
                                           1e21,
                                           1e-5,
                                           1e-7,
                                           5e-324,
                                           -1.7976931348623157e308,
                                           123456789012.0,
                                           0.1};
            return edges[pick(std::size(edges))];
        }
        default:
            return static_cast<qint64>(pick(1000));
        }
    };
    // One round holds 41 numbers and 61 strings, which makes 12,300 numbers and 18,300 strings in
    // all.
    for (int round = 0; round < 300; ++round) {
        QJsonArray rows;
        for (int row = 0; row < 20; ++row) {
            rows.append(QJsonObject{{"groupName", text()},
                                    {"id", text()},
                                    {"isDisabled", pick(2) == 0},
                                    {"x", number()},
                                    {"y", QJsonArray{number(), text()}}});
        }
        const QJsonObject document{{"a", rows}, {"b", number()}, {"c", text()}};
        JsonWrite::CompactWriter out;
        writeThrough(out, document);
        const auto written = std::move(out).finish();
        ASSERT_TRUE(written);
        // Stops at the first difference; the round and the fixed seed are enough to build the same
        // document again.
        ASSERT_EQ(*written, *JsonWrite::compact(document)) << "round " << round;
    }
}

// Every double as Qt writes it, short decimals (which the writer formats itself) above all:
// whole numbers, exact quarters and eighths, decimals that are exact and ones that are not.
TEST(JsonWriteCompactWriter, WritesEveryNumberAsQtDoes) {
    std::mt19937_64 random(20261219);
    // Some of these are not held as written: 9007199254740993.0 is 2^53 + 1 and rounds to an even
    // neighbour, and 999999999999999.9 becomes 999999999999999.875. 4503599627370495.5 is the
    // largest double with a fraction.
    std::vector<double> numbers = {0.0,
                                   -0.0,
                                   1e-4,
                                   -1e-4,
                                   0.0001,
                                   0.00025,
                                   1e-5,
                                   1e15,
                                   -1e15,
                                   1e15 - 1,
                                   999999999999999.9,
                                   1e16,
                                   0.1,
                                   0.5,
                                   12.25,
                                   -3.75,
                                   100,
                                   1234567.125,
                                   9007199254740993.0,
                                   4503599627370495.5,
                                   0.3};
    // The four kinds below take turns, 50,000 numbers each.
    for (int i = 0; i < 200000; ++i) {
        const int decimals = int(random() % 8);
        // The remainder stays below 2^62, so the cast keeps it positive. Shifting by 0 to 63 bits
        // then spreads the values over all lengths, down to 0, instead of leaving nearly all of
        // them huge.
        const auto whole =
            static_cast<std::int64_t>(random() % 4000000000000000000ULL) >> (random() % 64);
        const double sign = random() % 2 ? 1.0 : -1.0;
        switch (i % 4) {
        case 0:
            // A decimal with up to seven places: 12345 with three of them gives 12.345, which a
            // double can only approximate.
            numbers.push_back(sign * double(whole) / std::pow(10.0, decimals));
            break;
        case 1:
            // Divides by a power of two from 1 to 512, so the quotient is exact: 1001 / 8 is
            // 125.125.
            numbers.push_back(sign * double(whole % 100000) / double(1 << (random() % 10)));
            break;
        case 2:
            // Dropping 11 bits leaves 53, as many as a double's significand holds, so the
            // conversion loses nothing before the scaling.
            numbers.push_back(sign * std::ldexp(double(random() >> 11), -int(random() % 100)));
            break;
        default: {
            const double bits = std::bit_cast<double>(random());
            numbers.push_back(std::isfinite(bits) ? bits : 1.5);
            break;
        }
        }
    }
    JsonWrite::CompactWriter out;
    QJsonArray expected;
    out.beginArray();
    for (const double number : numbers) {
        // Both sides get the same double in the same order, so position i means the same number in
        // both texts.
        out.number(number);
        expected.append(number);
    }
    out.endArray();
    const QByteArray written = *std::move(out).finish();
    const QByteArray qt = *JsonWrite::compact(expected);
    if (written != qt) {
        // Name the first number written differently.
        const QList<QByteArray> ours = written.mid(1, written.size() - 2).split(',');
        // The brackets are cut off first. A comma can then only be a separator, as none occurs
        // inside a JSON number.
        const QList<QByteArray> theirs = qt.mid(1, qt.size() - 2).split(',');
        for (qsizetype i = 0; i < theirs.size(); ++i) {
            // value(i) gives an empty array past the end, so a text with too few numbers fails
            // here and is not read out of bounds.
            ASSERT_EQ(ours.value(i), theirs[i]) << "number " << i;
        }
    }
    // Still needed after the loop, which runs over Qt's numbers only and would not notice extra
    // ones at our end.
    EXPECT_EQ(written, qt);
}

TEST(JsonWriteCompactWriter, FailsOnANumberThatIsNotFinite) {
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        JsonWrite::CompactWriter out;
        out.beginArray();
        out.integer(1);
        out.number(bad);
        // Writing goes on after the bad number, because the caller learns of it only from
        // finish().
        out.endArray();
        const auto written = std::move(out).finish();
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), JsonWriteError::nonFiniteNumber);
    }
    // A writer with no bad number, to pin the separators: the empty array still needs a comma
    // between it and the next key.
    JsonWrite::CompactWriter out;
    out.beginObject();
    out.key("k");
    out.beginArray();
    out.endArray();
    out.key("n");
    out.boolean(false);
    out.endObject();
    EXPECT_EQ(*std::move(out).finish(), R"({"k":[],"n":false})");
}

TEST(JsonWrite, WritesMembersInTheOrderGivenAndLeavesUndefinedOnesOut) {
    // Undefined and null differ here: the undefined member disappears together with its key, the
    // null one is written as null.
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
    // The good member in front does not help: a bad number nested in a later one fails the whole
    // text.
    const auto infinite = JsonWrite::compactInOrder({{"a", 1}, {"b", QJsonArray{std::nan("")}}});
    ASSERT_FALSE(infinite);
    EXPECT_EQ(infinite.error(), JsonWriteError::nonFiniteNumber);
}

} // namespace
} // namespace harlune
