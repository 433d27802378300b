/*
 * Sets the application-wide identity and look, then builds the delegate and the main window and
 * runs the event loop, with the delegate called once the loop has started and again as the
 * application quits.
 */
#include "app/HarluneApp.h"

#include "app/AppDelegate.h"
#include "app/DesktopAppearance.h"
#include "app/MainWindow.h"
#include "ui/ControlStyle.h"
#include "ui/TextStyles.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

namespace harlune {

void HarluneApp::configure(QApplication& app) {
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HARLUNE_VERSION));
    // The desktop entry resources/harlune.desktop; Wayland compositors match windows with it.
    QGuiApplication::setDesktopFileName(QStringLiteral("harlune"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/harlune.svg")));
    QApplication::setStyle(new ControlStyle);
    // Before anything sets a palette: what it finds is the platform theme's.
    new DesktopAppearance(QDBusConnection::sessionBus(), DesktopColorScheme::defaultTimeoutMs,
                          &app);
    QApplication::setFont(TextStyles::systemFont(13));
    app.setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

// delegate_ is declared before window_, so it is built first and destroyed last, and the reference
// handed to the window stays valid for the window's whole life.
HarluneApp::HarluneApp(AppModel& model)
    : delegate_(std::make_unique<AppDelegate>()),
      window_(std::make_unique<MainWindow>(model, *delegate_)) {
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate_.get(),
                     &AppDelegate::applicationWillTerminate);
}

// Defaulted here, where AppDelegate and MainWindow are complete types, as unique_ptr needs in
// order to delete them.
HarluneApp::~HarluneApp() = default;

int HarluneApp::exec() {
    window_->show();
    QTimer::singleShot(0, delegate_.get(), &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}

} // namespace harlune
