#pragma once
// An on/off switch with its caption on the left, as the desk's "Live" and "Blackout": a
// rounded track that fills with the tint while on and a round white knob that slides to the
// side of the state. Like every button it changes state only when the user clicks it or presses
// Space; setChecked() from the model emits `toggled` but never `clicked`, so only `clicked` may
// write the model. Main thread only.

#include "ui/DynamicColor.h"

#include <QAbstractButton>

namespace harlune {

class SwitchButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double trackWidth = 38.0;
    static constexpr double trackHeight = 22.0;
    static constexpr double captionGap = 8.0;

    // `caption` is fixed English text, shown as typed; `tint` fills the track while on.
    SwitchButton(const QString& caption, const DynamicColor& tint, QWidget* parent = nullptr);

    // Where the track and the knob lie in a switch of `size` in state `on`.
    struct Layout {
        QRectF caption;
        QRectF track;
        QRectF knob;
    };
    Layout layoutFor(QSizeF size, bool on) const;
    const QString& caption() const { return caption_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString caption_;
    DynamicColor tint_;
};

} // namespace harlune
