#pragma once
// The chip colours of the engine's animation categories ("Color", "Dimmer", "Movement", …):
// each category has a strong base colour and a pale tint, from which the text, fill and outline
// of its chips are made for the light and the dark appearance. Any other name gets the fallback.

#include "ui/DynamicColor.h"

#include <QString>

namespace harlune {

struct AnimationCategoryStyle {
    DynamicColor foreground; // chip text
    DynamicColor background; // chip fill
    DynamicColor border;     // chip outline

    bool operator==(const AnimationCategoryStyle&) const = default;
};

namespace AnimationCategoryPalette {

// Exact, case-sensitive lookup: "color" or "Color " is not "Color". Never fails.
const AnimationCategoryStyle& style(const QString& category);

} // namespace AnimationCategoryPalette

} // namespace harlune
