#pragma once
// The frame of a home-screen tile: the full width it is offered (no minimum, no maximum) and
// exactly `height` high, whatever its content. Main thread only.

class QWidget;

namespace harlune {

inline constexpr int dashboardTileHeight = 156;

void tileFrame(QWidget& tile, int height);

} // namespace harlune
