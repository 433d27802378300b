/*
 * Builds each symbol from plain geometry in a unit square, y pointing down, and turns it into one
 * fillable path. unitSymbol() sorts the shapes into lines and solid areas; path() scales both,
 * widens the lines by weight and joins them. paint() fills that path about a centre point, and
 * icon() does the same into a pixmap. Nothing is cached, so each call builds the path again.
 */
#include "ui/SymbolPainter.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QTransform>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace harlune::SymbolPainter {

namespace {

// Read in both directions, by symbolNamed() and name(). A symbol without a row here can still be
// drawn, but has no name and cannot be found by one.
constexpr std::array<std::pair<Symbol, const char*>, 12> names{{
    {Symbol::chevronLeft, "chevron.left"},
    {Symbol::chevronRight, "chevron.right"},
    {Symbol::checkmark, "checkmark"},
    {Symbol::link, "link"},
    {Symbol::arrowTriangle2Circlepath, "arrow.triangle.2.circlepath"},
    {Symbol::listBulletIndent, "list.bullet.indent"},
    {Symbol::waveformPathEcg, "waveform.path.ecg"},
    {Symbol::cloudFill, "cloud.fill"},
    {Symbol::network, "network"},
    {Symbol::cableConnector, "cable.connector"},
    {Symbol::largecircleFillCircle, "largecircle.fill.circle"},
    {Symbol::circle, "circle"},
}};

// Stroke width as a share of the symbol's side.
double strokeShare(FontWeight weight) {
    switch (weight) {
    case FontWeight::regular:
        return 0.085;
    case FontWeight::medium:
        return 0.095;
    case FontWeight::semibold:
        return 0.11;
    case FontWeight::bold:
        return 0.125;
    case FontWeight::heavy:
        return 0.145;
    }
    return 0.085;
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        // The first point must be a move, or the path would begin with a line from (0, 0).
        if (first) {
            path.moveTo(point);
            first = false;
        } else {
            path.lineTo(point);
        }
    }
    return path;
}

QPainterPath ring(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// An arc of the circle about (0.5, 0.5) with a filled arrowhead at its end, counter-clockwise
// from `startDegrees` over `sweepDegrees`.
void arrowArc(QPainterPath& strokes, QPainterPath& fills, double startDegrees,
              double sweepDegrees) {
    constexpr double radius = 0.32;
    const QRectF box(0.5 - radius, 0.5 - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(box, startDegrees);
    arc.arcTo(box, startDegrees, sweepDegrees);
    strokes.addPath(arc);
    // Qt measures arc angles counter-clockwise while y points down, so the sine is subtracted.
    // Start 20 and sweep 140 end at 160 degrees, which puts the tip near (0.5 - 0.301, 0.5 -
    // 0.109) = (0.199, 0.391).
    const double end = (startDegrees + sweepDegrees) * std::numbers::pi / 180.0;
    const QPointF tip(0.5 + radius * std::cos(end), 0.5 - radius * std::sin(end));
    // The direction of travel for a growing angle, so the head points forward only for a positive
    // sweep. The other vector points outward along the radius, and both have length 1.
    const QPointF along(-std::sin(end), -std::cos(end));
    const QPointF across(std::cos(end), -std::sin(end));
    QPainterPath head;
    // The point lies 0.16 beyond the arc's end, and the base, 0.26 wide, is centred on that end.
    head.moveTo(tip + along * 0.16);
    head.lineTo(tip + across * 0.13);
    head.lineTo(tip - across * 0.13);
    head.closeSubpath();
    fills.addPath(head);
}

// Lines in `strokes` and shapes in `fills`, in the unit square.
void unitSymbol(Symbol symbol, QPainterPath& strokes, QPainterPath& fills) {
    // Both paths must come in empty: some cases replace a path, others add to it.
    switch (symbol) {
    case Symbol::chevronLeft:
        strokes = polyline({{0.64, 0.14}, {0.32, 0.5}, {0.64, 0.86}});
        return;
    case Symbol::chevronRight:
        strokes = polyline({{0.36, 0.14}, {0.68, 0.5}, {0.36, 0.86}});
        return;
    case Symbol::checkmark:
        strokes = polyline({{0.16, 0.54}, {0.40, 0.78}, {0.86, 0.22}});
        return;
    case Symbol::link: {
        for (const QPointF centre : {QPointF(0.36, 0.64), QPointF(0.64, 0.36)}) {
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(-0.24, -0.12, 0.48, 0.24), 0.12, 0.12);
            // The last transform added is applied first, so the capsule turns about its own centre
            // and is then moved. The centres are about 0.40 apart along the capsules' length of
            // 0.48, so the two links overlap by about 0.08.
            QTransform place;
            place.translate(centre.x(), centre.y());
            place.rotate(-45);
            strokes.addPath(place.map(capsule));
        }
        return;
    }
    case Symbol::arrowTriangle2Circlepath:
        // The arcs cover 20 to 160 and 200 to 340 degrees, leaving two gaps of 40 degrees for the
        // arrowheads.
        arrowArc(strokes, fills, 20, 140);
        arrowArc(strokes, fills, 200, 140);
        return;
    case Symbol::listBulletIndent: {
        const std::array<QPointF, 3> bullets{QPointF(0.14, 0.24), QPointF(0.34, 0.5),
                                             QPointF(0.34, 0.76)};
        for (const QPointF& bullet : bullets) {
            // The line starts 0.15 from the bullet's centre, which leaves 0.085 clear after its
            // radius of 0.065.
            fills.addEllipse(bullet, 0.065, 0.065);
            strokes.moveTo(bullet.x() + 0.15, bullet.y());
            strokes.lineTo(0.9, bullet.y());
        }
        return;
    }
    case Symbol::waveformPathEcg:
        strokes = polyline({{0.1, 0.55},
                            {0.30, 0.55},
                            {0.38, 0.30},
                            {0.50, 0.82},
                            {0.60, 0.18},
                            {0.68, 0.55},
                            {0.9, 0.55}});
        return;
    case Symbol::cloudFill: {
        // The parts overlap, and under the default odd-even rule the overlaps would turn into
        // holes. The rule must be set before simplified(), which uses it to merge the parts into
        // one outline.
        fills.setFillRule(Qt::WindingFill);
        fills.addEllipse(QPointF(0.36, 0.56), 0.17, 0.17);
        fills.addEllipse(QPointF(0.56, 0.45), 0.22, 0.22);
        fills.addEllipse(QPointF(0.74, 0.58), 0.15, 0.15);
        fills.addRoundedRect(QRectF(0.19, 0.55, 0.70, 0.18), 0.09, 0.09);
        fills = fills.simplified();
        return;
    }
    case Symbol::network:
        strokes.addPath(ring({0.5, 0.5}, 0.4));
        strokes.addEllipse(QPointF(0.5, 0.5), 0.17, 0.4);
        strokes.moveTo(0.1, 0.5);
        strokes.lineTo(0.9, 0.5);
        // At this height the circle reaches from about 0.154 to 0.846, so the line ends just
        // inside it.
        strokes.moveTo(0.18, 0.3);
        strokes.lineTo(0.82, 0.3);
        strokes.moveTo(0.18, 0.7);
        strokes.lineTo(0.82, 0.7);
        return;
    case Symbol::cableConnector:
        strokes.addRoundedRect(QRectF(0.3, 0.3, 0.4, 0.32), 0.07, 0.07);
        strokes.moveTo(0.41, 0.1);
        strokes.lineTo(0.41, 0.3);
        strokes.moveTo(0.59, 0.1);
        strokes.lineTo(0.59, 0.3);
        strokes.moveTo(0.5, 0.62);
        strokes.lineTo(0.5, 0.92);
        return;
    case Symbol::largecircleFillCircle:
        // The same ring as Symbol::circle, so swapping one for the other changes only the dot.
        strokes.addPath(ring({0.5, 0.5}, 0.42));
        fills.addEllipse(QPointF(0.5, 0.5), 0.2, 0.2);
        return;
    case Symbol::circle:
        strokes.addPath(ring({0.5, 0.5}, 0.42));
        return;
    }
}

} // namespace

