#pragma once
// The third card of the Connections screen: the Enttec output switch and what the serial side is
// doing: whether a port is open, which device it is, which devices would be tried, and, when the
// interface was found but could not be opened, why and what to do. The candidate list is a
// listing of the device folders; it is taken again at most once a second however often the
// model publishes. The switch is saved after every change while the card is shown; switching it
// off closes the port at once. Main thread only.

#include "app/ConnectionPanel.h"
#include "app/LinkedBridgeDashboard.h"
#include "dmx/SerialPortError.h"
#include "model/OutputLoop.h"
#include "platform/Scheduler.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace harlune {

class AppModel;
class DiagnosticRow;
class SwitchButton;
class WrappedTextLabel;

class EnttecConnectionPanel final : public ConnectionPanel {
    Q_OBJECT

public:
    // The least time between two listings of the serial devices.
    static constexpr double candidateRefreshSeconds = 1.0;

    explicit EnttecConnectionPanel(AppModel& model, QWidget* parent = nullptr);

    // "Disabled" (muted) while off, else the connections tile's "Connected" or "Searching".
    static DashboardTexts::Status enttecStatus(bool enabled, bool portIsOpen);
    // The paths one per line, or "No compatible serial ports found".
    static QString candidatesText(const QStringList& paths);
    // What the user reads when a candidate could not be opened. `permissionDenied` says the
    // device exists but this user may not write to it.
    static QString openFailureText(const SerialPortError& failure, bool permissionDenied);
    // The device at `path` exists and this process may not open it for writing.
    static bool isPermissionDenied(const QString& path);

    SwitchButton* enableSwitch() const { return enable_; }
    DiagnosticRow* portRow() const { return port_; }
    DiagnosticRow* detectionRow() const { return detection_; }
    DiagnosticRow* candidatesRow() const { return candidates_; }
    DiagnosticRow* outputRow() const { return output_; }
    WrappedTextLabel* failureLine() const { return failure_; }
    WrappedTextLabel* footnote() const { return footnote_; }
    // How often the serial devices were listed.
    int candidateScans() const { return candidateScans_; }
    // How often the card was brought up to date from the model.
    int refreshes() const { return refreshes_; }

private:
    void refresh();
    void frameSent();
    void saveChangedSwitch();
    // The candidate list, listed afresh when the last listing is a second old or more; a newer
    // listing is then due and made when that second is over.
    const QStringList& candidates();

    AppModel& model_;
    SwitchButton* enable_ = nullptr;
    DiagnosticRow* port_ = nullptr;
    DiagnosticRow* detection_ = nullptr;
    DiagnosticRow* candidates_ = nullptr;
    DiagnosticRow* output_ = nullptr;
    WrappedTextLabel* failure_ = nullptr;
    WrappedTextLabel* footnote_ = nullptr;

    bool seenEnabled_ = false;
    // What the card shows.
    bool shownEnabled_ = false;
    EnttecPortState shownPort_;
    int refreshes_ = 0;
    QStringList candidatePaths_;
    std::optional<double> lastScan_;
    std::unique_ptr<Timer> rescan_;
    int candidateScans_ = 0;
};

} // namespace harlune
