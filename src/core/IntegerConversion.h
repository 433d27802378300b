#pragma once
// Turning an outside double (a JSON number, a script's result) into a 64-bit integer without
// undefined behaviour: casting a NaN or an out-of-range double to an integer is UB in C++, so
// every conversion of a value we did not compute ourselves goes through one of these.

#include <cstdint>
#include <optional>

namespace harlune::IntegerConversion {

// The value when it is a whole number inside the signed 64-bit range; nothing for a fraction,
// NaN, an infinity or a value out of range. For stored integers, where 2.5 is a wrong kind.
std::optional<std::int64_t> exactInt64(double value);

// The integer part, cut toward zero (2.7 → 2, -1.5 → -1); nothing for NaN, an infinity or an
// integer part outside the signed 64-bit range. For values that must be skipped rather than bent.
std::optional<std::int64_t> truncatedInt64(double value);

// The integer part, cut toward zero, with NaN read as 0 and values out of range clamped to the
// nearest end (+inf → INT64_MAX, -inf → INT64_MIN). Never fails.
std::int64_t saturatedInt64(double value);

} // namespace harlune::IntegerConversion
