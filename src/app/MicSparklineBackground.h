#pragma once
// The microphone tile's background: the recent low, mid and high band levels as three smooth
// sparklines (high first, low on top), each a line over a fill that fades to nothing at the
// bottom. A value of 1 reaches 70 % of the height; values are clamped to 0…1 and a NaN reads
// as 0. The curve is a uniform Catmull-Rom spline through the points, written as Bézier
// segments whose handles are held inside the canvas. Drawing on the main thread (QPainter), the
// path functions on any thread.

#include "audio/AudioBands.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <span>
#include <vector>

class QPainter;

namespace harlune {

namespace MicSparklineBackground {

// The curve through `points`: empty below two points, a straight line for two.
QPainterPath smoothPath(std::span<const QPointF> points, double height);
// Where the values stand in a canvas of `size`, the first at the left edge, the last at the
// right; none for fewer than two values.
std::vector<QPointF> seriesPoints(std::span<const double> values, QSizeF size);
// Draws one band: nothing for fewer than two values.
void drawSeries(std::span<const double> values, QPainter& painter, QSizeF size, const QColor& color,
                double fillPeak);
// The three bands in drawing order, clipped to the tile's rounded outline, at opacity 0.9.
void paint(QPainter& painter, const MicBandTrace& trace, QSizeF size);

} // namespace MicSparklineBackground

} // namespace harlune
