#pragma once
// A pull-down menu whose face is a value text in a capsule: 16 points, semibold, one line, 11
// in from the sides and 6 from the top and bottom, followed by the usual small menu indicator.
// It always takes its natural size, so a long value widens the capsule instead of being cut.
// The capsule, hairline and colours are those of `CapsuleButton` with the same
// `onDarkArtwork`. The owner builds the menu's items; the menu itself has no action.
// Main thread only.

#include <QAbstractButton>
#include <QPointer>

class QMenu;

namespace harlune {

class CapsuleMenu final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int horizontalInset = 11;
    static constexpr int verticalInset = 6;
    // The indicator's width and its gap from the value.
    static constexpr int indicatorWidth = 8;
    static constexpr int indicatorSpacing = 5;

    // `menu` holds the items; the capsule menu takes ownership.
    CapsuleMenu(QString value, bool onDarkArtwork, QMenu* menu, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return value_; }
    QMenu* menu() const { return menu_; }
    bool onDarkArtwork() const { return onDarkArtwork_; }
    QColor valueColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void popUp();

    QString value_;
    bool onDarkArtwork_;
    QMenu* menu_ = nullptr;
};

} // namespace harlune
