#include "core/TextRules.h"

#include <QChar>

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

QString trimmedWhiteSpaceAndLineBreaks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype units = 0;
    while (begin < end && isWhiteSpaceOrLineBreak(scalarAt(text, begin, &units))) {
        begin += units;
    }
    while (end > begin && isWhiteSpaceOrLineBreak(scalarBefore(text, end, &units))) {
        end -= units;
    }
    return text.sliced(begin, end - begin).toString();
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

std::strong_ordering codePointCompare(QStringView lhs, QStringView rhs) {
    qsizetype left = 0;
    qsizetype right = 0;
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
