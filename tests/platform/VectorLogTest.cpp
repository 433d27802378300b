/*
 * Compares the array logarithms of VectorLog with std::log, for the chosen variant, the SSE2 one
 * and, where the processor has it, the AVX2 one. The tests loop over variants(), so a variant
 * added there gets all the checks: accuracy, array lengths and work in place, and special values.
 */
#include "platform/VectorLog.h"

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Variant = void (*)(std::span<const double>, std::span<double>);

struct Named {
    const char* name;
    Variant logs;
};

std::vector<Named> variants() {
    std::vector<Named> all = {{"chosen", VectorLog::naturalLogs},
                              {"SSE2", VectorLog::naturalLogsSse2}};
    // Running AVX2 instructions on a processor without them would end the test program, so the
    // variant is listed only after this check.
    if (VectorLog::hasAvx2()) {
        all.push_back({"AVX2", VectorLog::naturalLogsAvx2});
    }
    return all;
}

// Units in the last place between two doubles of the same sign.
double ulps(double a, double b) {
    // The divisor is the gap from |b| to the next larger double, about 2.2e-16 at 1.0. At b = 0
    // that gap is the smallest subnormal, so the caller compares zero exactly instead.
    return std::abs(a - b) / (std::nextafter(std::abs(b), INFINITY) - std::abs(b));
}

TEST(VectorLog, AgreesWithTheScalarLogarithmOverTheRangeTheAnalysisUses) {
    // From the smallest smoothed magnitude to 1 + 1000 times the largest float, spread over
    // many binades, in a length that leaves a partial last group for every width.
    std::vector<double> in;
    for (double x = 1e-45; x < 1e42; x *= 1.37) {
        in.push_back(x);
    }
    in.push_back(1.0);
    // Just above 1 the logarithm is about 1e-12, where cancellation would easily cost an inexact
    // method its relative accuracy.
    in.push_back(1.0 + 1e-12);
    ASSERT_NE(in.size() % 4, 0u);
    for (const auto& variant : variants()) {
        std::vector<double> out(in.size(), 0.0);
        variant.logs(in, out);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double want = std::log(in[i]);
            if (want == 0.0) {
                EXPECT_EQ(out[i], 0.0) << variant.name << ", ln " << in[i];
            } else {
                EXPECT_LE(ulps(out[i], want), 4.0) << variant.name << ", ln " << in[i];
            }
        }
    }
}

TEST(VectorLog, WorksInPlaceAndOnShortArraysWithoutTouchingMore) {
    for (const auto& variant : variants()) {
        for (std::size_t length = 0; length <= 9; ++length) {
            std::vector<double> values(length + 1, 7.0);
            values.back() = -1.0; // past the end: must stay as it is
            // Input and output start at the same element, but the output span is one longer. The
            // count must therefore follow the input; at length 0 nothing may be written.
            variant.logs(std::span(values).first(length), values);
            for (std::size_t i = 0; i < length; ++i) {
                EXPECT_LE(ulps(values[i], std::log(7.0)), 4.0) << variant.name << ", " << length;
            }
            EXPECT_EQ(values.back(), -1.0) << variant.name << ", length " << length;
        }
    }
}

TEST(VectorLog, GivesTheScalarSpecialValues) {
    // Five values put the 1.0 after a full group of four or two groups of two, so the special
    // values go through the vector path and the remainder is used too.
    const std::vector<double> in = {0.0, -1.0, std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN(), 1.0};
    for (const auto& variant : variants()) {
        std::vector<double> out(in.size());
        variant.logs(in, out);
        EXPECT_EQ(out[0], -std::numeric_limits<double>::infinity()) << variant.name;
        EXPECT_TRUE(std::isnan(out[1])) << variant.name;
        EXPECT_EQ(out[2], std::numeric_limits<double>::infinity()) << variant.name;
        EXPECT_TRUE(std::isnan(out[3])) << variant.name;
        EXPECT_EQ(out[4], 0.0) << variant.name;
    }
}

} // namespace
} // namespace harlune
