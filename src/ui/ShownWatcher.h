#pragma once
// Tells whether a widget is seen: visible, in a window that is neither minimised nor reported as
// covered up by the window system. Views that animate ask it before they start a frame timer and
// stop when the widget goes out of sight; the values they show still follow the model meanwhile.
// A window counts as exposed until the window system says otherwise, so a view shown a moment
// ago does not wait for the first expose to start. Main thread only.

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace harlune {

class ShownWatcher final : public QObject {
    Q_OBJECT

public:
    // Watches `widget` (and the window it is in). Its owner keeps it as its last member, so it
    // goes before the owner's other members: a widget hides as it is destroyed, and nothing
    // must then reach a half-destroyed owner.
    explicit ShownWatcher(QWidget& widget);

    bool isShown() const { return shown_; }

signals:
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void reevaluate();
    bool computeShown() const;

    QWidget& widget_;
    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    bool exposed_ = true;
    bool shown_ = false;
};

} // namespace harlune
