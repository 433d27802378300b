/*
 * Converts doubles to 64-bit integers by testing the range first and casting only what passed. The
 * three functions differ in their answer to a value that does not fit: two return nothing, the
 * third clamps.
 */
#include "core/IntegerConversion.h"

#include <cmath>
#include <limits>

namespace harlune::IntegerConversion {

namespace {

// -2^63 and 2^63 are exact doubles; INT64_MAX is not (it rounds up to 2^63), so the upper test
// must be strict.
constexpr double lowestInt64 = -9223372036854775808.0;
constexpr double pastHighestInt64 = 9223372036854775808.0;

bool insideInt64(double whole) {
    return whole >= lowestInt64 && whole < pastHighestInt64;
}

} // namespace

std::optional<std::int64_t> exactInt64(double value) {
    // 3.0 gives 3, 2.5 fails the trunc comparison, and 1e19 is whole but out of range.
    if (!std::isfinite(value) || std::trunc(value) != value || !insideInt64(value)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> truncatedInt64(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double whole = std::trunc(value);
    if (!insideInt64(whole)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

std::int64_t saturatedInt64(double value) {
    // Must come first: NaN compares false with both bounds and would otherwise reach the cast.
    if (std::isnan(value)) {
        return 0;
    }
    const double whole = std::trunc(value);
    if (whole < lowestInt64) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (whole >= pastHighestInt64) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(whole);
}

} // namespace harlune::IntegerConversion
