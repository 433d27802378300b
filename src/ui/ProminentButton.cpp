/*
 * Paints the whole button itself, so none of the desktop style's button face shows, while
 * QPushButton still supplies the clicks, the keyboard and the pressed state. The size given at
 * construction decides font weight, padding, height and corner radius, and the fixed size policy
 * makes layouts use sizeHint() as it is.
 */
#include "ui/ProminentButton.h"

#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace harlune {

ProminentButton::ProminentButton(const QString& caption, Size size, QWidget* parent)
    : QPushButton(caption, parent), size_(size) {
    setFont(
        TextStyles::systemFont(13, size == Size::large ? FontWeight::medium : FontWeight::regular));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

int ProminentButton::padding() const {
    return size_ == Size::large ? 16 : 12;
}

QSize ProminentButton::sizeHint() const {
    const int height = size_ == Size::large ? largeHeight : regularHeight;
    const int width = fontMetrics().horizontalAdvance(text()) + 2 * padding();
    // A minimum width set on the button wins over a short caption, and a tall font wins over the
    // nominal height: a font 20 high in the regular size gives max(24, 20 + 6) = 26.
    return {std::max(width, minimumWidth()), std::max(height, fontMetrics().height() + 6)};
}

QSize ProminentButton::minimumSizeHint() const {
    return sizeHint();
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double radius = size_ == Size::large ? 7.0 : 6.0;
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), radius, radius);

    // Read afresh on each paint, so a change of appearance needs only a repaint.
    const bool dark = isDarkAppearance(*this);
    QColor fill;
    QColor ink;
    if (isEnabled()) {
        fill = PlatformColors::controlAccent().resolve(dark);
        if (isDown()) {
            fill = fill.darker(115);
        }
        ink = Qt::white;
    } else {
        fill = PlatformColors::separator().resolve(dark);
        ink = PlatformColors::tertiaryLabel().resolve(dark);
    }
    painter.fillPath(face, fill);
    painter.setPen(ink);
    // Without Qt::TextShowMnemonic the caption is drawn as written.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void ProminentButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The hint is measured from the font, so the layout must ask for it again.
        updateGeometry();
    }
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        update();
    }
    QPushButton::changeEvent(event);
}

} // namespace harlune
