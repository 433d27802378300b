#pragma once
// Number text that never depends on the process locale: Qt sets the C library's locale from the
// environment, so printf/strtod would write "0,5" under a German desktop.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace harlune::NumberText {

// Shortest text that reads back as the same double ("0.5", "1e+21", "-0"); "nan", "inf", "-inf"
// for non-finite values.
QString formatDouble(double value);
// Fixed notation with `decimals` digits after the point ("3.14").
QString formatFixed(double value, int decimals);
QString formatInt(std::int64_t value);

// The whole text must be a number in C syntax; no leading or trailing spaces.
std::optional<double> parseDouble(QStringView text);
std::optional<std::int64_t> parseInt64(QStringView text);

} // namespace harlune::NumberText
