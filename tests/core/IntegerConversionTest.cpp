/*
 * Checks three ways of turning a double into a 64-bit integer against one table of edge values.
 * Each row goes through all three functions: one gives a result only for whole numbers in range,
 * one drops the fraction first, and one has a number for each row, NaN included. Outside the range
 * the first two give nothing and the third gives the nearer limit.
 */
#include "core/IntegerConversion.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace harlune {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(IntegerConversion, ExactTruncatedAndSaturatedAgreeInsideAndPartAtTheEdges) {
    struct Case {
        const char* name;
        double value;
        std::optional<std::int64_t> exact;
        std::optional<std::int64_t> truncated;
        std::int64_t saturated;
    };
    // Just below 2^63 doubles lie 1024 apart, so 9223372036854774784 is 2^63 - 1024. int64Max
    // itself has no double and rounds up to 2^63, so a range check that compares with it as a
    // double would let 2^63 through.
    const Case cases[] = {
        {"whole number", 42.0, 42, 42, 42},
        {"fraction is cut toward zero", 2.7, std::nullopt, 2, 2},
        {"negative fraction is cut toward zero", -1.5, std::nullopt, -1, -1},
        {"negative zero is zero", -0.0, 0, 0, 0},
        {"lowest int64 is exact", -9223372036854775808.0, int64Min, int64Min, int64Min},
        {"largest double below 2^63", 9223372036854774784.0, 9223372036854774784LL,
         9223372036854774784LL, 9223372036854774784LL},
        {"2^63 is one past the range", 9223372036854775808.0, std::nullopt, std::nullopt, int64Max},
        {"below the range", -9223372036854777856.0, std::nullopt, std::nullopt, int64Min},
        {"huge", 1e300, std::nullopt, std::nullopt, int64Max},
        {"nan", std::nan(""), std::nullopt, std::nullopt, 0},
        {"positive infinity", inf, std::nullopt, std::nullopt, int64Max},
        {"negative infinity", -inf, std::nullopt, std::nullopt, int64Min},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntegerConversion::exactInt64(c.value), c.exact) << c.name;
        EXPECT_EQ(IntegerConversion::truncatedInt64(c.value), c.truncated) << c.name;
        EXPECT_EQ(IntegerConversion::saturatedInt64(c.value), c.saturated) << c.name;
    }
}

} // namespace
} // namespace harlune
