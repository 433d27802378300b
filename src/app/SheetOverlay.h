#pragma once
// The in-window sheet: a dimming layer over the whole of its parent with one card centred on it,
// holding the presented content. While shown it takes the pointer and the keyboard focus from what
// lies beneath (focus returns there when it closes) and Esc dismisses it; the content's own
// controls dismiss it too. The owner decides what dismissal does through `onDismiss`, and removes
// the content with `close()`. Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>

class QShortcut;

namespace harlune {

class SheetOverlay final : public QWidget {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 10.0;
    // The least room between the card and the edges of the overlay.
    static constexpr int margin = 20;

    // `onDismiss` runs when the user dismisses the sheet (Esc).
    SheetOverlay(std::function<void()> onDismiss, QWidget* parent);

    // Shows the overlay over its parent with `content` in the card; takes ownership.
    void present(QWidget* content);
    // Hides the overlay and deletes its content on a later turn, so a control of the content
    // may close the sheet from its own signal.
    void close();

    bool isPresented() const { return !content_.isNull(); }
    QWidget* content() const { return content_; }
    // Where the card stands, in the overlay's coordinates.
    QRect cardGeometry() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeContent();
    // Focus that leaves the card for a widget beneath it is brought back into the card.
    void keepFocusInside(QWidget* now);

    std::function<void()> onDismiss_;
    QShortcut* escape_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QWidget> focusBefore_;
};

} // namespace harlune
