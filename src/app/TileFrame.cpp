/*
 * Frees a tile's width from its size hint and pins its height.
 */
#include "app/TileFrame.h"

#include <QWidget>

namespace harlune {

void tileFrame(QWidget& tile, int height) {
    tile.setMinimumWidth(0);
    tile.setFixedHeight(height);
    tile.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

} // namespace harlune
