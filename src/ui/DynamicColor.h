#pragma once
// A colour with one value for the light appearance and one for the dark. Nothing stores the
// current appearance: every paint resolves the colour again from the palette in effect, so a
// switch between light and dark only needs a repaint. Plain value; any thread.

#include <QColor>

class QPalette;
class QWidget;

namespace harlune {

// The appearance a palette stands for: dark when its window colour's lightness is below 128.
bool isDarkPalette(const QPalette& palette);
// The widget's own palette, read at paint time.
bool isDarkAppearance(const QWidget& widget);

struct DynamicColor {
    QColor light;
    QColor dark;

    bool operator==(const DynamicColor&) const = default;

    // Arguments in the order light, then dark.
    static DynamicColor dynamic(const QColor& light, const QColor& dark) { return {light, dark}; }
    // One colour in both appearances.
    static DynamicColor fixed(const QColor& color) { return {color, color}; }

    QColor resolve(bool darkAppearance) const { return darkAppearance ? dark : light; }
    QColor resolve(const QPalette& palette) const;
    QColor resolve(const QWidget& widget) const;
};

// sRGB components in 0…1; the 8-bit value is the nearest to each component.
QColor srgb(double red, double green, double blue, double alpha = 1.0);
// 8-bit sRGB components, each n/255.
QColor srgb8(int red, int green, int blue, double alpha = 1.0);
// A grey of the given white level and alpha.
QColor grey(double white, double alpha = 1.0);
// The same colour with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);

} // namespace harlune
