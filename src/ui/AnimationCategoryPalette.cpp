/*
 * Makes the chip styles from pairs of a base and a tint colour and finds them by category name.
 * The table and the fallback are each built on first use and then kept unchanged, so lookups hand
 * out references instead of copies.
 */
#include "ui/AnimationCategoryPalette.h"

#include <QHash>

namespace harlune::AnimationCategoryPalette {

namespace {

// Text and outline go from base to tint between the two appearances; the fill stays with the base
// in both and only changes opacity, from 0.14 to 0.18.
AnimationCategoryStyle makeStyle(QColor base, QColor tint) {
    return AnimationCategoryStyle{
        .foreground = DynamicColor::dynamic(base, tint),
        .background = DynamicColor::dynamic(withOpacity(base, 0.14), withOpacity(base, 0.18)),
        .border = DynamicColor::dynamic(withOpacity(base, 0.38), withOpacity(tint, 0.36)),
    };
}

const QHash<QString, AnimationCategoryStyle>& styles() {
    static const QHash<QString, AnimationCategoryStyle> table{
        {QStringLiteral("Color"), makeStyle(srgb8(192, 38, 211), srgb8(240, 171, 252))},
        {QStringLiteral("Dimmer"), makeStyle(srgb8(202, 138, 4), srgb8(253, 230, 138))},
        {QStringLiteral("Movement"), makeStyle(srgb8(37, 99, 235), srgb8(147, 197, 253))},
        {QStringLiteral("Strobe"), makeStyle(srgb8(220, 38, 38), srgb8(252, 165, 165))},
        {QStringLiteral("Gobo"), makeStyle(srgb8(124, 58, 237), srgb8(196, 181, 253))},
        {QStringLiteral("Focus"), makeStyle(srgb8(13, 148, 136), srgb8(153, 246, 228))},
        {QStringLiteral("Prism"), makeStyle(srgb8(22, 163, 74), srgb8(134, 239, 172))},
        {QStringLiteral("Stack"), makeStyle(srgb8(100, 116, 139), srgb8(203, 213, 225))},
    };
    return table;
}

const AnimationCategoryStyle& fallback() {
    static const AnimationCategoryStyle style =
        makeStyle(srgb8(88, 166, 255), srgb8(142, 197, 255));
    return style;
}

} // namespace

const AnimationCategoryStyle& style(const QString& category) {
    const auto& table = styles();
    // An iterator refers to the stored style, whereas QHash::value() would return a temporary that
    // could not be handed out by reference.
    const auto found = table.constFind(category);
    return found != table.constEnd() ? found.value() : fallback();
}

} // namespace harlune::AnimationCategoryPalette
