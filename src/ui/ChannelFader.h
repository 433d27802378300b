#pragma once
// One fader of the manual desk: its level in whole percent on top, a vertical track (a recessed
// well, a fill rising from the bottom in the accent colour and a round knob) and its name
// underneath. A press anywhere on the track sets the level at once and a drag follows the
// pointer over the whole track height; both emit `userMoved`, the only way the fader asks to
// change the model. setLevel() follows the model and emits nothing. Main thread only.

#include <QRectF>
#include <QWidget>

namespace harlune {

class ChannelFader final : public QWidget {
    Q_OBJECT

public:
    enum class Accent { channel, grandMaster };

    static constexpr double percentHeight = 14;
    static constexpr double nameHeight = 16;
    static constexpr double stackSpacing = 8;
    static constexpr double trackWidth = 8;
    static constexpr double knobSize = 16;
    static constexpr int minimumWidth = 22;
    static constexpr int maximumWidth = 36;

    static QColor accentColour(Accent accent);
    // level × 100 rounded to the nearest integer, halves away from zero.
    static int percent(double level);
    // The level for a pointer at `y` from the top of a track `height` high: 1 at the top edge,
    // 0 at the bottom, held in 0…1; a height below 1 counts as 1 and a result that is not a
    // number as 0.
    static double levelAt(double y, double height);

    // Where the parts lie in a fader of `size`.
    struct Layout {
        QRectF percent;
        QRectF track;
        QRectF name;
        QRectF well;
        QRectF fill;
        QRectF knob;
    };
    static Layout layoutFor(QSizeF size, double level);

    ChannelFader(const QString& channelLabel, Accent accent, QWidget* parent = nullptr);

    void setLevel(double level);
    double level() const { return level_; }
    const QString& channelLabel() const { return channelLabel_; }
    Accent accent() const { return accent_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Only for presses and drags by the user.
    void userMoved(double level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void dragTo(double y);
    void describeLevel();

    QString channelLabel_;
    Accent accent_;
    double level_ = 0;
    bool dragging_ = false;
};

} // namespace harlune
