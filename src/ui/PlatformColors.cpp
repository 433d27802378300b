/*
 * Each function hands out one colour as a light and a dark value, in that order, built on its
 * first call and kept until the program ends. Callers get a reference to that one object and pick
 * a value with resolve() as they paint.
 */
#include "ui/PlatformColors.h"

namespace harlune::PlatformColors {

const DynamicColor& controlAccent() {
    // A function-local static is set up once even if several threads make the first call together,
    // and it works from other static initialisers too.
    static const DynamicColor color =
        DynamicColor::dynamic(srgb8(0, 122, 255), srgb8(10, 132, 255));
    return color;
}

const DynamicColor& control() {
    static const DynamicColor color = DynamicColor::dynamic(grey(1.0), grey(1.0, 0.25));
    return color;
}

const DynamicColor& label() {
    // Black on light and white on dark, both translucent, so text takes on some of its background.
    // The text levels differ only in opacity: 0.85, 0.5 and 0.26 on light.
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.85), grey(1.0, 0.85));
    return color;
}

const DynamicColor& secondaryLabel() {
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.5), grey(1.0, 0.55));
    return color;
}

const DynamicColor& tertiaryLabel() {
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.26), grey(1.0, 0.25));
    return color;
}

const DynamicColor& separator() {
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.1), grey(1.0, 0.1));
    return color;
}

const DynamicColor& systemRed() {
    static const DynamicColor color = DynamicColor::dynamic(srgb8(255, 59, 48), srgb8(255, 69, 58));
    return color;
}

const DynamicColor& systemOrange() {
    static const DynamicColor color =
        DynamicColor::dynamic(srgb8(255, 149, 0), srgb8(255, 159, 10));
    return color;
}

const DynamicColor& systemGreen() {
    static const DynamicColor color = DynamicColor::dynamic(srgb8(40, 205, 65), srgb8(50, 215, 75));
    return color;
}

const DynamicColor& systemYellow() {
    static const DynamicColor color =
        DynamicColor::dynamic(srgb8(255, 204, 0), srgb8(255, 214, 10));
    return color;
}

const DynamicColor& ultraThinMaterial() {
    static const DynamicColor color = DynamicColor::dynamic(grey(1.0, 0.3), grey(0.0, 0.3));
    return color;
}

const DynamicColor& regularMaterial() {
    static const DynamicColor color = DynamicColor::dynamic(grey(0.96, 0.8), grey(0.2, 0.8));
    return color;
}

} // namespace harlune::PlatformColors
