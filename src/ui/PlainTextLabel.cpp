#include "ui/PlainTextLabel.h"

#include "ui/PaintCache.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace harlune {

PlainTextLabel::PlainTextLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), color_(TilePalette::ink()) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void PlainTextLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PlainTextLabel::setColor(const DynamicColor& color) {
    color_ = color;
    update();
}

void PlainTextLabel::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    update();
}

void PlainTextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QString PlainTextLabel::displayedText() const {
    if (elideMode_ == Qt::ElideNone) {
        return text_;
    }
    return QFontMetricsF(font()).elidedText(text_, elideMode_, width());
}

QSize PlainTextLabel::sizeHint() const {
    // Measured as the eliding measures, letter spacing and fractions of a pixel included, and
    // rounded up: a width rounded down cuts the text at its own hinted width.
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text_))), fontMetrics().height()};
}

QSize PlainTextLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void PlainTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = color_.resolve(*this);
    // A label repaints with whatever lies beneath it (a live tile, the backdrop); its text is
    // laid out once per text, font, colour and size and copied after.
    const QByteArray key = "label " + text_.toUtf8() + '|' + font().key().toUtf8() + '|' +
                           QByteArray::number(colour.rgba64()) + '|' +
                           QByteArray::number(int(alignment_)) + '|' +
                           QByteArray::number(int(elideMode_));
    PaintCache::draw(painter, key, QRectF(rect()), [&](QPainter& into) {
        into.setRenderHint(QPainter::TextAntialiasing);
        into.setFont(font());
        into.setPen(colour);
        // drawText without Qt::TextShowMnemonic shows "&" as typed and never reads markup.
        into.drawText(rect(), int(alignment_) | Qt::TextSingleLine, displayedText());
    });
}

void PlainTextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    } else if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
