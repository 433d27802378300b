/*
 * Filters the events of three objects, the widget, its top-level window and that window's native
 * handle, and boils them down to one flag. attach() keeps the filters on the current window and
 * handle, and must run before reevaluate(), which emits shownChanged only when the flag flips.
 */
#include "ui/ShownWatcher.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace harlune {

ShownWatcher::ShownWatcher(QWidget& widget) : widget_(widget) {
    widget_.installEventFilter(this);
    attach();
    // Stored without a signal, so the owner reads the starting state from isShown().
    shown_ = computeShown();
}

bool ShownWatcher::computeShown() const {
    return widget_.isVisible() && exposed_ &&
           !widget_.window()->windowState().testFlag(Qt::WindowMinimized);
}

void ShownWatcher::attach() {
    QWidget* window = widget_.window();
    if (window != window_) {
        // When the widget is its own window, this filter is the one set in the constructor and
        // must stay.
        if (window_ && window_ != &widget_) {
            window_->removeEventFilter(this);
        }
        window_ = window;
        if (window_ != &widget_) {
            window_->installEventFilter(this);
        }
    }
    QWindow* handle = window_->windowHandle();
    if (handle != handle_) {
        if (handle_) {
            handle_->removeEventFilter(this);
        }
        handle_ = handle;
        // What the old handle reported says nothing about the new one.
        exposed_ = true;
        if (handle_) {
            handle_->installEventFilter(this);
        }
    }
}

void ShownWatcher::reevaluate() {
    const bool shown = computeShown();
    if (shown != shown_) {
        shown_ = shown;
        emit shownChanged(shown);
    }
}

bool ShownWatcher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        attach();
        reevaluate();
        break;
    case QEvent::Expose:
        if (watched == handle_) {
            exposed_ = handle_->isExposed();
        }
        reevaluate();
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        reevaluate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace harlune
