#pragma once
// Text rules shared by the show records: the trim set for names read from the cloud and the
// locale-free, canonical order used wherever a record sorts names or ids.

#include <QString>
#include <QStringView>

namespace harlune::ShowText {

// Removes white space and line breaks at both ends: tab, U+000A to U+000D, U+0085 and the
// Unicode categories Zs, Zl and Zp.
QString trimmed(const QString& text);

// Three-way comparison by Unicode scalar after canonical (NFC) normalisation: case-sensitive,
// not locale-aware, so canonically equivalent texts compare equal. Negative when `a` orders
// first.
int compareCanonical(QStringView a, QStringView b);

// Three-way comparison by Unicode scalar of texts as they are (no normalisation); UTF-16 code
// unit order differs from it for characters above U+FFFF.
int compareCodePoints(QStringView a, QStringView b);

} // namespace harlune::ShowText
