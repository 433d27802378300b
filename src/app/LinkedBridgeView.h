#pragma once
// The workspace of the main window: exactly one screen, the one the model's `screen` names, and
// the drop-diagnostics sheet over it while `showingDropDiagnostics` is true. Every detail screen
// gets the one back action (first `homeControl` cleared, then `screen` set to home); the
// dashboard gets the four navigation actions. A screen is made each time it is entered and
// destroyed when it is left; the sheet belongs to the router, so it stays when the screen
// beneath changes. Main thread only.

#include "model/ConnectionStatus.h"

#include <QPointer>
#include <QWidget>

namespace harlune {

class AppModel;
class SheetOverlay;

class LinkedBridgeView final : public QWidget {
    Q_OBJECT

public:
    explicit LinkedBridgeView(AppModel& model, QWidget* parent = nullptr);

    // The screen shown now, and which one it is.
    QWidget* currentScreen() const { return current_; }
    const BridgeScreen& shownScreen() const { return shown_; }
    SheetOverlay* sheet() const { return sheet_; }

    // The back action of every detail screen.
    void back();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showScreen();
    void showSheet();
    QWidget* makeScreen(const BridgeScreen& screen);

    AppModel& model_;
    BridgeScreen shown_;
    QPointer<QWidget> current_;
    SheetOverlay* sheet_ = nullptr;
};

} // namespace harlune
