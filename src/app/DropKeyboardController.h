#pragma once
// The keyboard drop hold: while the application is active, holding G, H, I or J (by key
// position) forces a drop under the holder `keyboard` for as long as one of them is down. Presses
// count only while the engine loop runs, with no modifier held and no text field focused; the
// release of a held key always counts. Auto-repeated presses and releases of a held key are
// swallowed without telling the model, so a key held down is one hold. The hold ends at once when
// the application stops being active or the focused window changes; a release arriving after
// that passes on unchanged.
//
// The controller watches every key event of the application through an application-wide event
// filter and consumes the ones it takes. Destroying it removes the filter and ends nothing.
// Main thread only.

#include "app/DropKeyboardHold.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <optional>

class QKeyEvent;

namespace harlune {

class AppModel;

class DropKeyboardController final : public QObject {
    Q_OBJECT

public:
    explicit DropKeyboardController(AppModel& model, QObject* parent = nullptr);
    ~DropKeyboardController() override;

    // The key position of `event`: its native key code when the platform gives one, else (for
    // synthesised events and platforms without key codes) the code of the drop key whose letter
    // the event carries. None for events with neither.
    static std::optional<std::uint16_t> keyCode(const QKeyEvent& event);
    // Whether the focused widget of the active window takes typed text.
    static bool hasTextFocus();

    const DropKeyboardHold& state() const { return state_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the event is consumed.
    bool handle(const QKeyEvent& event);
    void endHold();

    std::vector<QMetaObject::Connection> observers_;
    DropKeyboardHold state_;
    QPointer<AppModel> model_;
};

} // namespace harlune
