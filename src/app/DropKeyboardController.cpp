/*
 * Turns the application's key events into one forced drop held under the keyboard's name. Each
 * event passes from eventFilter to handle, which finds its key code, decides whether a press may
 * count and lets state_ record it. The model is then told to begin or end according to whether any
 * key is still held. A change of focus window or application state bypasses this path and clears
 * everything through endHold.
 */
#include "app/DropKeyboardController.h"

#include "model/AppModel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace harlune {

DropKeyboardController::DropKeyboardController(AppModel& model, QObject* parent)
    : QObject(parent), model_(&model) {
    qApp->installEventFilter(this);
    observers_.push_back(connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                 [this](Qt::ApplicationState state) {
                                     if (state != Qt::ApplicationActive) {
                                         endHold();
                                     }
                                 }));
    // After the focus moves to another window the key's release may be delivered elsewhere, which
    // would leave the drop on. Ending the hold here does not depend on that release.
    observers_.push_back(
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { endHold(); }));
}

DropKeyboardController::~DropKeyboardController() {
    qApp->removeEventFilter(this);
    for (const QMetaObject::Connection& observer : observers_) {
        disconnect(observer);
    }
}

std::optional<std::uint16_t> DropKeyboardController::keyCode(const QKeyEvent& event) {
    const quint32 native = event.nativeScanCode();
    if (native != 0) {
        // Refused rather than cut to 16 bits: 65578 (0x1002A) would become 42 and pass for the G
        // position.
        if (native > 0xFFFF) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(native);
    }
    // Reached only without a native code. The values are those of DropKeyboardHold::keyCodes and
    // must change together with them.
    switch (event.key()) {
    case Qt::Key_G:
        return 42;
    case Qt::Key_H:
        return 43;
    case Qt::Key_I:
        return 31;
    case Qt::Key_J:
        return 44;
    default:
        return std::nullopt;
    }
}

// A combo box counts only when editable; the other listed kinds count whatever their settings,
// read-only ones included.
bool DropKeyboardController::hasTextFocus() {
    if (QApplication::activeWindow() == nullptr) {
        return false;
    }
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
        return false;
    }
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
        qobject_cast<const QPlainTextEdit*>(focus) ||
        qobject_cast<const QAbstractSpinBox*>(focus)) {
        return true;
    }
    const auto* combo = qobject_cast<const QComboBox*>(focus);
    return combo != nullptr && combo->isEditable();
}

bool DropKeyboardController::eventFilter(QObject* watched, QEvent* event) {
    // An event that is not consumed can come through again for its next receiver, such as the
    // widget after its window. That does no harm, because a refused event leaves the state
    // unchanged.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        return handle(static_cast<const QKeyEvent&>(*event));
    }
    return QObject::eventFilter(watched, event);
}

bool DropKeyboardController::handle(const QKeyEvent& event) {
    const std::optional<std::uint16_t> code = keyCode(event);
    if (!code) {
        return false;
    }
    // Key repeat sends presses (and on some platforms releases) while the key stays down: they
    // belong to the hold that is already on and must not end it or start it again.
    if (event.isAutoRepeat()) {
        // Repeats follow the fate of the first press: if G was refused because Ctrl was down, its
        // repeats pass on too, even after Ctrl is let go.
        return state_.held.contains(*code);
    }
    constexpr Qt::KeyboardModifiers chords =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // An open menu or dialog owns the keyboard (type-ahead, mnemonics): a press there starts
    // nothing, while the release of a key held before it opened still ends that hold.
    const bool keyboardOwnedElsewhere = QApplication::activePopupWidget() != nullptr ||
                                        QApplication::activeModalWidget() != nullptr;
    // Matters for presses only, since update ignores it for releases. A key held before a text
    // field took the focus can therefore still be let go.
    const bool allowed = !keyboardOwnedElsewhere && !hasTextFocus() &&
                         (event.modifiers() & chords) == 0 && model_ && model_->isListening();
    const bool down = event.type() == QEvent::KeyPress;
    if (!state_.update(*code, down, allowed)) {
        return false;
    }
    if (model_) {
        // Looks at what is left after the event. With G and H down, letting go of G still calls
        // begin, and only letting go of H ends the drop.
        if (!state_.held.empty()) {
            model_->beginForcedDrop(AppModel::DropHoldSource::keyboard);
        } else {
            model_->endForcedDrop(AppModel::DropHoldSource::keyboard);
        }
    }
    return true;
}

void DropKeyboardController::endHold() {
    // With the set empty, a release that arrives later matches no held key and is passed on.
    state_.held.clear();
    if (model_) {
        model_->endForcedDrop(AppModel::DropHoldSource::keyboard);
    }
}

} // namespace harlune
