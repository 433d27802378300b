/*
 * Carries the model from the window's appearance to the launch and termination steps, which both
 * cope with its absence. The order of calls matters: if the window has appeared before launching
 * finishes, the font goes through the model's own registrar. Otherwise the default registration is
 * used.
 */
#include "app/AppDelegate.h"

#include "app/DropKeyboardController.h"
#include "model/AppModel.h"
#include "model/BrandFont.h"

#include <QApplication>
#include <QWidget>

namespace harlune {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

AppModel* AppDelegate::model() const {
    return model_;
}

void AppDelegate::windowDidAppear(AppModel& model) {
    model_ = &model;
    if (!dropKeyboard_) {
        dropKeyboard_ = std::make_unique<DropKeyboardController>(model);
    }
}

void AppDelegate::applicationDidFinishLaunching() {
    if (model_) {
        BrandFont::registerIfNeeded(*model_->services().fontRegistrar);
    } else {
        BrandFont::registerIfNeeded();
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}

void AppDelegate::applicationWillTerminate() {
    if (model_) {
        // Comes before the notice, which can block for up to 2 s, so the capture does not run on
        // meanwhile.
        model_->mic().stop();
    }
    if (model_) {
        model_->notifyDisconnectSync(disconnectNoticeTimeoutSeconds);
    }
}

} // namespace harlune
