#include "ui/CategoryChip.h"

#include "ui/TextStyles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace harlune {

namespace {

constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QSizeF textSize(const QString& label, double maxWidth) {
    const QFontMetricsF metrics(CategoryChip::font());
    const QRectF bounds =
        metrics.boundingRect(QRectF(0, 0, std::max(maxWidth, 1.0), 1e6), textFlags, label);
    return {std::ceil(bounds.width()), std::ceil(std::max(bounds.height(), metrics.height()))};
}

} // namespace

CategoryChip::CategoryChip(const QString& label, const QString& category, QWidget* parent)
    : QWidget(parent), label_(label), category_(category) {
    setFont(font());
    setToolTip(category);
    setAccessibleName(label);
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont CategoryChip::font() {
    return TextStyles::systemFont(11, FontWeight::semibold);
}

QSizeF CategoryChip::sizeFor(const QString& label, double maxWidth) {
    const QSizeF text = textSize(label, maxWidth - 2 * horizontalInset);
    return {text.width() + 2 * horizontalInset, text.height() + 2 * verticalInset};
}

void CategoryChip::paint(QPainter& painter, const QRectF& rect, const QString& label,
                         const AnimationCategoryStyle& style, bool darkAppearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(outline, style.background.resolve(darkAppearance));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(style.border.resolve(darkAppearance), 1.0));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
                            cornerRadius - 0.5);
    painter.setFont(font());
    painter.setPen(style.foreground.resolve(darkAppearance));
    // Plain drawText: markup and "&" are shown as typed.
    painter.drawText(
        rect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset), textFlags,
        label);
    painter.restore();
}

QSize CategoryChip::sizeHint() const {
    return sizeFor(label_, std::numeric_limits<int>::max() / 2).toSize();
}

QSize CategoryChip::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return QSizeF(2 * horizontalInset + metrics.averageCharWidth(),
                  metrics.height() + 2 * verticalInset)
        .toSize();
}

int CategoryChip::heightForWidth(int width) const {
    return int(sizeFor(label_, width).height());
}

void CategoryChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), label_, AnimationCategoryPalette::style(category_),
          isDarkAppearance(*this));
}

void CategoryChip::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
