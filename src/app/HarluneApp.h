#pragma once
// The application: the one main window over the model that the program's entry owns, the
// delegate's life-cycle steps, and the event loop. The model outlives the window; the window and
// the delegate live as long as this object.
//
//     QApplication app(argc, argv);
//     HarluneApp::configure(app);
//     AppModel model(makeProductionModelServices(app.arguments()));
//     HarluneApp harlune(model);
//     return harlune.exec();
//
// Main thread only.

#include <memory>

class QApplication;

namespace harlune {

class AppDelegate;
class AppModel;
class MainWindow;

class HarluneApp final {
public:
    // The application's name, version, icon, control style and system font, and the dark palette
    // when the desktop asks for it; closing the last window quits.
    static void configure(QApplication& app);

    explicit HarluneApp(AppModel& model);
    ~HarluneApp();

    HarluneApp(const HarluneApp&) = delete;
    HarluneApp& operator=(const HarluneApp&) = delete;

    AppDelegate& delegate() { return *delegate_; }
    MainWindow& window() { return *window_; }

    // Shows the window, finishes launching once the event loop runs, and runs the loop until
    // the application quits; the termination steps run as the loop ends. Returns the loop's
    // exit code.
    int exec();

private:
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace harlune
