/*
 * Draws and measures a selectable row by hand and limits clicks to its rounded shape. The selected
 * flag picks the font weight, colours, line width and symbol; the constructor and setSelected both
 * copy it into the widget's font, which sizing, eliding and painting then read, so they agree on
 * the text's width. Painting takes its geometry from symbolRect and nameRect and resolves colours
 * afresh, so a change of state needs no more than a repaint. A click does not change the flag
 * here; that takes a call to setSelected.
 */
#include "app/AudioInputDeviceRow.h"

#include "ui/PlatformColors.h"
#include "ui/SymbolPainter.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace harlune {

namespace {

QFont nameFont(bool selected) {
    return TextStyles::systemFont(14, selected ? FontWeight::semibold : FontWeight::regular);
}

} // namespace

AudioInputDeviceRow::AudioInputDeviceRow(const QString& uid, const QString& name, bool selected,
                                         QWidget* parent)
    : QAbstractButton(parent), uid_(uid), name_(name), selected_(selected) {
    // Tab reaches the row, while a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    // Ignored lets a layout make the row narrower or wider than its name needs; a long name is
    // elided instead of widening the screen.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFont(nameFont(selected));
    updateAccessibility();
}

void AudioInputDeviceRow::setSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    // The font has to follow the flag, because semibold text is measured differently and
    // displayedName elides with font().
    setFont(nameFont(selected));
    updateAccessibility();
    update();
}

void AudioInputDeviceRow::updateAccessibility() {
    // The full name goes to assistive technology even when the painted one is elided.
    setAccessibleName(name_);
    setAccessibleDescription(selected_ ? QStringLiteral("Selected")
                                       : QStringLiteral("Not selected"));
}

QRectF AudioInputDeviceRow::symbolRect() const {
    return {double(inset), (height() - symbolSize) / 2.0, symbolSize, symbolSize};
}

QRectF AudioInputDeviceRow::nameRect() const {
    // The name starts at 12 + 19 + 12 = 43. In a row 200 wide it gets 200 - 12 - 43 = 145; below
    // 55 the width stops at 0 instead of turning negative.
    const double left = inset + symbolSize + spacing;
    return {left, double(inset), std::max(0.0, width() - inset - left), height() - 2.0 * inset};
}

QString AudioInputDeviceRow::displayedName() const {
    return QFontMetricsF(font()).elidedText(name_, Qt::ElideRight, nameRect().width());
}

QSize AudioInputDeviceRow::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double content = std::max(symbolSize, metrics.height());
    const double width = 2 * inset + symbolSize + spacing + metrics.horizontalAdvance(name_);
    // Rounding up keeps a fractional text width from eliding a name that should just fit.
    return {int(std::ceil(width)), int(std::ceil(content + 2 * inset))};
}

QSize AudioInputDeviceRow::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

bool AudioInputDeviceRow::hitButton(const QPoint& pos) const {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return outline.contains(QPointF(pos));
}

void AudioInputDeviceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = isDarkAppearance(*this);
    const QColor accent = PlatformColors::controlAccent().resolve(dark);
    const QColor ink = selected_ ? accent : TilePalette::ink().resolve(dark);

    const QRectF outline = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(outline, cornerRadius, cornerRadius);
    if (selected_) {
        painter.fillPath(shape, withOpacity(accent, 0.12));
    }
    // The stroke is centred on the outline, as drawn; the widget's edge clips its outer half.
    const double lineWidth = selected_ ? 2.0 : 1.0;
    painter.setPen(
        QPen(selected_ ? accent : withOpacity(PlatformColors::secondaryLabel().resolve(dark), 0.2),
             lineWidth));
    painter.setBrush(Qt::NoBrush);
    // Moving the rectangle in by half the line width and shrinking the radius by the same amount
    // keeps the curves concentric: a line of 2 gives an inset of 1 and a radius of 9.
    painter.drawRoundedRect(
        outline.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2),
        cornerRadius - lineWidth / 2, cornerRadius - lineWidth / 2);

    SymbolPainter::paint(painter, selected_ ? Symbol::largecircleFillCircle : Symbol::circle,
                         symbolRect().center(), symbolSize, FontWeight::regular, ink);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(nameRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     displayedName());
}

void AudioInputDeviceRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace harlune
