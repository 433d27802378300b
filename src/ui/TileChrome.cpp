#include "ui/TileChrome.h"

#include "ui/PlatformColors.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace harlune {

TileChrome::TileChrome(const DynamicColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

void TileChrome::setFill(const DynamicColor& fill) {
    fill_ = fill;
    update();
}

QPainterPath TileChrome::shape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

void TileChrome::paint(QPainter& painter, const QRectF& rect, const DynamicColor& fill,
                       bool darkAppearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPainterPath outline = shape(rect);
    painter.fillPath(outline, PlatformColors::ultraThinMaterial().resolve(darkAppearance));
    painter.fillPath(outline, withOpacity(fill.resolve(darkAppearance), fillOpacity));
    // Centre line inset by half the width, so the whole stroke lies inside the shape.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(TilePalette::border().resolve(darkAppearance), 1.0));
    painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
    painter.restore();
}

void TileChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), fill_, isDarkAppearance(*this));
}

void TileChrome::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
