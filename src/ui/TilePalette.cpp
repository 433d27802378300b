/*
 * Each colour is a function-local static, built by the first call and returned by reference from
 * then on. This keeps it usable from other files' static initialisers, whatever their order.
 * Dynamic colours list the light value first and the dark one second.
 */
#include "ui/TilePalette.h"

namespace harlune::TilePalette {

const DynamicColor& coral() {
    static const DynamicColor color = DynamicColor::fixed(srgb(0.89, 0.45, 0.40));
    return color;
}

const DynamicColor& surface() {
    static const DynamicColor color =
        DynamicColor::dynamic(srgb(1.0, 1.0, 1.0), srgb(0.13, 0.12, 0.15));
    return color;
}

const DynamicColor& border() {
    // Black at low opacity in light and white in dark, so the hairline tints whatever lies beneath
    // it instead of covering it.
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.08), grey(1.0, 0.14));
    return color;
}

const DynamicColor& ink() {
    // Dark text for the light surface and near-white for the dark one; swapping the two would
    // leave it barely readable.
    static const DynamicColor color =
        DynamicColor::dynamic(srgb(0.20, 0.15, 0.24), srgb(0.92, 0.90, 0.95));
    return color;
}

const DynamicColor& inkMuted() {
    static const DynamicColor color =
        DynamicColor::dynamic(srgb(0.45, 0.40, 0.50), srgb(0.62, 0.59, 0.67));
    return color;
}

const DynamicColor& lowLine() {
    static const DynamicColor color = DynamicColor::fixed(srgb(0.90, 0.28, 0.28));
    return color;
}

const DynamicColor& midLine() {
    static const DynamicColor color = DynamicColor::fixed(srgb(0.22, 0.72, 0.38));
    return color;
}

const DynamicColor& highLine() {
    static const DynamicColor color = DynamicColor::fixed(srgb(0.28, 0.52, 0.92));
    return color;
}

const DynamicColor& well() {
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.08), grey(1.0, 0.12));
    return color;
}

const DynamicColor& knob() {
    // Matches surface() in light, but in dark is about twice as bright (0.26 against 0.13), which
    // lifts the knob off the tile.
    static const DynamicColor color =
        DynamicColor::dynamic(srgb(1.0, 1.0, 1.0), srgb(0.26, 0.25, 0.29));
    return color;
}

const DynamicColor& blueprintLine() {
    static const DynamicColor color =
        DynamicColor::dynamic(srgb(0.35, 0.52, 0.72), srgb(0.55, 0.72, 0.94));
    return color;
}

} // namespace harlune::TilePalette
