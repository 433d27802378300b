#pragma once
// The system's named colours that the views draw with, each as a light and a dark value: the
// accent, label levels, separator, control face, the standard status colours and the flat
// stand-in for the frosted tile material. They are constants, not the desktop theme's colours,
// so every screen looks the same on every desktop and tests can probe exact pixels.
// Main thread or any thread: the values never change once made.

#include "ui/DynamicColor.h"

namespace harlune::PlatformColors {

// The accent of selected and filled controls (slider fill, prominent buttons, selection).
const DynamicColor& controlAccent();
// The face of a control's knob.
const DynamicColor& control();
// Text levels: primary, secondary and tertiary.
const DynamicColor& label();
const DynamicColor& secondaryLabel();
const DynamicColor& tertiaryLabel();
// Hairlines and the unfilled part of a slider's track.
const DynamicColor& separator();
// Status colours: one state has one colour on every screen.
const DynamicColor& systemRed();
const DynamicColor& systemOrange();
const DynamicColor& systemGreen();
// The standard yellow, under notices such as the out-of-date banner.
const DynamicColor& systemYellow();
// The frosted material behind tiles has no flat form; this translucent wash stands in for it,
// under the tile's own tint.
const DynamicColor& ultraThinMaterial();
// The translucent disc behind small overlay buttons (the regular material).
const DynamicColor& regularMaterial();

} // namespace harlune::PlatformColors
