/*
 * Pins down which characters trimming takes off the ends of a text, and how two texts are ordered,
 * by comparing results for short literals.
 */
#include "show/ShowText.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

TEST(ShowTextTest, TrimsWhiteSpaceAndLineBreaksOnly) {
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"ASCII blanks and controls", QString::fromUtf8(" \t\n\v\f\rSpot \r\n"), "Spot"},
        {"next line, line and paragraph separators", QString::fromUtf8("\u0085\u2028Spot\u2029"),
         "Spot"},
        {"space separators", QString::fromUtf8("\u00a0\u3000\u2003Spot\u202f"), "Spot"},
        {"inner blanks stay", QString::fromUtf8(" Front  Wash "), "Front  Wash"},
        {"zero-width space and BOM are not blanks", QString::fromUtf8("\u200bSpot\ufeff"),
         QString::fromUtf8("\u200bSpot\ufeff")},
        {"blanks only", QString::fromUtf8(" \u3000\t"), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowText::trimmed(c.text), c.expected) << c.name;
    }
}

TEST(ShowTextTest, CanonicalOrderIsByScalarAfterNormalising) {
    // An accented letter stored as one character equals the same letter followed by a combining
    // accent.
    EXPECT_EQ(ShowText::compareCanonical(QString::fromUtf8("\u00e9"), QString::fromUtf8("e\u0301")),
              0);
    EXPECT_LT(ShowText::compareCanonical(u"B", u"a"), 0);
    EXPECT_LT(ShowText::compareCanonical(u"ab", u"abc"), 0);
    // In UTF-16, U+1F600 begins with the unit 0xD83D, which is below 0xFFFF, so comparing units
    // would reverse this order. U+E000 and U+10000 below differ in the same way.
    EXPECT_GT(
        ShowText::compareCanonical(QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uffff")),
        0);
    EXPECT_LT(
        ShowText::compareCodePoints(QString::fromUtf8("\uE000"), QString::fromUtf8("\U00010000")),
        0);
}

} // namespace
} // namespace harlune
