/*
 * Picks the light or dark value of a colour by the lightness of a palette's window colour, and
 * builds colours from sRGB components. The palette and widget overloads of resolve both end in the
 * one that takes a flag.
 */
#include "ui/DynamicColor.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace harlune {

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

bool isDarkAppearance(const QWidget& widget) {
    return isDarkPalette(widget.palette());
}

QColor DynamicColor::resolve(const QPalette& palette) const {
    return resolve(isDarkPalette(palette));
}

QColor DynamicColor::resolve(const QWidget& widget) const {
    return resolve(isDarkAppearance(widget));
}

QColor srgb(double red, double green, double blue, double alpha) {
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

QColor srgb8(int red, int green, int blue, double alpha) {
    return srgb(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

QColor grey(double white, double alpha) {
    return srgb(white, white, white, alpha);
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    // std::clamp would pass a NaN through, so it is caught first and counts as 0. An alpha of 0.8
    // at opacity 0.5 becomes 0.4.
    const double factor = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    result.setAlphaF(float(color.alphaF() * factor));
    return result;
}

} // namespace harlune
