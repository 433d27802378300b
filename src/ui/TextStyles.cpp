/*
 * Turns a size, weight and design into a QFont. The named styles all go through systemFont(), so
 * family, pixel rounding and weight mapping are decided in one place.
 */
#include "ui/TextStyles.h"

namespace harlune::TextStyles {

namespace {

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::regular:
        return QFont::Normal;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    case FontWeight::heavy:
        return QFont::ExtraBold;
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets compilers
    // warn when a new weight has no mapping.
    return QFont::Normal;
}

} // namespace

// A size of 12.5 becomes 13 pixels; one that rounds below 1 is raised to 1, because setPixelSize()
// needs a positive size.
QFont systemFont(double pointSize, FontWeight weight, FontDesign design) {
    QFont font(design == FontDesign::monospaced ? QStringLiteral("DejaVu Sans Mono")
                                                : QStringLiteral("DejaVu Sans"));
    // Guides Qt's choice of substitute where the DejaVu family is not installed.
    font.setStyleHint(design == FontDesign::monospaced ? QFont::Monospace : QFont::SansSerif);
    // Qt takes whole pixels; the sizes the screens use are whole points.
    font.setPixelSize(qMax(1, qRound(pointSize)));
    font.setWeight(qtWeight(weight));
    return font;
}

QFont tracked(QFont font, double tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont monospacedDigits(QFont font) {
    return font;
}

QFont caption() {
    return systemFont(10);
}

QFont callout() {
    return systemFont(12);
}

QFont body() {
    return systemFont(13);
}

QFont headline() {
    return systemFont(13, FontWeight::semibold);
}

QFont title2() {
    return systemFont(17);
}

} // namespace harlune::TextStyles
