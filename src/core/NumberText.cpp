/*
 * Converts numbers with std::to_chars and std::from_chars, which ignore the locale, using stack
 * buffers for the output. Non-finite values take the path through formatDouble, which is also the
 * fallback when fixed notation does not fit. Parsing yields a value only if the whole text was
 * consumed.
 */
#include "core/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace harlune::NumberText {

namespace {

QString fromChars(const char* begin, const char* end) {
    return QString::fromLatin1(begin, static_cast<qsizetype>(end - begin));
}

} // namespace

QString formatDouble(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("nan");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    std::array<char, 32> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return fromChars(buffer.data(), result.ptr);
}

QString formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return formatDouble(value);
    }
    std::array<char, 400> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed, decimals < 0 ? 0 : decimals);
    // The largest double has 309 digits before the point, so with a sign and the point 89 decimals
    // still fit in 400; a longer result gives the shortest form instead.
    if (result.ec != std::errc{}) {
        return formatDouble(value);
    }
    return fromChars(buffer.data(), result.ptr);
}

QString formatInt(std::int64_t value) {
    std::array<char, 24> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return fromChars(buffer.data(), result.ptr);
}

// Also accepts "nan", "inf" and "-inf", so formatDouble's output reads back; a caller that needs a
// finite number must check for it.
std::optional<double> parseDouble(QStringView text) {
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || latin.size() != text.size()) {
        return std::nullopt;
    }
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    if (*begin == '+') {
        return std::nullopt; // from_chars does not accept it either; keep the rule explicit
    }
    double value = 0;
    auto result = std::from_chars(begin, end, value);
    // Parsing stops at the first unusable character: "1.5x" leaves ptr at the x and is refused, as
    // is "1e999", which is out of range.
    if (result.ec != std::errc{} || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parseInt64(QStringView text) {
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || latin.size() != text.size()) {
        return std::nullopt;
    }
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    std::int64_t value = 0;
    auto result = std::from_chars(begin, end, value);
    // 9223372036854775808, one past the largest value, sets ec and gives nullopt rather than
    // wrapping.
    if (result.ec != std::errc{} || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace harlune::NumberText
