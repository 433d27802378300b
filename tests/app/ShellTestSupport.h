#pragma once
// What the shell's tests share: a model whose engine loop runs on a fake input, the shell's
// window over it, and finding menu items by their titles. Needs a QApplication.

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "model/AppModel.h"
#include "support/BrandFontForTests.h"
#include "support/FakeAudioHardware.h"
#include "support/PixelProbe.h"
#include "support/TestModelHarness.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace harlune::test {

// A built-in input the fake hardware lists, so the engine loop can capture.
inline void addBuiltInInput(TestModelHarness& harness) {
    harness.audioHardware().addSource(fakeSource(
        7, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
        QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("pci"), 2, 48000));
}

// Starts the engine loop over a fake built-in input.
inline ::testing::AssertionResult startListening(TestModelHarness& harness) {
    addBuiltInInput(harness);
    harness.model().startAudioDeviceMonitoring();
    harness.model().startEngineLoop();
    if (!harness.model().isListening()) {
        return ::testing::AssertionFailure() << "the engine loop did not start: "
                                             << harness.model().statusMessage().toStdString();
    }
    return ::testing::AssertionSuccess();
}

// The shell's main window over `model`, as the application makes it.
struct ShellWindow {
    explicit ShellWindow(AppModel& model)
        : delegate(std::make_unique<AppDelegate>()),
          window(std::make_unique<MainWindow>(model, *delegate)) {}
    ~ShellWindow() {
        window.reset();
        delegate.reset();
    }

    // Shows the window and makes it the active one.
    ::testing::AssertionResult showActive() {
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get(), 5000)) {
            return ::testing::AssertionFailure() << "the window never became active";
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;
};

// Keeps shots of `window` in both appearances (see PixelProbe.h), then returns to the light one.
inline void shootAppearances(QWidget& window, const QString& name) {
    for (const Appearance& appearance : appearances) {
        window.setPalette(appearancePalette(appearance.dark));
        QCoreApplication::sendPostedEvents();
        keepShot(window.grab().toImage(), name + "-" + appearance.name);
    }
    window.setPalette(appearancePalette(false));
    QCoreApplication::sendPostedEvents();
}

// The item of `menu` titled `title` (as shown, "&" doubled), or null.
inline QAction* menuItem(const QMenu* menu, const QString& title) {
    if (menu == nullptr) {
        return nullptr;
    }
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

// The titles of `menu`'s items in order, separators as "—".
inline QStringList menuTitles(const QMenu* menu) {
    QStringList titles;
    for (const QAction* action : menu->actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return titles;
}

} // namespace harlune::test
