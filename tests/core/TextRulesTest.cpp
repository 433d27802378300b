/*
 * Pins the text rules for white space, trimming, ordering and strict UTF-8 decoding. A recurring
 * theme is that text is judged by Unicode scalars and not by UTF-16 units, which matters for emoji
 * and for lone surrogates. Fixed tables cover the named cases, and code-point order is also
 * compared with a plain decode-then-compare model on random strings. The localized order is
 * checked with explicit locales and with the one set for the process.
 */
#include "core/TextRules.h"
#include "support/LocaleGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <random>
#include <vector>

namespace harlune {
namespace {

TEST(TextRules, WhiteSpaceAndLineBreaksAreTheNamedSetOnly) {
    struct Case {
        const char* name;
        char32_t scalar;
        bool trimmed;
    };
    // The set holds the line breaks and the separator categories named in brackets. U+200B and
    // U+FEFF look blank but are in neither, and U+001C is left out although some classifiers count
    // it as white space.
    const Case cases[] = {
        {"tab", 0x09, true},
        {"line feed", 0x0A, true},
        {"vertical tab", 0x0B, true},
        {"form feed", 0x0C, true},
        {"carriage return", 0x0D, true},
        {"next line", 0x85, true},
        {"space (Zs)", 0x20, true},
        {"no-break space (Zs)", 0xA0, true},
        {"ogham space mark (Zs)", 0x1680, true},
        {"hair space (Zs)", 0x200A, true},
        {"narrow no-break space (Zs)", 0x202F, true},
        {"ideographic space (Zs)", 0x3000, true},
        {"line separator (Zl)", 0x2028, true},
        {"paragraph separator (Zp)", 0x2029, true},
        {"zero width space is a format character", 0x200B, false},
        {"byte order mark", 0xFEFF, false},
        {"file separator is a control character", 0x1C, false},
        {"nul", 0x00, false},
        {"letter", U'a', false},
        {"emoji", 0x1F600, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextRules::isWhiteSpaceOrLineBreak(c.scalar), c.trimmed) << c.name;
    }
}

TEST(TextRules, TrimsBothEndsScalarByScalar) {
    struct Case {
        const char* name;
        QString text;
        QString trimmed;
    };
    const Case cases[] = {
        {"spaces around, inner space kept", u"  a b  "_qs, u"a b"_qs},
        {"ideographic space and paragraph separator", u"\u3000x\u2029"_qs, u"x"_qs},
        {"only white space becomes empty", u"\t\n\r\u0085 "_qs, QString()},
        {"empty stays empty", QString(), QString()},
        {"emoji at the ends stays whole", u" \U0001F600 \U0001F600\n"_qs,
         u"\U0001F600 \U0001F600"_qs},
        {"zero width space is kept", u" x\u200B "_qs, u"x\u200B"_qs},
        {"a lone surrogate is kept", u" x"_qs + QChar(0xD800) + u" "_qs, u"x"_qs + QChar(0xD800)},
        {"ASCII blanks and controls", u" \t\n\v\f\rSpot \r\n"_qs, u"Spot"_qs},
        {"next line, line and paragraph separators", u"\u0085\u2028Spot\u2029"_qs, u"Spot"_qs},
        {"space separators", u"\u00a0\u3000\u2003Spot\u202f"_qs, u"Spot"_qs},
        {"inner blanks stay", u" Front  Wash "_qs, u"Front  Wash"_qs},
        {"zero-width space and BOM are not blanks", u"\u200bSpot\ufeff"_qs, u"\u200bSpot\ufeff"_qs},
        {"blanks only", u" \u3000\t"_qs, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextRules::trimmedWhiteSpaceAndLineBreaks(c.text), c.trimmed) << c.name;
    }
}

TEST(TextRules, CanonicalOrderIsByScalarAfterNormalising) {
    // One side is a single character, the other an "e" with a combining accent; they are equal
    // only because both are normalised first.
    EXPECT_EQ(TextRules::canonicalCodePointCompare(u"\u00e9", u"e\u0301"),
              std::weak_ordering::equivalent);
    EXPECT_EQ(TextRules::canonicalCodePointCompare(u"B", u"a"), std::weak_ordering::less);
    EXPECT_EQ(TextRules::canonicalCodePointCompare(u"ab", u"abc"), std::weak_ordering::less);
    // U+1F600 is stored as the units D83D DE00. Compared unit by unit, D83D would come before FFFF
    // and turn the order round.
    EXPECT_EQ(TextRules::canonicalCodePointCompare(u"\U0001F600", u"\uffff"),
              std::weak_ordering::greater);
    // The same trap without normalising: U+10000 starts with the unit D800, which is smaller than
    // E000.
    EXPECT_EQ(TextRules::codePointCompare(u"\uE000", u"\U00010000"), std::strong_ordering::less);
}

// The order of the scalars as decoded one by one, lone surrogates standing for themselves.
std::vector<char32_t> scalarsOf(QStringView text) {
    std::vector<char32_t> scalars;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The length is tested before text[i + 1] is read, so a high surrogate at the very end
        // falls through to the lone case.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalars.push_back(QChar::surrogateToUcs4(text[i], text[i + 1]));
            // Skips the low half, which would otherwise be added a second time as a lone
            // surrogate.
            ++i;
        } else {
            scalars.push_back(text[i].unicode());
        }
    }
    return scalars;
}

