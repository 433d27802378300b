#pragma once
// The fonts of every screen. One point of a size is one logical pixel: sizes go through
// setPixelSize, letter tracking through absolute spacing. The system font is DejaVu Sans (the
// monospaced design DejaVu Sans Mono); DejaVu has no rounded design, so the rounded design falls
// back to the standard face. Main thread (QFont).

#include <QFont>

namespace harlune {

enum class FontWeight { regular, medium, semibold, bold, heavy };
enum class FontDesign { standard, rounded, monospaced };

namespace TextStyles {

QFont systemFont(double pointSize, FontWeight weight = FontWeight::regular,
                 FontDesign design = FontDesign::standard);
// The same font with letters spaced `tracking` points further apart (negative tightens).
QFont tracked(QFont font, double tracking);
// All digits of one width so columns of numbers line up. DejaVu Sans draws its digits at one
// width already; this keeps the intent visible where a table asks for it.
QFont monospacedDigits(QFont font);

// The platform's named text styles.
QFont caption();  // 10, regular
QFont callout();  // 12, regular
QFont body();     // 13, regular
QFont headline(); // 13, semibold
QFont title2();   // 17, regular

} // namespace TextStyles

} // namespace harlune
