/*
 * Fills a connection card with the Enttec switch, its rows, a failure line and a footnote, and
 * keeps them in step with the model. A click goes to the model, whose signals lead back to
 * refresh(), which sets everything from the model and notes what it showed. The per-frame path,
 * frameSent(), compares the model with that note and does the full refresh only on a difference.
 * Both paths get the serial listing through candidates(), which limits how often the devices are
 * listed.
 */
#include "app/EnttecConnectionPanel.h"

#include "app/DiagnosticRow.h"
#include "model/AppModel.h"
#include "platform/Scheduler.h"
#include "ui/PlatformColors.h"
#include "ui/SwitchButton.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"
#include "ui/WrappedTextLabel.h"

#include <QFileInfo>

#include <unistd.h>

namespace harlune {

DashboardTexts::Status EnttecConnectionPanel::enttecStatus(bool enabled, bool portIsOpen) {
    if (!enabled) {
        return {QStringLiteral("Disabled"), TilePalette::inkMuted()};
    }
    return DashboardTexts::enttecStatus(portIsOpen);
}

QString EnttecConnectionPanel::candidatesText(const QStringList& paths) {
    return paths.isEmpty() ? QStringLiteral("No compatible serial ports found") : paths.join(u'\n');
}

QString EnttecConnectionPanel::openFailureText(const SerialPortError& failure,
                                               bool permissionDenied) {
    if (permissionDenied) {
        return failure.description() +
               QStringLiteral(": this user may not use serial ports. Add it to the “dialout” "
                              "group (sudo usermod -aG dialout $USER), then log out and back in.");
    }
    return failure.description() +
           QStringLiteral(". Check that no other program is using the interface, or unplug it "
                          "and plug it in again.");
}

// Existence is tested first because a missing device fails the write test too: an unplugged one
// gives false here and so gets the advice to plug it in again, not the one about the group.
bool EnttecConnectionPanel::isPermissionDenied(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return ::access(native.constData(), F_OK) == 0 && ::access(native.constData(), W_OK) != 0;
}

EnttecConnectionPanel::EnttecConnectionPanel(AppModel& model, QWidget* parent)
    : ConnectionPanel(QStringLiteral("Enttec Pro"), Symbol::cableConnector, parent), model_(model),
      seenEnabled_(model.enttecEnabled()) {
    enable_ = new SwitchButton(QStringLiteral("Enable Enttec Pro output"),
                               PlatformColors::controlAccent());
    // clicked() is not emitted by setChecked(), so refresh() can set the switch from the model
    // without writing back to it.
    connect(enable_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.setEnttecEnabled(on); });
    addItem(enable_);

    port_ = new DiagnosticRow(QStringLiteral("Port"), QString(), true);
    detection_ = new DiagnosticRow(QStringLiteral("Detection"), QStringLiteral("Automatic"), false);
    candidates_ = new DiagnosticRow(QStringLiteral("Serial candidates"), QString(), true);
    output_ =
        new DiagnosticRow(QStringLiteral("Output"), QStringLiteral("Not transmitting"), false);
    for (DiagnosticRow* row : {port_, detection_, candidates_, output_}) {
        addItem(row);
    }
    failure_ = new WrappedTextLabel;
    failure_->setFont(TextStyles::caption());
    failure_->setColor(PlatformColors::systemRed());
    addItem(failure_);

    addItem(makeDivider());
    footnote_ = new WrappedTextLabel;
    footnote_->setFont(TextStyles::caption());
    footnote_->setColor(PlatformColors::tertiaryLabel());
    addItem(footnote_);

