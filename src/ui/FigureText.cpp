#include "ui/FigureText.h"

#include "core/NumberText.h"

#include <cmath>

namespace harlune::FigureText {

QString dash() {
    return QStringLiteral("—");
}

bool isSane(double value, Range range) {
    // A NaN fails both comparisons.
    return std::isfinite(value) && value >= range.least && value <= range.most;
}

QString fixed(double value, int decimals, Range range) {
    if (!isSane(value, range)) {
        return dash();
    }
    // A negative zero is written as zero, never "-0".
    return NumberText::formatFixed(value + 0.0, decimals);
}

QString rounded(double value, Range range) {
    if (!isSane(value, range)) {
        return dash();
    }
    const double whole = std::round(value) + 0.0;
    // Inside the range, so inside what a 64-bit integer holds.
    if (!(std::fabs(whole) <= largestWhole)) {
        return dash();
    }
    return NumberText::formatInt(static_cast<std::int64_t>(whole));
}

QString count(std::int64_t value, std::int64_t least) {
    return value < least ? dash() : NumberText::formatInt(value);
}

} // namespace harlune::FigureText
