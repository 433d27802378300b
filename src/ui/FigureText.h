#pragma once
// How a view writes a figure that it does not control (the engine script's tempo and
// confidence, the drop detector's counters): in C-locale digits when the figure has a sane
// value, and as "—" when it has none. A value has none when it is not a number, infinite, below
// the least the figure can be, or beyond the most it can sanely be. Unless a figure says less,
// the most is what a 64-bit integer holds, so no figure is ever written with more than 19 digits
// before the point (1e300 would take 301) and every whole number shown converts exactly.
// Every view that shows such figures goes through here, so they all follow the one rule.

#include <QString>

#include <cstdint>

namespace harlune::FigureText {

// The largest double below 2^63.
inline constexpr double largestWhole = 9223372036854774784.0;

// The values a figure can sanely take, both ends included.
struct Range {
    double least = 0;
    double most = largestWhole;
};

// A tempo in beats per minute, seconds of audio: never negative.
inline constexpr Range tempo{};
inline constexpr Range seconds{};
// A share given in percent (a confidence of 0 to 1, times 100).
inline constexpr Range percent{0, 100};

// "—", what a view shows for a figure without a sane value.
QString dash();
bool isSane(double value, Range range);
// Fixed notation with `decimals` digits after the point, rounded as printf's "%.*f" rounds
// (halves to even), or the dash.
QString fixed(double value, int decimals, Range range);
// The nearest whole number, halves away from zero, or the dash.
QString rounded(double value, Range range);
// A count, or the dash when it is below `least`.
QString count(std::int64_t value, std::int64_t least = 0);

} // namespace harlune::FigureText
