#include "core/TextRules.h"

#include <QChar>
#include <QStringDecoder>

#include <algorithm>

#include <utility>

namespace harlune::TextRules {

namespace {

// The scalar that starts at `index`, and how many UTF-16 units it takes. A lone surrogate is
// taken as it is (it is never white space).
char32_t scalarAt(QStringView text, qsizetype index, qsizetype* units) {
    const QChar first = text[index];
    if (first.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(first, text[index + 1]);
    }
    *units = 1;
    return first.unicode();
}

// The scalar that ends just before `end`, and how many UTF-16 units it takes.
char32_t scalarBefore(QStringView text, qsizetype end, qsizetype* units) {
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(text[end - 2], last);
    }
    *units = 1;
    return last.unicode();
}

} // namespace

std::optional<QString> strictUtf8(QByteArrayView bytes) {
    // Stateless: the end of the input is the end of the text, so an unfinished sequence there
    // counts as invalid instead of waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

bool isWhiteSpaceOrLineBreak(char32_t scalar) {
    if (scalar == 0x09 || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85) {
        return true;
    }
    switch (QChar::category(scalar)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

namespace {

// The part of `text` left after trimming, as (begin, length).
std::pair<qsizetype, qsizetype> untrimmedSpan(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype units = 0;
    while (begin < end && isWhiteSpaceOrLineBreak(scalarAt(text, begin, &units))) {
        begin += units;
    }
    while (end > begin && isWhiteSpaceOrLineBreak(scalarBefore(text, end, &units))) {
        end -= units;
    }
    return {begin, end - begin};
}

} // namespace

QString trimmedWhiteSpaceAndLineBreaks(QStringView text) {
    const auto [begin, length] = untrimmedSpan(text);
    return text.sliced(begin, length).toString();
}

QString trimmedWhiteSpaceAndLineBreaks(const QString& text) {
    const auto [begin, length] = untrimmedSpan(text);
    return length == text.size() ? text : text.sliced(begin, length);
}

LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder()
    : LocalizedCaseInsensitiveOrder(QLocale()) {}

LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder(const QLocale& locale)
    : collator_(locale) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

std::weak_ordering LocalizedCaseInsensitiveOrder::compare(QStringView lhs, QStringView rhs) const {
    const int result = collator_.compare(lhs, rhs);
    if (result < 0) {
        return std::weak_ordering::less;
    }
    if (result > 0) {
        return std::weak_ordering::greater;
    }
    return std::weak_ordering::equivalent;
}

std::weak_ordering localizedCaseInsensitiveCompare(QStringView lhs, QStringView rhs) {
    return LocalizedCaseInsensitiveOrder().compare(lhs, rhs);
}

QString canonicallyComposed(QStringView text) {
    return text.toString().normalized(QString::NormalizationForm_C);
}

QString canonicallyComposed(const QString& text) {
    // Qt returns a shared copy when there is nothing to compose.
    return text.normalized(QString::NormalizationForm_C);
}

std::strong_ordering codePointCompare(QStringView lhs, QStringView rhs) {
    // Equal code units are equal scalars: skip the common prefix unit by unit, then compare
    // scalar by scalar from the start of the scalar that holds the first difference (one unit
    // back when that unit may end a surrogate pair).
    const qsizetype common = std::min(lhs.size(), rhs.size());
    qsizetype start = 0;
    while (start < common && lhs[start] == rhs[start]) {
        ++start;
    }
    if (start > 0 && lhs[start - 1].isHighSurrogate()) {
        --start;
    }
    qsizetype left = start;
    qsizetype right = start;
    qsizetype units = 0;
    while (left < lhs.size() && right < rhs.size()) {
        const char32_t leftScalar = scalarAt(lhs, left, &units);
        left += units;
        const char32_t rightScalar = scalarAt(rhs, right, &units);
        right += units;
        if (leftScalar != rightScalar) {
            return leftScalar <=> rightScalar;
        }
    }
    return (lhs.size() - left) <=> (rhs.size() - right);
}

std::weak_ordering canonicalCodePointCompare(QStringView lhs, QStringView rhs) {
    if (lhs == rhs) {
        return std::weak_ordering::equivalent;
    }
    return codePointCompare(canonicallyComposed(lhs), canonicallyComposed(rhs));
}

} // namespace harlune::TextRules
