/*
 * Maps a value to a track, fill and knob, and maps pointer and key input back to a value.
 * layoutFor() serves both painting and hit testing, so the knob that is drawn is the knob that can
 * be grabbed. Changes by the user end in moveByUser(), the one place that emits; setValue() and
 * setRange() only store, clamp and repaint. requested_ remembers the last value asked for, and
 * value_ is what the current range lets through.
 */
#include "ui/VerticalModeSlider.h"

#include "ui/DynamicColor.h"
#include "ui/PlatformColors.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace harlune {

namespace {

// The share of the range that one arrow key moves.
constexpr double keyStepShare = 0.05;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// With height 200, range 0 to 1 and value 0.25, the fill is 50 high and spans y 150 to 200. The
// knob's centre travels 200 - 14 = 186, so it sits at 200 - 7 - 0.25 × 186 = 146.5.
VerticalModeSlider::Layout VerticalModeSlider::layoutFor(QSizeF size, double minimum,
                                                         double maximum, double value) {
    const double height = std::max(size.height(), 0.0);
    const double midX = size.width() / 2.0;
    Layout layout;
    layout.bar = QRectF(midX - trackWidth / 2, 0.0, trackWidth, height);

    const double span = maximum - minimum;
    // The floor of 0.001 avoids a division by zero when the range is empty; a value equal to both
    // bounds then gives t = 0 and an empty fill.
    const double t = (value - minimum) / (span >= 0.001 ? span : 0.001);
    // Full height stands for t at or above 1, and also for a t that is not a number, which fails
    // both tests below; the knob's share of 1.0 agrees with that.
    double fillHeight = height;
    if (t >= 0.0 && t < 1.0) {
        fillHeight = t * height;
    } else if (t < 0.0) {
        fillHeight = 0.0;
    }
    // Qt's y grows downward, so the fill starts at the bar's bottom edge.
    layout.fill = QRectF(layout.bar.x(), layout.bar.bottom() - fillHeight, trackWidth, fillHeight);

    // Taking the knob's height off the travel keeps the knob inside the bar at both ends. In a
    // control lower than the knob the travel is 0 and the value no longer moves it.
    const double travel = std::max(height - knobHeight, 0.0);
    const double share = std::isnan(t) ? 1.0 : std::clamp(t, 0.0, 1.0);
    const double centreY = layout.bar.bottom() - knobHeight / 2 - share * travel;
    layout.knob = QRectF(midX - knobWidth / 2, centreY - knobHeight / 2, knobWidth, knobHeight);
    return layout;
}

double VerticalModeSlider::roundedToHundredths(double value) {
    return std::round(value * 100.0) / 100.0;
}

VerticalModeSlider::VerticalModeSlider(QWidget* parent) : QWidget(parent) {
    // Takes focus by Tab and by click, without which the arrow keys would not arrive here.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Lighting energy"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

double VerticalModeSlider::clamped(double value) const {
    // max(lower, min(value, upper)); a value that is not a number shows at the lower bound.
    const double upper = value < maximum_ ? value : maximum_;
    // The lower bound is tested last, so it wins if the range is reversed.
    return upper > minimum_ ? upper : minimum_;
}

void VerticalModeSlider::setValue(double value) {
    requested_ = value;
    value_ = clamped(value);
    update();
}

void VerticalModeSlider::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    // Clamps the requested value, not the shown one: 0.8 shows as 0.5 in a range of 0 to 0.5 and
    // returns to 0.8 once the range widens to 1.
    value_ = clamped(requested_);
    update();
}

void VerticalModeSlider::setValueDescription(const QString& description) {
    valueDescription_ = description;
    setAccessibleDescription(description);
}

QSize VerticalModeSlider::sizeHint() const {
    return {38, 200};
}

// The inverse of the knob placement in layoutFor(): at height 200, y = 146.5 gives (200 - 7 -
// 146.5) / 186 = 0.25. Travel is at least 1 here because it is a divisor.
double VerticalModeSlider::valueAtKnobCentre(double y) const {
    const double travel = std::max(height() - knobHeight, 1.0);
    const double share = (height() - knobHeight / 2 - y) / travel;
    return clamped(minimum_ + std::clamp(share, 0.0, 1.0) * (maximum_ - minimum_));
}

// The unrounded value is kept so the knob follows the pointer smoothly. Setting requested_ too
// stops a later setRange() from bringing back an older value. The signal comes last, so a slot
// that answers with setValue() has the final word.
void VerticalModeSlider::moveByUser(double value) {
    value_ = value;
    requested_ = value;
    update();
    emit userMoved(roundedToHundredths(value));
}

void VerticalModeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Layout layout = layoutFor(QSizeF(size()), minimum_, maximum_, value_);
    const double y = event->position().y();
    dragging_ = true;
    // Taking hold of the knob changes no value and emits nothing; only a later move does.
    if (layout.knob.contains(event->position())) {
        // A press on the knob keeps the knob under the pointer where it was taken.
        grabOffset_ = y - layout.knob.center().y();
        return;
    }
    // A press on the track brings the knob's centre to the pointer, and the drag carries on from
    // there without an offset.
    grabOffset_ = 0.0;
    moveByUser(valueAtKnobCentre(y));
}

void VerticalModeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const double value = valueAtKnobCentre(event->position().y() - grabOffset_);
    // Moves that leave the value as it was, such as purely sideways ones, emit nothing.
    if (value != value_) {
        moveByUser(value);
    }
}

void VerticalModeSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void VerticalModeSlider::keyPressEvent(QKeyEvent* event) {
    const double step = (maximum_ - minimum_) * keyStepShare;
    double target = value_;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        target = value_ + step;
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        target = value_ - step;
        break;
    case Qt::Key_Home:
        target = minimum_;
        break;
    case Qt::Key_End:
        target = maximum_;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even at a bound where nothing changes, so the key does not go on to the parent.
    event->accept();
    // Snap to hundredths so repeated steps do not drift from the values written.
    const double snapped = clamped(roundedToHundredths(target));
    // Clamping follows rounding because rounding can cross a bound: with a maximum of 0.996, End
    // rounds to 1.0 and is brought back to 0.996.
    if (snapped != value_) {
        moveByUser(snapped);
    }
}

void VerticalModeSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance(*this);
    const Layout layout = layoutFor(QSizeF(size()), minimum_, maximum_, value_);
    const double radius = trackWidth / 2;

    QPainterPath track;
    track.addRoundedRect(layout.bar, radius, radius);
    painter.fillPath(track, PlatformColors::separator().resolve(dark));

    painter.save();
    // The clip trims the fill's square corners to the rounded track. It is lifted before the knob
    // is drawn, since the 32-wide knob would be cut to the track's 24.
    painter.setClipPath(track);
    painter.fillRect(layout.fill, withAlpha(PlatformColors::controlAccent().resolve(dark),
                                            isEnabled() ? 0.85 : 0.3));
    painter.restore();

    QPainterPath knob;
    knob.addRoundedRect(layout.knob, knobHeight / 2, knobHeight / 2);
    painter.fillPath(knob, PlatformColors::control().resolve(dark));
    painter.strokePath(knob,
                       QPen(withAlpha(PlatformColors::secondaryLabel().resolve(dark), 0.4), 1.0));
}

void VerticalModeSlider::changeEvent(QEvent* event) {
    // The fill's opacity depends on isEnabled(), so an enabled change needs a repaint as much as a
    // palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
