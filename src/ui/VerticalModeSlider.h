#pragma once
// The tall slider with which the operator sets the lighting energy: a 24-point rounded track
// centred in the control that fills with the accent colour from the bottom up to the value, and
// a flat 32 × 14 pill knob. Main thread only.
//
// Two ways in, kept apart: setValue() and setRange() follow the model and never emit anything;
// a drag, a click on the track or an arrow key moves the knob and emits userMoved() with the new
// value rounded to two decimals (halves away from zero), continuously while dragging. Only
// userMoved() may write the model.

#include <QRectF>
#include <QWidget>

namespace harlune {

class VerticalModeSlider final : public QWidget {
    Q_OBJECT

public:
    static constexpr double trackWidth = 24.0;
    static constexpr double knobWidth = 32.0;
    static constexpr double knobHeight = 14.0;

    // Where the track, its fill and the knob lie in a control of `size` showing `value`.
    struct Layout {
        QRectF bar;
        QRectF fill;
        QRectF knob;
    };
    static Layout layoutFor(QSizeF size, double minimum, double maximum, double value);
    // round(v × 100) / 100 with halves away from zero.
    static double roundedToHundredths(double value);

    explicit VerticalModeSlider(QWidget* parent = nullptr);

    // The shown value is `value` held inside the range; the caller's value is not changed.
    void setValue(double value);
    void setRange(double minimum, double maximum);
    // Read by assistive technologies as the meaning of the current value.
    void setValueDescription(const QString& description);

    double value() const { return value_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    QString valueDescription() const { return valueDescription_; }

    QSize sizeHint() const override;

signals:
    // Only for moves by the user.
    void userMoved(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double clamped(double value) const;
    double valueAtKnobCentre(double y) const;
    void moveByUser(double value);

    double minimum_ = 0.0;
    double maximum_ = 1.0;
    double requested_ = 0.0;
    double value_ = 0.0;
    QString valueDescription_;
    bool dragging_ = false;
    // Pointer offset from the knob's centre when the drag began on the knob.
    double grabOffset_ = 0.0;
};

} // namespace harlune
