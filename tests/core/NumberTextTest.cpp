/*
 * Pins the conversion between numbers and text in both directions. Doubles become the shortest
 * text that reads back as the same value, and parsing accepts a text only if the whole of it is a
 * number. The last test repeats some conversions under a locale with a decimal comma, which must
 * change nothing.
 */
#include "core/NumberText.h"
#include "support/LocaleGuard.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace harlune {
namespace {

TEST(NumberText, FormatsShortestRoundTripText) {
    struct Case {
        const char* name;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"half", 0.5, "0.5"},
        {"integer", 3.0, "3"},
        {"negative", -1.25, "-1.25"},
        {"tenth keeps no noise", 0.1, "0.1"},
        {"nan", std::nan(""), "nan"},
        {"positive infinity", std::numeric_limits<double>::infinity(), "inf"},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberText::formatDouble(c.value), QString::fromLatin1(c.text)) << c.name;
    }
    EXPECT_EQ(NumberText::formatFixed(3.14159, 2), "3.14");
    // The lowest 64-bit value has no literal of its own, as the minus sign is applied to a number
    // already out of range; hence the subtraction.
    EXPECT_EQ(NumberText::formatInt(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST(NumberText, ParsesOnlyWholeCNumbers) {
    EXPECT_EQ(NumberText::parseDouble(u"0.25"), 0.25);
    EXPECT_EQ(NumberText::parseDouble(u"-1e3"), -1000.0);
    // A refused text gives an empty result, which a caller can tell from a parsed 0.
    EXPECT_FALSE(NumberText::parseDouble(u"0,25"));
    EXPECT_FALSE(NumberText::parseDouble(u" 1"));
    EXPECT_FALSE(NumberText::parseDouble(u"1x"));
    EXPECT_FALSE(NumberText::parseDouble(u""));
    EXPECT_FALSE(NumberText::parseDouble(u"+1"));
    EXPECT_EQ(NumberText::parseInt64(u"42"), 42);
    EXPECT_FALSE(NumberText::parseInt64(u"9223372036854775808")); // one past the range
    EXPECT_FALSE(NumberText::parseInt64(u"4.2"));
}

TEST(NumberText, IgnoresACommaDecimalLocale) {
    test::LocaleGuard german("de_DE.UTF-8");
    // Without the locale, the checks below would pass without testing anything, so its absence is
    // a failure.
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing; scripts/setup makes it";
    // Under this locale the C library itself writes a comma: the helper must not.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    ASSERT_STREQ(buffer, "0,5");
    EXPECT_EQ(NumberText::formatDouble(0.5), "0.5");
    EXPECT_EQ(NumberText::formatFixed(1.5, 1), "1.5");
    EXPECT_EQ(NumberText::parseDouble(u"0.5"), 0.5);
    EXPECT_FALSE(NumberText::parseDouble(u"0,5"));
}

} // namespace
} // namespace harlune
