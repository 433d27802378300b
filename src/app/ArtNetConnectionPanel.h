#pragma once
// The second card of the Connections screen: the Art-Net output switch, the destination host,
// the automatic node correction, and why the output does or does not reach a node: the health
// state with its explanation, a one-click correction when one is known, and the protocol,
// mapped universes, transport counters, discovered nodes and last correction. The three settings
// write the model as they are edited and are saved after every change while the card is shown.
// Node names come from any host on the network and are shown as plain text. Main thread only.

#include "app/ConnectionPanel.h"
#include "dmx/ArtNetDiscoveryState.h"
#include "dmx/ArtNetHealth.h"
#include "dmx/UDPTransportStatus.h"
#include "dmx/UniverseRoute.h"

#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace harlune {

class AppModel;
class DiagnosticRow;
class ProminentButton;
class SwitchButton;
class WrappedTextLabel;

class ArtNetConnectionPanel final : public ConnectionPanel {
    Q_OBJECT

public:
    explicit ArtNetConnectionPanel(AppModel& model, QWidget* parent = nullptr);

    static std::int64_t mappedUniverseCount(const std::vector<UniverseRoute>& routes);
    // One line per node, "<name> · <ip> · outputs <u>, <u>", or the text for no node.
    static QString discoveredNodes(const std::vector<ArtNetNode>& nodes);
    // "<state> · <rate>/s · <sent> sent", then the failures and reconnects when there were any.
    static QString transportSummary(const UDPTransportStatus& status,
                                    std::int64_t packetsPerSecond);

    SwitchButton* enableSwitch() const { return enable_; }
    // The host field's face and text while Art-Net output is off and the field cannot be
    // edited: greyed, unlike the white face and primary text of the editable field.
    static const DynamicColor& disabledHostFace();
    static const DynamicColor& disabledHostText();

    QLineEdit* hostField() const { return host_; }
    WrappedTextLabel* explanation() const { return explanation_; }
    ProminentButton* fixButton() const { return fix_; }
    QPushButton* settingsButton() const { return settings_; }
    QCheckBox* autoFixBox() const { return autoFix_; }
    DiagnosticRow* protocolRow() const { return protocol_; }
    DiagnosticRow* mappedRow() const { return mapped_; }
    DiagnosticRow* transportRow() const { return transport_; }
    DiagnosticRow* nodesRow() const { return nodes_; }
    DiagnosticRow* lastCorrectionRow() const { return lastCorrection_; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // The field's face and text in the card's appearance.
    void styleHostField();
    void applyFix();
    void openFirewallHelp();
    // Saves the settings when one of them differs from what the card saw last.
    void saveChangedSettings();

    AppModel& model_;
    SwitchButton* enable_ = nullptr;
    QLineEdit* host_ = nullptr;
    WrappedTextLabel* explanation_ = nullptr;
    ProminentButton* fix_ = nullptr;
    QPushButton* settings_ = nullptr;
    QCheckBox* autoFix_ = nullptr;
    WrappedTextLabel* autoFixCaption_ = nullptr;
    DiagnosticRow* protocol_ = nullptr;
    DiagnosticRow* mapped_ = nullptr;
    DiagnosticRow* transport_ = nullptr;
    DiagnosticRow* nodes_ = nullptr;
    DiagnosticRow* lastCorrection_ = nullptr;

    // The settings as last seen, so an assignment of an equal value saves nothing.
    bool seenEnabled_ = false;
    QString seenHost_;
    bool seenAutoFix_ = false;
};

} // namespace harlune
