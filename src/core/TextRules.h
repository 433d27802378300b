#pragma once
// Text rules that must not depend on how a platform's string class happens to behave: the
// Unicode "white space and line breaks" trim, the localised case-insensitive order used to sort
// labels for people, and the locale-free canonical order (NFC, then code point by code point)
// used where records sort names or ids.

#include <QByteArrayView>
#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace harlune::TextRules {

// The bytes as UTF-8 text, decoded in one piece: nothing when any sequence is malformed
// (overlong, a surrogate, beyond U+10FFFF) or cut short at the end. A streaming decoder would
// keep a cut last character as pending state and report no error; files and downloads are
// complete texts, so here a cut character is an error. A leading byte order mark is dropped.
std::optional<QString> strictUtf8(QByteArrayView bytes);

// Tab, U+000A to U+000D, U+0085 and every character of the categories Zs, Zl and Zp.
bool isWhiteSpaceOrLineBreak(char32_t scalar);

// Removes white space and line breaks (as above) from both ends, scalar by scalar. Nothing
// inside the text changes; a text of nothing but such characters becomes empty.
QString trimmedWhiteSpaceAndLineBreaks(QStringView text);
// The same; a text with nothing to trim comes back shared, without a copy.
QString trimmedWhiteSpaceAndLineBreaks(const QString& text);

// Three-way comparison under the collation of a locale, ignoring letter case: "Abc" and "abc"
// compare equivalent. The default is the user's current locale (QLocale()).
//
// Holds its collator so a sort does not build one per comparison. One thread at a time.
class LocalizedCaseInsensitiveOrder final {
public:
    LocalizedCaseInsensitiveOrder();
    explicit LocalizedCaseInsensitiveOrder(const QLocale& locale);

    std::weak_ordering compare(QStringView lhs, QStringView rhs) const;
    // True when lhs orders strictly before rhs.
    bool operator()(QStringView lhs, QStringView rhs) const { return compare(lhs, rhs) < 0; }

private:
    QCollator collator_;
};

// One comparison under the current locale; for sorts, keep a LocalizedCaseInsensitiveOrder.
std::weak_ordering localizedCaseInsensitiveCompare(QStringView lhs, QStringView rhs);

// The text in Unicode normalisation form C, so canonically equivalent texts ("\u00e9" and
// "e\u0301") become the same string.
QString canonicallyComposed(QStringView text);
// The same; a text already composed (all ASCII text is) comes back shared, without a copy.
QString canonicallyComposed(const QString& text);

// Three-way comparison by Unicode scalar of the texts as they are: case-sensitive and not
// locale-aware. Unlike UTF-16 code unit order, a character above U+FFFF sorts after U+E000 to
// U+FFFF. A lone surrogate counts as the scalar of its own value.
std::strong_ordering codePointCompare(QStringView lhs, QStringView rhs);

// codePointCompare() after canonicallyComposed(): canonically equivalent texts compare
// equivalent, otherwise the same order.
std::weak_ordering canonicalCodePointCompare(QStringView lhs, QStringView rhs);

} // namespace harlune::TextRules
