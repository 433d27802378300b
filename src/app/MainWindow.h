#pragma once
// The one main window, "Vantrel": the root view as its content and the menu bar. Its content
// is at least 840 by 560 points and opens at 980 by 680; each time the content comes on screen
// the delegate is wired to the model, and closing the window quits the application.
// Main thread only.

#include <QMainWindow>

namespace harlune {

class AppDelegate;
class AppModel;
class BridgeCommands;
class ContentView;
class FramePacer;

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 980;
    static constexpr int defaultHeight = 680;

    MainWindow(AppModel& model, AppDelegate& delegate, QWidget* parent = nullptr);

    ContentView* content() const { return content_; }

    // Another start asked for this window: a minimised window comes back in the state it had
    // (maximised and full screen stay so), then it is raised and asked to become active. The
    // window manager has the last word: under X11 focus-stealing prevention or on Wayland it may
    // only mark the window as wanting attention.
    void bringToFront();
    BridgeCommands* commands() const { return commands_; }
    FramePacer* pacer() const { return pacer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AppModel& model_;
    AppDelegate& delegate_;
    ContentView* content_ = nullptr;
    BridgeCommands* commands_ = nullptr;
    FramePacer* pacer_ = nullptr;
};

} // namespace harlune
