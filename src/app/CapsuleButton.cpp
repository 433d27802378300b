/*
 * Sizes and paints a pill-shaped button and offers its capsule drawing to other controls through
 * CapsuleStyle. Colours come from two inputs, whether the button lies on artwork and whether the
 * appearance is dark, and are resolved at each paint. Painting goes from back to front: capsule,
 * label, focus ring. The first two pass through PaintCache under keys built from what they look
 * like, so a new visual input must also enter the key. contentSize serves both the size hint and
 * the centring of the label, which keeps the two consistent.
 */
#include "app/CapsuleButton.h"

#include "ui/ControlStyle.h"
#include "ui/PaintCache.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace harlune {

CapsuleLabel shiftCapsuleLabel(double size) {
    return {QStringLiteral("Shift"), Symbol::arrowTriangle2Circlepath, size};
}

namespace CapsuleStyle {

QColor tint(bool onDarkArtwork, bool darkAppearance) {
    return onDarkArtwork ? QColor(Qt::white) : TilePalette::ink().resolve(darkAppearance);
}

QColor border(bool onDarkArtwork, bool darkAppearance) {
    return onDarkArtwork ? grey(1.0, 0.16) : TilePalette::border().resolve(darkAppearance);
}

bool materialIsDark(bool onDarkArtwork, bool darkAppearance) {
    return onDarkArtwork || darkAppearance;
}

void paintCapsule(QPainter& painter, const QRectF& rect, bool onDarkArtwork, bool darkAppearance) {
    const QColor material =
        PlatformColors::ultraThinMaterial().resolve(materialIsDark(onDarkArtwork, darkAppearance));
    const QColor hairline = border(onDarkArtwork, darkAppearance);
    // The key holds the resolved colours and the rectangle is passed beside it; together they
    // cover all that the drawing below depends on.
    const QByteArray key = "capsule " + QByteArray::number(material.rgba()) + ' ' +
                           QByteArray::number(hairline.rgba());
    PaintCache::draw(painter, key, rect, [&](QPainter& into) {
        // The state is saved and restored because the painter belongs to the caller of this
        // lambda.
        into.save();
        into.setRenderHint(QPainter::Antialiasing);
        const double radius = rect.height() / 2.0;
        QPainterPath capsule;
        capsule.addRoundedRect(rect, radius, radius);
        into.fillPath(capsule, material);
        // Stroked along a line half a point in, so the whole hairline lies inside the capsule.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        into.setPen(QPen(hairline, 1.0));
        into.setBrush(Qt::NoBrush);
        // The smaller radius keeps the ends round: a capsule 24 high has radius 12, and its inner
        // rectangle, 23 high, has 11.5.
        into.drawRoundedRect(inner, radius - 0.5, radius - 0.5);
        into.restore();
    });
}

} // namespace CapsuleStyle

namespace {

QFont labelFont(const CapsuleLabel& label) {
    return TextStyles::systemFont(label.size, FontWeight::semibold);
}

QSizeF contentSize(const CapsuleLabel& label) {
    const QFontMetricsF metrics(labelFont(label));
    double width = 0;
    double height = 0;
    if (label.symbol) {
        // The symbol counts as a square with sides of the font size. At size 11 with a text 28
        // wide, the width is 11 + 4 + 28 = 43; the gap is added only when both parts are present.
        width += label.size;
        height = label.size;
    }
    if (!label.text.isEmpty()) {
        if (label.symbol) {
            width += CapsuleButton::labelSpacing;
        }
        width += metrics.horizontalAdvance(label.text);
        height = std::max(height, metrics.height());
    }
    return {width, height};
}

} // namespace

CapsuleButton::CapsuleButton(CapsuleLabel label, bool onDarkArtwork, QWidget* parent)
    : QAbstractButton(parent), label_(std::move(label)), onDarkArtwork_(onDarkArtwork) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    // From here on label_ must be read, not the parameter, which has been moved from.
    setFont(labelFont(label_));
    if (!label_.text.isEmpty()) {
        // The accessible name is the label's text; symbol-only capsules are named by their owner.
        setAccessibleName(label_.text);
    }
}

QColor CapsuleButton::labelColor() const {
    QColor color = CapsuleStyle::tint(onDarkArtwork_, isDarkAppearance(*this));
    return isEnabled() ? color : withOpacity(color, CapsuleStyle::disabledOpacity);
}

QSize CapsuleButton::sizeHint() const {
    const QSizeF content = contentSize(label_);
    // Fractions are rounded up before the insets are added, so the label is never squeezed:
    // content of 43 by 13.4 gives 43 + 18 = 61 by 14 + 10 = 24.
    return {int(std::ceil(content.width())) + 2 * horizontalInset,
            int(std::ceil(content.height())) + 2 * verticalInset};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance(*this);
    CapsuleStyle::paintCapsule(painter, QRectF(rect()), onDarkArtwork_, dark);

    const QColor color = labelColor();
    // The label repaints with the artwork beneath it; it changes only with its text and colour.
    const QByteArray key = "capsule label " +
                           QByteArray::number(label_.symbol ? int(*label_.symbol) : -1) + '|' +
                           QByteArray::number(label_.size) + '|' + label_.text.toUtf8() + '|' +
                           QByteArray::number(color.rgba64()) + '|' + font().key().toUtf8();
    PaintCache::draw(painter, key, QRectF(rect()), [&](QPainter& into) {
        into.setRenderHint(QPainter::Antialiasing);
        const QSizeF content = contentSize(label_);
        // At the hinted width of 61, content of 43 starts at 9, the side inset. The symbol is
        // placed by its centre, at 9 + 5.5 = 14.5, and the text follows at 9 + 11 + 4 = 24.
        double x = (width() - content.width()) / 2.0;
        const double centreY = height() / 2.0;
        if (label_.symbol) {
            SymbolPainter::paint(into, *label_.symbol, QPointF(x + label_.size / 2.0, centreY),
                                 label_.size, FontWeight::semibold, color);
            x += label_.size + labelSpacing;
        }
        if (!label_.text.isEmpty()) {
            into.setFont(font());
            into.setPen(color);
            // The rectangle runs on to the widget's right edge, so rounding in the text's measured
            // width does not cut off its end.
            const QRectF textRect(x, 0, width() - x, height());
            into.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          label_.text);
        }
    });
    // Drawn outside the cache, since neither key records the focus. The ring is 2 wide and set in
    // by 1, so it stays wholly inside the widget.
    if (showsFocusFrame(*this)) {
        painter.setPen(QPen(PlatformColors::controlAccent().resolve(dark), 2.0));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.drawRoundedRect(ring, ring.height() / 2.0, ring.height() / 2.0);
    }
}

void CapsuleButton::changeEvent(QEvent* event) {
    // Both events alter what labelColor returns, so the label has to be painted again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

bool CapsuleButton::hitButton(const QPoint& pos) const {
    QPainterPath capsule;
    // Matches the painted capsule, so a press in the empty corners of the widget's rectangle does
    // not count as a hit.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(QPointF(pos));
}

} // namespace harlune
