#include "show/ShowText.h"

#include <QChar>

namespace harlune::ShowText {

QString trimmed(const QString& text) {
    // QChar::isSpace is exactly this set: tab, U+000A..U+000D, U+0085 and the Z categories.
    return text.trimmed();
}

namespace {

// The scalar at `i`, advancing `i` past it; a lone surrogate counts as itself.
char32_t nextScalar(QStringView text, qsizetype& i) {
    const char16_t unit = text[i].unicode();
    ++i;
    if (QChar::isHighSurrogate(unit) && i < text.size() && text[i].isLowSurrogate()) {
        return QChar::surrogateToUcs4(unit, text[i++].unicode());
    }
    return unit;
}

} // namespace

int compareCodePoints(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t left = nextScalar(a, i);
        const char32_t right = nextScalar(b, j);
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

int compareCanonical(QStringView a, QStringView b) {
    if (a == b) {
        return 0;
    }
    const QString left = a.toString().normalized(QString::NormalizationForm_C);
    const QString right = b.toString().normalized(QString::NormalizationForm_C);
    return compareCodePoints(left, right);
}

} // namespace harlune::ShowText
