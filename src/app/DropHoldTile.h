#pragma once
// The dashboard's big "DROP" button, 168 points high. Pressing anywhere on it reports the
// pointer down (`onPress`, on contact and again on every movement while down: the receiver
// counts them as one hold) and letting go reports it up (`onRelease`, once). A hold also ends
// when the tile is hidden (a screen change), when the window is deactivated and when the press
// is lost to another grab (the next pointer movement arrives without the button), so a pointer
// hold can never stick. The tile only reports its own pointer: holds from the keyboard or the
// menu are the model's business.
//
// The face lights up (coral at 0.92, white text) while the drop is held by anyone or detected
// by the engine, and shrinks to 0.98 while held; both changes ease out over 0.08 s while shown.
// A small round button in the bottom-trailing corner opens the drop detector's diagnostics in a
// sheet of the tile's own, over the host widget, without holding the drop. In the workspace the
// tile shows its panel in the window's diagnostics sheet, which the menu's command presents too:
// whichever asks second shows the panel that is up. Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;

namespace harlune {

class ShownWatcher;

class EaseOutTransition;
class Scheduler;
class SheetOverlay;

class DropHoldTile final : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileHeight = 168;
    static constexpr double heldScale = 0.98;
    static constexpr double litOpacity = 0.92;
    static constexpr double idleOpacity = 0.18;
    static constexpr double transitionSeconds = 0.08;
    static constexpr int buttonSize = 28;
    static constexpr int buttonPadding = 10;

    // Makes the diagnostics panel for the tile's sheet; `dismiss` closes the sheet.
    using PanelFactory = std::function<QWidget*(std::function<void()> dismiss)>;

    DropHoldTile(Scheduler& scheduler, std::function<void()> onPress,
                 std::function<void()> onRelease, PanelFactory makePanel,
                 QWidget* parent = nullptr);
    ~DropHoldTile() override;

    void setIsHeld(bool held);
    void setIsDetected(bool detected);
    bool isHeld() const { return isHeld_; }
    bool isDetected() const { return isDetected_; }
    bool isActive() const { return isHeld_ || isDetected_; }

    // "Drop held", "Drop detected" or "Hold to force drop".
    static QString accessibleLabel(bool held, bool detected);
    // The scale and the face's opacity drawn now (they ease towards their targets).
    double shownScale() const;
    double shownFaceOpacity() const;

    // The widget the tile's own diagnostics sheet covers; the window when none is set.
    void setSheetHost(QWidget* host) { sheetHost_ = host; }
    // The sheet to show the diagnostics in instead of one of the tile's own, shared with the
    // window's other presenter of the same panel. Set before the button is first pressed.
    void shareSheet(SheetOverlay* sheet);
    bool showingDiagnostics() const { return showingDiagnostics_; }
    // The sheet the diagnostics are shown in (null until first needed).
    SheetOverlay* sheet() const;
    QAbstractButton* diagnosticsButton() const { return diagnosticsButton_; }
    // Whether the pointer holds the drop through this tile now.
    bool isPressed() const { return pressed_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void release();
    void showState(bool animated);
    void showDiagnostics();
    SheetOverlay* diagnosticsSheet();
    void follow(SheetOverlay* sheet);

    std::function<void()> onPress_;
    std::function<void()> onRelease_;
    PanelFactory makePanel_;
    bool isHeld_ = false;
    bool isDetected_ = false;
    bool pressed_ = false;
    bool showingDiagnostics_ = false;
    std::unique_ptr<EaseOutTransition> scale_;
    std::unique_ptr<EaseOutTransition> face_;
    QAbstractButton* diagnosticsButton_ = nullptr;
    QPointer<QWidget> sheetHost_;
    // The tile's own sheet, or the shared one.
    QPointer<SheetOverlay> sheet_;
    bool sharedSheet_ = false;
    // Last, so it goes first (see ShownWatcher).
    std::unique_ptr<ShownWatcher> shown_;
};

} // namespace harlune