TEST(TextRules, CodePointOrderMatchesScalarByScalarComparison) {
    // Units chosen to meet at every boundary that matters: ASCII, the top of the BMP, both
    // halves of surrogate pairs and lone ones.
    const char16_t units[] = {u'a', u'b', 0xD7FF, 0xD83D, 0xD83E, 0xDE00, 0xDE01, 0xE000, 0xFFFF};
    std::mt19937 random(7);
    // Both ends are included, so strings have 0 to 5 units. Short ones from a small set make equal
    // prefixes and equal strings common.
    std::uniform_int_distribution<int> length(0, 5);
    std::uniform_int_distribution<std::size_t> unit(0, std::size(units) - 1);
    const auto text = [&] {
        QString made;
        // length(random) is drawn once, as the starting value of the countdown.
        for (int n = length(random); n > 0; --n) {
            made.append(QChar(units[unit(random)]));
        }
        return made;
    };
    for (int round = 0; round < 20000; ++round) {
        QString left = text();
        // A shared prefix half of the time, so differences fall inside and after pairs.
        const QString right = round % 2 ? left.left(length(random)) + text() : text();
        // The shared prefix can end in the middle of a pair, so the same high surrogate may be
        // whole on one side and alone on the other. The model decodes both sides on their own and
        // needs no special case for that.
        const std::vector<char32_t> a = scalarsOf(left);
        const std::vector<char32_t> b = scalarsOf(right);
        const std::strong_ordering expected =
            std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
        // The message gives lengths only, since a string with lone surrogates may not print.
        ASSERT_EQ(TextRules::codePointCompare(left, right), expected)
            << left.toStdU16String().size() << " units against " << right.size();
    }
}

TEST(TextRules, LocalizedOrderIgnoresCaseButNotLetters) {
    const TextRules::LocalizedCaseInsensitiveOrder english(
        QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english.compare(u"Abc", u"abc"), std::weak_ordering::equivalent);
    EXPECT_EQ(english.compare(u"a", u"B"), std::weak_ordering::less) << "not code-point order";
    EXPECT_EQ(english.compare(u"b", u"A"), std::weak_ordering::greater);
    // As a function object the order answers "comes before", which must be false both ways for
    // equal texts, as sorting algorithms require.
    EXPECT_FALSE(english(u"A", u"a"));
    EXPECT_FALSE(english(u"a", u"A"));

    // Each locale's own tables: Swedish sorts ä after z, German with a.
    const TextRules::LocalizedCaseInsensitiveOrder swedish(
        QLocale(QLocale::Swedish, QLocale::Sweden));
    const TextRules::LocalizedCaseInsensitiveOrder german(
        QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(swedish.compare(u"ä", u"z"), std::weak_ordering::greater);
    EXPECT_EQ(german.compare(u"ä", u"z"), std::weak_ordering::less);
}

TEST(TextRules, LocalizedOrderFollowsTheCurrentLocale) {
    test::LocaleGuard german("de_DE.UTF-8");
    // The comparison below follows the process locale, so it would prove nothing if German were
    // not in force.
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing; scripts/setup makes it";
    // In code-point order "Ä" (U+00C4) comes after "B"; in German it sorts with "A".
    EXPECT_EQ(TextRules::localizedCaseInsensitiveCompare(u"Äpfel", u"Birnen"),
              std::weak_ordering::less);
    EXPECT_EQ(TextRules::localizedCaseInsensitiveCompare(u"äpfel", u"ÄPFEL"),
              std::weak_ordering::equivalent);
}

TEST(TextRules, StrictUtf8RefusesMalformedAndCutSequences) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> text;
    };
    // The NUL case passes its length, as a plain C string would end at the NUL. The stray byte is
    // followed by a separate literal, because a "b" right behind \x80 would be taken as another
    // hex digit. Cut sequences are refused at the end of the input too: the bytes seen so far are
    // well formed, but nothing completes them.
    const Case cases[] = {
        {"plain ASCII", "var a = 1;", QStringLiteral("var a = 1;")},
        {"empty", "", QString()},
        {"two- and four-byte characters", "\xc3\xa9\xf0\x9f\x8e\xb5", QStringLiteral("é🎵")},
        {"a NUL is a character", QByteArray("a\0b", 3), QString::fromUtf8("a\0b", 3)},
        {"byte order mark dropped", "\xef\xbb\xbfok", QStringLiteral("ok")},
        {"last two-byte character cut", "x = \"\xc3", std::nullopt},
        {"last three-byte character cut", "x = \"\xe2\x82", std::nullopt},
        {"last four-byte character cut", "\xf0\x9f\x8e", std::nullopt},
        {"stray continuation byte",
         "a\x80"
         "b",
         std::nullopt},
        {"overlong NUL", "\xc0\x80", std::nullopt},
        {"surrogate", "\xed\xa0\x80", std::nullopt},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
        {"Latin-1 text", "caf\xe9", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextRules::strictUtf8(c.bytes), c.text) << c.name;
    }
}

} // namespace
} // namespace harlune
