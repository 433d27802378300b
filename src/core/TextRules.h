#pragma once
// Text rules that must not depend on how a platform's string class happens to behave: the
// Unicode "white space and line breaks" trim, and the localised case-insensitive order used to
// sort labels for people.

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <compare>

namespace harlune::TextRules {

// Tab, U+000A to U+000D, U+0085 and every character of the categories Zs, Zl and Zp.
bool isWhiteSpaceOrLineBreak(char32_t scalar);

// Removes white space and line breaks (as above) from both ends, scalar by scalar. Nothing
// inside the text changes; a text of nothing but such characters becomes empty.
QString trimmedWhiteSpaceAndLineBreaks(QStringView text);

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

} // namespace harlune::TextRules
