#include "app/MicSparklineBackground.h"

#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace harlune::MicSparklineBackground {

namespace {

double clampedY(double y, double height) {
    if (std::isnan(y)) {
        return 0;
    }
    return std::clamp(y, 0.0, std::max(0.0, height));
}

} // namespace

QPainterPath smoothPath(std::span<const QPointF> points, double height) {
    QPainterPath path;
    const std::size_t n = points.size();
    if (n < 2) {
        return path;
    }
    path.moveTo(points[0]);
    if (n == 2) {
        path.lineTo(points[1]);
        return path;
    }
    const auto at = [&](std::ptrdiff_t i) {
        return points[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1))];
    };
    for (std::ptrdiff_t i = 1; i < std::ptrdiff_t(n); ++i) {
        QPointF first = at(i - 1) + (at(i) - at(i - 2)) / 6.0;
        QPointF second = at(i) - (at(i + 1) - at(i - 1)) / 6.0;
        first.setY(clampedY(first.y(), height));
        second.setY(clampedY(second.y(), height));
        path.cubicTo(first, second, at(i));
    }
    return path;
}

std::vector<QPointF> seriesPoints(std::span<const double> values, QSizeF size) {
    std::vector<QPointF> points;
    const std::size_t n = values.size();
    if (n < 2) {
        return points;
    }
    points.reserve(n);
    const double w = size.width();
    const double h = size.height();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        const double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
        points.emplace_back(double(i) / double(n - 1) * w, h - c * 0.7 * h);
    }
    return points;
}

void drawSeries(std::span<const double> values, QPainter& painter, QSizeF size, const QColor& color,
                double fillPeak) {
    const std::vector<QPointF> points = seriesPoints(values, size);
    if (points.size() < 2) {
        return;
    }
    const double h = size.height();
    const QPainterPath line = smoothPath(points, h);
    QPainterPath fill = line;
    fill.lineTo(points.back().x(), h);
    fill.lineTo(points.front().x(), h);
    fill.closeSubpath();
    fill.setFillRule(Qt::WindingFill);

    double peak = h;
    for (const QPointF& point : points) {
        peak = std::min(peak, point.y());
    }
    QLinearGradient gradient(QPointF(0, peak), QPointF(0, h));
    gradient.setColorAt(0, withOpacity(color, fillPeak));
    gradient.setColorAt(0.55, withOpacity(color, fillPeak * 0.32));
    gradient.setColorAt(1, withOpacity(color, 0));
    painter.fillPath(fill, gradient);

    QPen pen(withOpacity(color, 0.85), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(line, pen);
}

void paint(QPainter& painter, const MicBandTrace& trace, QSizeF size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(TileChrome::shape(QRectF(QPointF(0, 0), size)));
    painter.setOpacity(0.9);
    // The band colours are the same in both appearances.
    drawSeries(trace.high, painter, size, TilePalette::highLine().light, 0.3);
    drawSeries(trace.mid, painter, size, TilePalette::midLine().light, 0.3);
    drawSeries(trace.low, painter, size, TilePalette::lowLine().light, 0.4);
    painter.restore();
}

} // namespace harlune::MicSparklineBackground
