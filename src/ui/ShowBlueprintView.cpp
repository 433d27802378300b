/*
 * Draws the stage plan in two steps: BlueprintProjection works out how floor units map to drawing
 * points, then paint() strokes grid, floor outline, labels and markers in that order, so markers
 * lie on top. The static paint() takes everything it needs as arguments, and paintEvent() merely
 * passes it the widget's own state. The projection is rebuilt on each paint, so setters and
 * resizing leave nothing stale.
 */
#include "ui/ShowBlueprintView.h"

#include "ui/DynamicColor.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace harlune {

// Bounds 4 wide and 2 deep in a 200 × 200 rectangle at (0, 0) give scale min(50, 100) = 50. The
// plan is then 200 × 100, so origin is (0, 50), with equal space above and below.
BlueprintProjection::BlueprintProjection(const ShowBlueprint& blueprint, const QRectF& rect) {
    const ShowBlueprint::Bounds bounds = blueprint.bounds();
    const double spanX = std::max(double(bounds.maxX) - bounds.minX, 0.5);
    const double spanY = std::max(double(bounds.maxY) - bounds.minY, 0.5);
    scale = std::min(rect.width() / spanX, rect.height() / spanY);
    origin = QPointF(rect.left() + (rect.width() - spanX * scale) / 2,
                     rect.top() + (rect.height() - spanY * scale) / 2);
    minX = bounds.minX;
    minY = bounds.minY;
    // floorX and floorY are the floor's centre, so half the width and depth come off to reach its
    // corner. With floorX 0, width 4 and minX -2 the left edge falls exactly on origin.x().
    floorRect =
        QRectF(origin.x() + (double(blueprint.floorX) - blueprint.floorWidth / 2.0 - minX) * scale,
               origin.y() + (double(blueprint.floorY) - blueprint.floorDepth / 2.0 - minY) * scale,
               double(blueprint.floorWidth) * scale, double(blueprint.floorDepth) * scale);
}

// Nothing is clamped: a point outside the bounds lands outside the fitted area.
QPointF BlueprintProjection::point(double x, double y) const {
    return {origin.x() + (x - minX) * scale, origin.y() + (y - minY) * scale};
}

ShowBlueprintView::ShowBlueprintView(const ShowBlueprint& blueprint, const Style& style,
                                     const HighlightedGroup& highlightedGroup, QWidget* parent)
    : QWidget(parent), blueprint_(blueprint), style_(style), highlightedGroup_(highlightedGroup) {}

void ShowBlueprintView::setBlueprint(const ShowBlueprint& blueprint) {
    // Setting an equal plan again costs no repaint.
    if (blueprint == blueprint_) {
        return;
    }
    blueprint_ = blueprint;
    update();
}

void ShowBlueprintView::setHighlightedGroup(const HighlightedGroup& group) {
    if (group == highlightedGroup_) {
        return;
    }
    highlightedGroup_ = group;
    update();
}

// A view too small for its inset still gets a positive size: a width of 20 with inset 18 would
// give -16 and becomes 1. A zero or negative side would give the projection a zero or negative
// scale.
QRectF ShowBlueprintView::drawingRect(QSizeF size, double inset) {
    return {inset, inset, std::max(size.width() - 2 * inset, 1.0),
            std::max(size.height() - 2 * inset, 1.0)};
}

QFont ShowBlueprintView::labelFont() {
    return TextStyles::systemFont(9, FontWeight::semibold);
}

void ShowBlueprintView::paint(QPainter& painter, QSizeF size, const ShowBlueprint& blueprint,
                              const Style& style, const HighlightedGroup& highlightedGroup,
                              bool darkAppearance) {
    // The painter belongs to the caller, so its pen, brush, font and hints are put back at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QColor line = TilePalette::blueprintLine().resolve(darkAppearance);
    const QRectF rect = drawingRect(size, style.inset);
    const BlueprintProjection projection(blueprint, rect);

    // One path, so crossings are no darker than the lines.
    if (style.gridStep > 0 && std::isfinite(style.gridStep)) {
        QPainterPath grid;
        // Each line is placed from k, not by adding up steps, so rounding errors do not build up.
        // The extra 0.5 keeps a last line that falls on the far edge or just past it. A width of
        // 164 with step 20 gives lines at 0 to 160.
        for (int k = 0; rect.left() + k * style.gridStep <= rect.right() + 0.5; ++k) {
            const double x = rect.left() + k * style.gridStep;
            grid.moveTo(x, rect.top());
            grid.lineTo(x, rect.bottom());
        }
        for (int k = 0; rect.top() + k * style.gridStep <= rect.bottom() + 0.5; ++k) {
            const double y = rect.top() + k * style.gridStep;
            grid.moveTo(rect.left(), y);
            grid.lineTo(rect.right(), y);
        }
        painter.strokePath(grid, QPen(withOpacity(line, 0.12), 1.0));
    }

    QPainterPath floor;
    floor.addRoundedRect(projection.floorRect, 4, 4);
    painter.strokePath(floor, QPen(withOpacity(line, 0.5), 1.5));

    if (style.showsStageLabels) {
        painter.setFont(labelFont());
        painter.setPen(withOpacity(line, 0.6));
        const QRectF& floorRect = projection.floorRect;
        const auto drawCentred = [&](const QString& text, QPointF centre) {
            // A box wide enough for the word, centred on the point.
            const QRectF box(centre.x() - 200, centre.y() - 50, 400, 100);
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
        };
        drawCentred(QStringLiteral("UPSTAGE"),
                    QPointF(floorRect.center().x(), floorRect.top() + 9));
        drawCentred(QStringLiteral("AUDIENCE"),
                    QPointF(floorRect.center().x(), floorRect.bottom() - 9));
    }

    // Markers are sized in drawing points, not floor units, so they stay equally large at every
    // scale.
    const double side = style.markerSize;
    const double corner = 0.22 * side;
    for (const ShowBlueprint::Marker& marker : blueprint.markers) {
        const QPointF centre = projection.point(marker.x, marker.y);
        QPainterPath square;
        square.addRoundedRect(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                              corner, corner);
        // The outer optional must be tested first, since the next branch dereferences it. A
        // highlight that is present but has no name then matches the markers without a group name,
        // and the rest fade to 0.25.
        if (!highlightedGroup) {
            painter.strokePath(square, QPen(withOpacity(line, 0.8), 1.25));
        } else if (*highlightedGroup == marker.groupName) {
            painter.fillPath(square, line);
        } else {
            painter.strokePath(square, QPen(withOpacity(line, 0.25), 1.25));
        }
    }
    painter.restore();
}

void ShowBlueprintView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QSizeF(size()), blueprint_, style_, highlightedGroup_, isDarkAppearance(*this));
}

void ShowBlueprintView::changeEvent(QEvent* event) {
    // The line colour depends on the appearance, which is resolved only while painting.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
