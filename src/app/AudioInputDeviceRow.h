#pragma once
// One input device on the audio input screen: a ring (filled with a dot when this device is the
// one in use), the device's name on one line, and a rounded outline; the chosen device is drawn
// in the accent colour on a light accent wash. The whole rounded row is the button. The name is
// shown as given. Main thread only.

#include <QAbstractButton>

namespace harlune {

class AudioInputDeviceRow final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int inset = 12;
    static constexpr double spacing = 12;
    static constexpr double symbolSize = 19;
    static constexpr double cornerRadius = 10;

    AudioInputDeviceRow(const QString& uid, const QString& name, bool selected,
                        QWidget* parent = nullptr);

    const QString& uid() const { return uid_; }
    const QString& name() const { return name_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // The name as it fits the row.
    QString displayedName() const;
    QRectF symbolRect() const;
    QRectF nameRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void updateAccessibility();

    QString uid_;
    QString name_;
    bool selected_ = false;
};

} // namespace harlune
