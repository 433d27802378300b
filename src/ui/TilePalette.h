#pragma once
// The named colours of the tiles and screens. Dynamic members carry a light and a dark value;
// the fixed ones are the same in both. Made once on first use, from any thread.

#include "ui/DynamicColor.h"

namespace harlune::TilePalette {

// The warm accent: drop hold, microphone tile, patch warnings. Fixed.
const DynamicColor& coral();
// Tile and panel surfaces, the usual fill of the tile chrome.
const DynamicColor& surface();
// Hairline borders of tiles and capsule menus.
const DynamicColor& border();
// Primary and secondary text.
const DynamicColor& ink();
const DynamicColor& inkMuted();
// Band traces and their keys. Fixed.
const DynamicColor& lowLine();
const DynamicColor& midLine();
const DynamicColor& highLine();
// Recessed wells: fader tracks, count capsules.
const DynamicColor& well();
// Fader knobs.
const DynamicColor& knob();
// The stage blueprint's lines and the highlight of a group section in the patch table.
const DynamicColor& blueprintLine();

} // namespace harlune::TilePalette
