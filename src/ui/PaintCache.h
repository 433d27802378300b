#pragma once
// Pictures that look the same from one paint to the next (a tile's chrome, a capsule, a disc),
// drawn once into an image and copied at later paints. QPainter hands large translucent fills
// and strokes to Qt's thread pool and waits for them; a copy of an image of the target's format
// through a rectangular clip is a plain blend on the painting thread. Main thread only.

#include <QByteArray>
#include <QImage>
#include <QRectF>

#include <functional>

class QPainter;

namespace harlune::PaintCache {

// Draws what `draw` paints inside `bounds` (in the painter's coordinates), from the image kept
// under `key` when there is one for this size, pixel ratio and place within a pixel, else
// drawing it into a new kept image first. `key` names everything the drawing depends on besides
// its geometry (colours, appearance, state). With a painter that rotates or scales other than
// by the pixel ratio, `draw` paints directly.
void draw(QPainter& painter, const QByteArray& key, const QRectF& bounds,
          const std::function<void(QPainter&)>& draw);

// How many pictures were drawn afresh since the process started.
int picturesDrawn();

} // namespace harlune::PaintCache
