/*
 * Draws a capsule-shaped button showing the current value and a small chevron, and opens a menu
 * below itself when clicked. The click signal leads to popUp, which places the menu at the
 * button's lower left corner in screen coordinates. The value, the font and the enabled state
 * drive both the size and the look: setValue asks for a new layout and a repaint, while palette
 * and enabled changes ask for a repaint only. The value text and chevron go through PaintCache
 * under a key built from what they show, whereas the capsule and the focus ring are painted
 * directly.
 */
#include "app/CapsuleMenu.h"

#include "app/CapsuleButton.h"
#include "ui/ControlStyle.h"
#include "ui/PaintCache.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace harlune {

CapsuleMenu::CapsuleMenu(QString value, bool onDarkArtwork, QMenu* menu, QWidget* parent)
    : QAbstractButton(parent), value_(std::move(value)), onDarkArtwork_(onDarkArtwork),
      menu_(menu) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setFont(TextStyles::systemFont(16, FontWeight::semibold));
    // Passing the menu's own window flags keeps it a pop-up window. The one-argument setParent
    // would clear them and embed the menu inside the button.
    if (menu_ != nullptr) {
        menu_->setParent(this, menu_->windowFlags());
    }
    connect(this, &QAbstractButton::clicked, this, &CapsuleMenu::popUp);
}

void CapsuleMenu::setValue(const QString& value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    // The size policy is fixed, so the layout gives the capsule a new width only when told that
    // sizeHint has changed.
    updateGeometry();
    update();
}

QColor CapsuleMenu::valueColor() const {
    const QColor color = CapsuleStyle::tint(onDarkArtwork_, isDarkAppearance(*this));
    return isEnabled() ? color : withOpacity(color, CapsuleStyle::disabledOpacity);
}

QSize CapsuleMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double text = metrics.horizontalAdvance(value_);
    // The text is rounded up before the whole insets are added, so it is never short by a
    // fraction. A value 60.2 wide gives 61 + 5 + 8 + 22 = 96.
    return {int(std::ceil(text)) + indicatorSpacing + indicatorWidth + 2 * horizontalInset,
            int(std::ceil(metrics.height())) + 2 * verticalInset};
}

void CapsuleMenu::popUp() {
    if (menu_ != nullptr) {
        menu_->popup(mapToGlobal(QPoint(0, height())));
    }
}

void CapsuleMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance(*this);
    CapsuleStyle::paintCapsule(painter, QRectF(rect()), onDarkArtwork_, dark);

    const QColor color = valueColor();
    // Repainted with the artwork beneath it; the value changes only with the choice.
    const QByteArray key = "capsule menu " + value_.toUtf8() + '|' +
                           QByteArray::number(color.rgba64()) + '|' + font().key().toUtf8();
    PaintCache::draw(painter, key, QRectF(rect()), [&](QPainter& into) {
        into.setRenderHint(QPainter::Antialiasing);
        const QRectF inner = QRectF(rect()).adjusted(horizontalInset, verticalInset,
                                                     -horizontalInset, -verticalInset);
        into.setFont(font());
        into.setPen(color);
        const QRectF textRect = inner.adjusted(0, 0, -(indicatorSpacing + indicatorWidth), 0);
        into.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, value_);

        // The pull-down indicator: a small downward chevron after the value.
        const double x = inner.right() - indicatorWidth;
        const double y = inner.center().y();
        // The chevron is 8 wide and 4 high, centred on the text's middle line, with its tip at
        // half the indicator's width.
        QPainterPath chevron;
        chevron.moveTo(x, y - 2);
        chevron.lineTo(x + indicatorWidth / 2.0, y + 2);
        chevron.lineTo(x + indicatorWidth, y - 2);
        into.setPen(QPen(withOpacity(color, 0.8), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        into.setBrush(Qt::NoBrush);
        into.drawPath(chevron);
    });

    if (showsFocusFrame(*this)) {
        painter.setPen(QPen(PlatformColors::controlAccent().resolve(dark), 2.0));
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.drawRoundedRect(ring, ring.height() / 2.0, ring.height() / 2.0);
    }
}

void CapsuleMenu::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace harlune