// The match is exact, including case; an unknown name gives no symbol rather than a default.
std::optional<Symbol> symbolNamed(const QString& name) {
    for (const auto& [symbol, text] : names) {
        if (name == QLatin1String(text)) {
            return symbol;
        }
    }
    return std::nullopt;
}

QString name(Symbol symbol) {
    for (const auto& [candidate, text] : names) {
        if (candidate == symbol) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

QPainterPath path(Symbol symbol, double pointSize, FontWeight weight) {
    QPainterPath strokes;
    QPainterPath fills;
    unitSymbol(symbol, strokes, fills);
    QTransform scale;
    scale.scale(pointSize, pointSize);
    QPainterPath result = scale.map(fills);
    if (!strokes.isEmpty()) {
        QPainterPathStroker stroker;
        // The lines are scaled before they are widened, so the width is in points as well.
        stroker.setWidth(strokeShare(weight) * pointSize);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        result.addPath(stroker.createStroke(scale.map(strokes)));
    }
    // Stroked outlines can overlap themselves and the solid shapes, as an arrowhead does the end
    // of its arc. Odd-even filling would leave holes there.
    result.setFillRule(Qt::WindingFill);
    return result;
}

void paint(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, FontWeight weight,
           const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The path starts at (0, 0) and is laid out in a square of pointSize, so moving back by half
    // of that centres the square, not the ink, on the given point.
    painter.translate(centre.x() - pointSize / 2, centre.y() - pointSize / 2);
    painter.fillPath(path(symbol, pointSize, weight), color);
    painter.restore();
}

QIcon icon(Symbol symbol, double pointSize, FontWeight weight, const QColor& color,
           double devicePixelRatio) {
    // Rounded up so that no edge is lost: 13 points at a ratio of 1.25 are 16.25 pixels and get
    // 17.
    const int side = int(std::ceil(pointSize * devicePixelRatio));
    QPixmap pixmap(side, side);
    // A new pixmap's contents are undefined, so it must be cleared before the symbol is drawn.
    pixmap.fill(Qt::transparent);
    // Set before the painter is opened, so that drawing below is in points and not in pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&pixmap);
    paint(painter, symbol, QPointF(pointSize / 2, pointSize / 2), pointSize, weight, color);
    // Painting must be finished before the icon takes its copy of the pixmap.
    painter.end();
    return QIcon(pixmap);
}

} // namespace harlune::SymbolPainter
