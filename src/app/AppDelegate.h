#pragma once
// The application's life-cycle steps: the wiring each time the window's content comes on
// screen, the steps once launching has finished, and the steps about to terminate. It holds the
// model weakly (the program's entry owns it) and makes the one keyboard drop hold of the process.
// There is no application-update framework on this platform, so there is no updater and no
// "Check for Updates…" item. Main thread only.

#include <QObject>
#include <QPointer>

#include <memory>

namespace harlune {

class AppModel;
class DropKeyboardController;

class AppDelegate final : public QObject {
    Q_OBJECT

public:
    static constexpr double disconnectNoticeTimeoutSeconds = 2.0;

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The window's content came on screen: remember the model and make the keyboard drop hold
    // the first time.
    void windowDidAppear(AppModel& model);
    // Registers the brand font and brings the application's windows to the front, the last
    // one listed active.
    void applicationDidFinishLaunching();
    // Stops the audio capture, which finalises a running recording, then sends the cloud's
    // disconnect notice when a device token is stored, waiting for it at most 2.0 s. Nothing
    // else is torn down. Skipped when the model is gone.
    void applicationWillTerminate();
    // Closing the main window quits.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    AppModel* model() const;
    DropKeyboardController* dropKeyboard() const { return dropKeyboard_.get(); }

private:
    QPointer<AppModel> model_;
    std::unique_ptr<DropKeyboardController> dropKeyboard_;
};

} // namespace harlune
