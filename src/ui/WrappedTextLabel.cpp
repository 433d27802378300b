#include "ui/WrappedTextLabel.h"

#include "ui/PlatformColors.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace harlune {

WrappedTextLabel::WrappedTextLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), color_(PlatformColors::label()) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void WrappedTextLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void WrappedTextLabel::setColor(const DynamicColor& color) {
    color_ = color;
    update();
}

void WrappedTextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

int WrappedTextLabel::textFlags() const {
    // Without Qt::TextShowMnemonic an "&" is shown as typed; drawText never reads markup.
    return int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap;
}

int WrappedTextLabel::heightForWidth(int width) const {
    if (text_.isEmpty()) {
        return 0;
    }
    // A layout may ask at the width of its whole column while it places the label at most its
    // maximum width wide (centred, say); the lines are those of the width it is placed at.
    const int placed = std::clamp(width, 1, std::max(maximumWidth(), 1));
    const QRect bounds =
        fontMetrics().boundingRect(QRect(0, 0, placed, 100000), textFlags(), text_);
    return bounds.height();
}

QSize WrappedTextLabel::sizeHint() const {
    const int natural =
        fontMetrics()
            .boundingRect(QRect(0, 0, 100000, 100000), textFlags() & ~Qt::TextWordWrap, text_)
            .width();
    const int width = std::min(natural + 1, maximumWidth());
    return {width, heightForWidth(width)};
}

QSize WrappedTextLabel::minimumSizeHint() const {
    return {0, text_.isEmpty() ? 0 : fontMetrics().height()};
}

void WrappedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_.resolve(*this));
    painter.drawText(rect(), textFlags(), text_);
}

void WrappedTextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    } else if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