    // Connected ahead of saveChangedSwitch(), and slots run in the order of connection: when the
    // switch changes, the card is refreshed first, then the setting is saved and the card
    // refreshed again.
    for (const auto signal : {&AppModel::enttecEnabledChanged, &AppModel::routesChanged}) {
        connect(&model, signal, this, &EnttecConnectionPanel::refresh);
    }
    // The port opens and drops as frames are sent, which happens just after a frame is
    // published: the card looks once that send is over.
    connect(&model, &AppModel::dmxPreviewChanged, this, &EnttecConnectionPanel::frameSent,
            Qt::QueuedConnection);
    connect(&model, &AppModel::enttecEnabledChanged, this,
            &EnttecConnectionPanel::saveChangedSwitch);
    refresh();
}

const QStringList& EnttecConnectionPanel::candidates() {
    const double now = model_.scheduler().clock().now();
    // Listed at 10.0 s, a call at 10.4 s returns the stored paths and sets a timer for the
    // remaining 0.6 s; a call at 11.0 s lists again. An empty lastScan_ makes the first call list
    // at once.
    if (!lastScan_ || now - *lastScan_ >= candidateRefreshSeconds) {
        candidatePaths_ = model_.dmxOutput().enttecCandidatePaths();
        lastScan_ = now;
        // The count tells frameSent() whether its call listed afresh.
        ++candidateScans_;
    } else if (!rescan_) {
        // Asked again too soon: the newer listing follows when the second is over, so a device
        // plugged in meanwhile still shows without another change of the model.
        rescan_ = model_.scheduler().after(candidateRefreshSeconds - (now - *lastScan_), [this] {
            rescan_.reset();
            refresh();
        });
    }
    return candidatePaths_;
}

void EnttecConnectionPanel::frameSent() {
    // Frames go out sixty times a second; the card changes only when the port does.
    if (model_.enttecEnabled() != shownEnabled_ || model_.enttecPort() != shownPort_) {
        refresh();
        return;
    }
    // Switched off, the candidate row is hidden, so no devices are listed for it.
    if (!shownEnabled_) {
        return;
    }
    // While frames flow, the candidate listing stays at most a second old.
    const int scans = candidateScans_;
    const QStringList& paths = candidates();
    if (candidateScans_ != scans) {
        candidates_->setValue(candidatesText(paths));
    }
}

void EnttecConnectionPanel::refresh() {
    ++refreshes_;
    const bool enabled = model_.enttecEnabled();
    const EnttecPortState& output = model_.enttecPort();
    // Noted for frameSent(): if these fell behind the model, every frame would bring a full
    // refresh.
    shownEnabled_ = enabled;
    shownPort_ = output;
    const DashboardTexts::Status status = enttecStatus(enabled, output.isOpen);
    setHeader(status.text, status.accent);
    enable_->setChecked(enabled);

    port_->setVisible(enabled);
    detection_->setVisible(enabled);
    candidates_->setVisible(enabled);
    output_->setVisible(!enabled);
    if (enabled) {
        port_->setValue(output.path.value_or(QStringLiteral("—")));
        candidates_->setValue(candidatesText(candidates()));
    }
    const std::optional<SerialPortError>& failure = output.openFailure;
    // A failure still held beside an open port is not shown, nor is one while the output is off.
    // The test also guards the dereference below.
    const bool showsFailure = enabled && failure.has_value() && !output.isOpen;
    failure_->setVisible(showsFailure);
    if (showsFailure) {
        failure_->setText(openFailureText(*failure, isPermissionDenied(failure->path)));
    }
    footnote_->setText(enabled ? QStringLiteral("Scans FTDI serial devices and sends Enttec USB "
                                                "DMX Pro Widget API frames when a mapped "
                                                "universe is active.")
                               : QStringLiteral("Enttec device scanning and serial output are "
                                                "disabled."));
}

// seenEnabled_ starts at the model's value when the card is built, so a signal that brings the
// same value again saves nothing.
void EnttecConnectionPanel::saveChangedSwitch() {
    if (model_.enttecEnabled() == seenEnabled_) {
        return;
    }
    seenEnabled_ = model_.enttecEnabled();
    model_.persistEnttecConfig();
    // Switching off closes the port now; the card shows it at once.
    refresh();
}

} // namespace harlune
