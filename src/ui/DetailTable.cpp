/*
 * Puts one content widget into a scroll area over the rounded tile chrome. The container paints
 * the chrome itself, while the scroll area, its viewport and the content leave their backgrounds
 * unfilled so that it shows through. Each resize fits the scroll area to the container and masks
 * it with the chrome's outline. The static helpers let a content widget clip itself to that
 * outline and draw titles and dividers in the shared look.
 */
#include "ui/DetailTable.h"

#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace harlune {

DetailTable::DetailTable(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the scroll area stretch the content to the viewport's width. With the horizontal bar
    // off, the user has no bar to reach anything wider.
    scrollArea_->setWidgetResizable(true);
    // The chrome behind shows through the view.
    scrollArea_->setAutoFillBackground(false);
    scrollArea_->viewport()->setAutoFillBackground(false);
    scrollArea_->setWidget(content);
    // The scroll area makes its widget fill its background; the table is drawn on the chrome.
    content->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QPainterPath DetailTable::clipFor(const QWidget& content) {
    for (const QWidget* ancestor = content.parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        if (const auto* table = qobject_cast<const DetailTable*>(ancestor)) {
            // The container's corner in the content's coordinates. It moves against the content as
            // the view scrolls: scrolled down by 50, it lies at y = 50, so the outline has to be
            // computed for each paint.
            const QPoint origin = content.mapFrom(table, QPoint(0, 0));
            return TileChrome::shape(QRectF(origin, QSizeF(table->size())));
        }
    }
    QPainterPath whole;
    whole.addRect(QRectF(content.rect()));
    return whole;
}

QFont DetailTable::columnTitleFont() {
    return TextStyles::tracked(TextStyles::systemFont(10, FontWeight::semibold), 0.6);
}

void DetailTable::paintColumnTitle(QPainter& painter, const QRectF& rect, const QString& title,
                                   bool darkAppearance) {
    painter.setFont(columnTitleFont());
    painter.setPen(TilePalette::inkMuted().resolve(darkAppearance));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title.toUpper());
}

void DetailTable::paintDivider(QPainter& painter, double y, double left, double right,
                               bool darkAppearance) {
    painter.fillRect(QRectF(left, y, right - left, 1.0),
                     PlatformColors::separator().resolve(darkAppearance));
}

void DetailTable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TileChrome::paint(painter, QRectF(rect()), TilePalette::surface(), isDarkAppearance(*this));
}

void DetailTable::resizeEvent(QResizeEvent* event) {
    scrollArea_->setGeometry(rect());
    // The scroll bar is no painted content: the mask keeps it inside the rounded corners too.
    scrollArea_->setMask(
        QRegion(TileChrome::shape(QRectF(rect())).toFillPolygon().toPolygon(), Qt::WindingFill));
    QWidget::resizeEvent(event);
}

void DetailTable::changeEvent(QEvent* event) {
    // Colours are resolved while painting, so a new palette needs only a repaint.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
