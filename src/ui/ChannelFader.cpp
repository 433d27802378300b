#include "ui/ChannelFader.h"

#include "ui/DynamicColor.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace harlune {

namespace {

constexpr double fillOpacity = 0.9;
constexpr double ringOpacity = 0.45;

QFont percentFont() {
    return TextStyles::systemFont(10, FontWeight::medium, FontDesign::monospaced);
}

QFont nameFont() {
    return TextStyles::systemFont(11, FontWeight::semibold);
}

} // namespace

QColor ChannelFader::accentColour(Accent accent) {
    return accent == Accent::grandMaster ? srgb(0.82, 0.18, 0.22) : srgb(0.52, 0.38, 0.72);
}

int ChannelFader::percent(double level) {
    const double scaled = std::round(level * 100.0);
    return std::isfinite(scaled) ? int(scaled) : 0;
}

double ChannelFader::levelAt(double y, double height) {
    const double v = 1.0 - y / std::max(height, 1.0);
    if (std::isnan(v)) {
        return 0.0;
    }
    return std::clamp(v, 0.0, 1.0);
}

ChannelFader::Layout ChannelFader::layoutFor(QSizeF size, double level) {
    Layout layout;
    const double width = size.width();
    const double trackHeight =
        std::max(size.height() - percentHeight - nameHeight - 2 * stackSpacing, 0.0);
    layout.percent = QRectF(0, 0, width, percentHeight);
    layout.track = QRectF(0, percentHeight + stackSpacing, width, trackHeight);
    layout.name = QRectF(0, layout.track.bottom() + stackSpacing, width, nameHeight);

    const double midX = width / 2.0;
    const double top = layout.track.top();
    const double h = trackHeight;
    layout.well = QRectF(midX - trackWidth / 2, top, trackWidth, h);
    const double fill = std::clamp(level, 0.0, 1.0) * h;
    layout.fill = QRectF(midX - trackWidth / 2, top + h - fill, trackWidth, fill);
    const double centreY = top + (1.0 - level) * std::max(h - knobSize, 1.0) + knobSize / 2;
    layout.knob = QRectF(midX - knobSize / 2, centreY - knobSize / 2, knobSize, knobSize);
    return layout;
}

ChannelFader::ChannelFader(const QString& channelLabel, Accent accent, QWidget* parent)
    : QWidget(parent), channelLabel_(channelLabel), accent_(accent) {
    setAccessibleName(channelLabel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    describeLevel();
}

void ChannelFader::setLevel(double level) {
    if (level == level_) {
        return;
    }
    level_ = level;
    describeLevel();
    update();
}

void ChannelFader::describeLevel() {
    setAccessibleDescription(QString::number(percent(level_)) + QStringLiteral(" percent"));
}

QSize ChannelFader::sizeHint() const {
    return {maximumWidth, 280};
}

QSize ChannelFader::minimumSizeHint() const {
    return {minimumWidth, int(percentHeight + nameHeight + 2 * stackSpacing + 1)};
}

void ChannelFader::dragTo(double y) {
    const Layout layout = layoutFor(QSizeF(size()), level_);
    emit userMoved(levelAt(y - layout.track.top(), layout.track.height()));
}

void ChannelFader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Layout layout = layoutFor(QSizeF(size()), level_);
    // The whole track rectangle takes the press, not only the drawn well and knob.
    if (!layout.track.contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    dragTo(event->position().y());
}

void ChannelFader::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    dragTo(event->position().y());
}

void ChannelFader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void ChannelFader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance(*this);
    const Layout layout = layoutFor(QSizeF(size()), level_);
    const QColor accent = accentColour(accent_);

    painter.setFont(percentFont());
    painter.setPen(PlatformColors::secondaryLabel().resolve(dark));
    painter.drawText(layout.percent, Qt::AlignCenter | Qt::TextSingleLine,
                     QString::number(percent(level_)));

    painter.setPen(Qt::NoPen);
    painter.setBrush(TilePalette::well().resolve(dark));
    painter.drawRoundedRect(layout.well, trackWidth / 2, trackWidth / 2);
    if (layout.fill.height() > 0) {
        painter.setBrush(withOpacity(accent, fillOpacity));
        const double radius = std::min(trackWidth, layout.fill.height()) / 2;
        painter.drawRoundedRect(layout.fill, radius, radius);
    }

    // The shadow: black at 0.18, 1.5 points soft, 1 point down.
    const QRectF shadow = layout.knob.translated(0, 1);
    for (int ring = 3; ring >= 1; --ring) {
        const double spread = ring * 0.5;
        painter.setBrush(grey(0.0, 0.18 / 3.0));
        painter.drawEllipse(shadow.adjusted(-spread, -spread, spread, spread));
    }
    painter.setBrush(TilePalette::knob().resolve(dark));
    painter.drawEllipse(layout.knob);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(accent, ringOpacity), 1.0));
    painter.drawEllipse(layout.knob.adjusted(0.5, 0.5, -0.5, -0.5));

    painter.setFont(nameFont());
    painter.setPen(accent_ == Accent::grandMaster ? accent : PlatformColors::label().resolve(dark));
    painter.drawText(layout.name, Qt::AlignCenter | Qt::TextSingleLine, channelLabel_);
}

void ChannelFader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
