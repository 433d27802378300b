#pragma once
// The in-window sheet: a dimming layer over the whole of its parent with one card centred on it,
// holding the presented content. While shown it takes the pointer and the keyboard focus from what
// lies beneath (focus returns there when it closes) and Esc dismisses it; the content's own
// controls dismiss it too. The owner decides what dismissal does through `onDismiss`, and removes
// the content with `close()`.
//
// Several presenters may ask for one sheet (`presentFor`): the first one's content is shown and
// later ones join it, so the same panel is never up twice. The sheet stays while any of them
// still asks for it; `close()` ends it for all of them at once and announces `closed()`.
//
// When sheets of one window are up together, the one presented last holds the keyboard and the
// others leave focus alone until it closes. Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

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
    ~SheetOverlay() override;

    // Shows the overlay over its parent with `content` in the card; takes ownership. Whoever
    // had asked for the sheet before no longer counts as asking.
    void present(QWidget* content);
    // Shows the sheet on behalf of `presenter`: with the content `make` returns when the sheet
    // is not up, else the sheet that is up, which is then shown for both. False when `make`
    // gave nothing (and nothing is shown).
    bool presentFor(const QObject* presenter, const std::function<QWidget*()>& make);
    // `presenter` no longer asks for the sheet; it closes when nobody else does.
    void withdraw(const QObject* presenter);
    bool isPresentedFor(const QObject* presenter) const;
    // Hides the overlay, for every presenter, and deletes its content on a later turn, so a
    // control of the content may close the sheet from its own signal.
    void close();

    bool isPresented() const { return !content_.isNull(); }
    QWidget* content() const { return content_; }
    // Where the card stands, in the overlay's coordinates.
    QRect cardGeometry() const;

signals:
    // The sheet went down (closed, or the last presenter withdrew).
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeContent();
    // Focus that leaves the card for a widget beneath it is brought back into the card.
    void keepFocusInside(QWidget* now);
    // Whether this is the sheet of its window presented last, the one that keeps focus.
    bool holdsKeyboard() const;
    // Gives Esc to the sheet of each window that holds the keyboard now.
    void passKeyboard();

    std::function<void()> onDismiss_;
    QShortcut* escape_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QWidget> focusBefore_;
    std::vector<const QObject*> presenters_;
};

} // namespace harlune
