/*
 * Shows one line with a symbol and label at the left and a status text at the right, shortening
 * the status when space runs out. setStatus stores the text and accent and asks for a repaint;
 * painting resolves the colours, then draws through PaintCache using the rectangles from
 * layoutFor. Because layoutFor measures with the widget's own font, the painter must be given that
 * same font. The row accepts whatever width it is given, so the label keeps its full width and the
 * status gives way.
 */
#include "app/ConnectionStatusRow.h"

#include "ui/PaintCache.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace harlune {

ConnectionStatusRow::ConnectionStatusRow(Symbol icon, const QString& label, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(label), accent_(TilePalette::inkMuted()) {
    setFont(TextStyles::systemFont(11, FontWeight::medium));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ConnectionStatusRow::setStatus(const QString& status, const DynamicColor& accent) {
    if (status == status_ && accent == accent_) {
        return;
    }
    status_ = status;
    accent_ = accent;
    setAccessibleName(label_ + QStringLiteral(" ") + status_);
    update();
}

// Works from left to right for the symbol and label, then backwards from the right edge for the
// status. If 40 units are left and the shown text is 30.3 wide, the status box is 31 wide and ends
// at the right edge.
ConnectionStatusRow::Layout ConnectionStatusRow::layoutFor(QSizeF size) const {
    const QFontMetricsF metrics(font());
    Layout layout;
    layout.icon = QRectF(0, 0, iconFrameWidth, size.height());
    const double labelX = iconFrameWidth + spacing;
    const double labelWidth = std::ceil(metrics.horizontalAdvance(label_));
    layout.label = QRectF(labelX, 0, labelWidth, size.height());
    const double statusLeft = layout.label.right() + minimumGap + spacing;
    // In a row too narrow for the symbol, label and gap the difference is negative, so it is held
    // at zero and the status box gets no width.
    const double room = std::max(0.0, size.width() - statusLeft);
    layout.shownStatus = metrics.elidedText(status_, Qt::ElideMiddle, room);
    // Rounding up could push the box past its room: a text 40.2 wide in a room of 40.5 would give
    // 41. The minimum holds it at 40.5, so it cannot reach into the gap.
    const double statusWidth =
        std::min(room, std::ceil(metrics.horizontalAdvance(layout.shownStatus)));
    layout.status = QRectF(size.width() - statusWidth, 0, statusWidth, size.height());
    return layout;
}

QSize ConnectionStatusRow::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Counts the whole status, not the shortened one, so this is the width at which nothing is
    // cut. The height floor of 13 leaves room around the 11 unit symbol.
    const double width = iconFrameWidth + spacing + metrics.horizontalAdvance(label_) + minimumGap +
                         spacing + metrics.horizontalAdvance(status_);
    return {int(std::ceil(width)), int(std::ceil(std::max(metrics.height(), 13.0)))};
}

QSize ConnectionStatusRow::minimumSizeHint() const {
    // A minimum width of zero lets the row shrink below its natural width, where layoutFor
    // shortens the status; the height is not given up.
    return {0, sizeHint().height()};
}

void ConnectionStatusRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = isDarkAppearance(*this);
    const QColor accent = accent_.resolve(dark);
    const QColor secondary = PlatformColors::secondaryLabel().resolve(dark);
    // The row repaints with the backdrop beneath it; what it shows changes only with its status.
    const QByteArray key = "status row " + QByteArray::number(int(icon_)) + '|' + label_.toUtf8() +
                           '|' + status_.toUtf8() + '|' + QByteArray::number(accent.rgba64()) +
                           '|' + QByteArray::number(secondary.rgba64()) + '|' +
                           font().key().toUtf8();
    PaintCache::draw(painter, key, QRectF(rect()), [&](QPainter& into) {
        into.setRenderHint(QPainter::TextAntialiasing);
        const Layout layout = layoutFor(QSizeF(size()));
        SymbolPainter::paint(into, icon_, layout.icon.center(), 11.0, FontWeight::medium, accent);
        into.setFont(font());
        into.setPen(accent);
        into.drawText(layout.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
        into.setPen(secondary);
        into.drawText(layout.status, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                      layout.shownStatus);
    });
}

void ConnectionStatusRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
