#pragma once
// The microphone tile's background: the recent low, mid and high band levels as three smooth
// sparklines (high first, low on top), each a line over a fill that fades to nothing at the
// bottom. A value of 1 reaches 70 % of the height; values are clamped to 0…1 and a NaN reads
// as 0. The curve is a uniform Catmull-Rom spline through the points, written as Bézier
// segments whose handles are held inside the canvas.
//
// The trace moves every engine tick, so the bands are laid straight into an image by code of
// their own rather than through QPainter's path filling and stroking: the curve is flattened
// into short segments, the fill under it covers each pixel column from the curve down (its edge
// lies under the line), and the 2-point line with round joins and caps covers each pixel by its
// distance from the segments. Drawing on the main thread, the path functions on any thread.

#include "audio/AudioBands.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <span>
#include <vector>

class QPainter;

namespace harlune {

namespace MicSparklineBackground {

// Where the bands are laid: a premultiplied ARGB image of the canvas's pixel size (the logical
// size times `pixelRatio`), seen through `clip` (Alpha8 coverage of the same size, or none) at
// `opacity`, each operation on its own as QPainter's opacity applies.
struct Canvas {
    QImage* image = nullptr;
    const QImage* clip = nullptr;
    double opacity = 1;
    double pixelRatio = 1;
};

// The curve through `points`: empty below two points, a straight line for two.
QPainterPath smoothPath(std::span<const QPointF> points, double height);
// Where the values stand in a canvas of `size`, the first at the left edge, the last at the
// right; none for fewer than two values.
std::vector<QPointF> seriesPoints(std::span<const double> values, QSizeF size);
// Lays one band: nothing for fewer than two values.
void drawSeries(std::span<const double> values, const Canvas& canvas, QSizeF size,
                const QColor& color, double fillPeak);
// The three bands in drawing order over what `canvas` holds, at opacity 0.9.
void draw(const Canvas& canvas, const MicBandTrace& trace, QSizeF size);
// The same, clipped to the tile's rounded outline, drawn through a painter.
void paint(QPainter& painter, const MicBandTrace& trace, QSizeF size);

} // namespace MicSparklineBackground

} // namespace harlune
