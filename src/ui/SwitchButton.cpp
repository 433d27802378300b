/*
 * Lays out caption, track and knob in layoutFor(), which both sizeHint() and paintEvent() use, so
 * the measured and the drawn switch agree. QAbstractButton holds the checked and pressed state and
 * handles the input; painting only reads that state, and the knob jumps to its new side without
 * animation.
 */
#include "ui/SwitchButton.h"

#include "ui/ControlStyle.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace harlune {

SwitchButton::SwitchButton(const QString& caption, const DynamicColor& tint, QWidget* parent)
    : QAbstractButton(parent), caption_(caption), tint_(tint) {
    setCheckable(true);
    // QAbstractButton reads "&" as a mnemonic; the caption is shown as typed.
    QString shown = caption;
    // Only text() holds the doubled "&"; measuring and painting use caption_, which stays as
    // typed.
    shown.replace(u'&', QStringLiteral("&&"));
    setText(shown);
    setAccessibleName(caption);
    setFont(TextStyles::body());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// With a caption 50 wide the track starts at 50 + 8 = 58 and ends at 96. The knob is 22 - 4 = 18
// across with a margin of 2, so its left edge is at 60 when off and 96 - 2 - 18 = 76 when on.
// Without a caption the gap goes too, and the track starts at 0.
SwitchButton::Layout SwitchButton::layoutFor(QSizeF size, bool on) const {
    const double captionWidth =
        caption_.isEmpty() ? 0.0 : std::ceil(QFontMetricsF(font()).horizontalAdvance(caption_));
    Layout layout;
    layout.caption = QRectF(0, 0, captionWidth, size.height());
    const double trackX = captionWidth > 0 ? captionWidth + captionGap : 0.0;
    layout.track = QRectF(trackX, (size.height() - trackHeight) / 2.0, trackWidth, trackHeight);
    const double knobSide = trackHeight - 4.0;
    const double knobX = on ? layout.track.right() - 2.0 - knobSide : layout.track.left() + 2.0;
    layout.knob = QRectF(knobX, layout.track.top() + 2.0, knobSide, knobSide);
    return layout;
}

QSize SwitchButton::sizeHint() const {
    // The width and state passed here do not matter: the track's place depends only on the
    // caption, and only the knob moves with the state.
    const Layout layout = layoutFor(QSizeF(0, trackHeight), false);
    const double height = std::max(trackHeight, std::ceil(QFontMetricsF(font()).height()));
    return QSizeF(layout.track.right(), height).toSize();
}

bool SwitchButton::hitButton(const QPoint& pos) const {
    // The caption takes clicks as well as the track.
    return rect().contains(pos);
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance(*this);
    const Layout layout = layoutFor(QSizeF(size()), isChecked());
    if (!isEnabled()) {
        // Applies to everything drawn from here on, so caption, track and knob fade together.
        painter.setOpacity(0.5);
    }

    painter.setFont(font());
    painter.setPen(PlatformColors::label().resolve(dark));
    painter.drawText(layout.caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     caption_);

    const double radius = layout.track.height() / 2.0;
    QColor track = isChecked() ? tint_.resolve(dark) : (dark ? grey(1.0, 0.16) : grey(0.0, 0.1));
    if (isDown()) {
        track = track.darker(110);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(layout.track, radius, radius);

    // A soft edge keeps the white knob apart from a light track.
    painter.setBrush(grey(0.0, 0.12));
    // Half a point larger than the knob on each side; the knob drawn over it leaves only a thin
    // rim visible.
    painter.drawEllipse(layout.knob.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(dark && !isChecked() ? grey(0.85) : grey(1.0));
    painter.drawEllipse(layout.knob);

    if (showsFocusFrame(*this)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(PlatformColors::controlAccent().resolve(dark), 2.0));
        // The radius grows by the same 2 as the rectangle, from 11 to 13, so the frame runs
        // parallel to the track's round ends.
        painter.drawRoundedRect(layout.track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
}

void SwitchButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        update();
    } else if (event->type() == QEvent::FontChange) {
        // A new font changes the caption's width, which moves the track and changes the size hint.
        updateGeometry();
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace harlune
