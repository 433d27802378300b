/*
 * Keeps the card and the model in step through a loop of signals. An edit goes to a model setter;
 * the model's change signals then lead to refresh, which rereads every changing value on the card,
 * and to saveChangedSettings, which stores the settings if they differ from the last ones seen.
 * Changes made elsewhere, such as an automatic correction, take the same path and are shown and
 * saved too. The texts for nodes, transport and mapped universes come from static functions that
 * need no card.
 */
#include "app/ArtNetConnectionPanel.h"

#include "app/BridgeCommands.h"
#include "app/DiagnosticRow.h"
#include "app/LinkedBridgeDashboard.h"
#include "dmx/ArtNetDiagnosis.h"
#include "model/AppModel.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/ProminentButton.h"
#include "ui/SwitchButton.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"
#include "ui/WrappedTextLabel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace harlune {

// Counts routes, not distinct universes: two routes to the same Art-Net universe count as 2.
std::int64_t ArtNetConnectionPanel::mappedUniverseCount(const std::vector<UniverseRoute>& routes) {
    return std::count_if(routes.begin(), routes.end(), [](const UniverseRoute& route) {
        return std::holds_alternative<UniverseRoute::ArtNet>(route.destination);
    });
}

QString ArtNetConnectionPanel::discoveredNodes(const std::vector<ArtNetNode>& nodes) {
    if (nodes.empty()) {
        return QStringLiteral("None — no node answered ArtPoll");
    }
    QStringList lines;
    for (const ArtNetNode& node : nodes) {
        QStringList universes;
        for (const std::int64_t universe : node.outputUniverses) {
            universes.append(QString::number(universe));
        }
        // A node without a short name shows its address in both places, so the line keeps its
        // three parts. Output universes 0 and 1 end it with "outputs 0, 1".
        lines.append((node.shortName.isEmpty() ? node.ip : node.shortName) + QStringLiteral(" · ") +
                     node.ip + QStringLiteral(" · outputs ") +
                     universes.join(QStringLiteral(", ")));
    }
    return lines.join(u'\n');
}

QString ArtNetConnectionPanel::transportSummary(const UDPTransportStatus& status,
                                                std::int64_t packetsPerSecond) {
    // With the state "ready", a rate of 40, 1200 packets sent, 2 failures and no reconnects, the
    // line reads "ready · 40/s · 1200 sent · 2 failed".
    QStringList parts{status.stateDescription,
                      QString::number(packetsPerSecond) + QStringLiteral("/s"),
                      QString::number(status.packetsSent) + QStringLiteral(" sent")};
    if (status.sendFailures > 0) {
        parts.append(QString::number(status.sendFailures) + QStringLiteral(" failed"));
    }
    if (status.recoveries > 0) {
        parts.append(QString::number(status.recoveries) + QStringLiteral(" reconnects"));
    }
    return parts.join(QStringLiteral(" · "));
}

// The seen copies start from the model's present values, so building the card saves nothing and
// the first real change is noticed.
ArtNetConnectionPanel::ArtNetConnectionPanel(AppModel& model, QWidget* parent)
    : ConnectionPanel(QStringLiteral("Art-Net"), Symbol::network, parent), model_(model),
      seenEnabled_(model.artnetEnabled()), seenHost_(model.artnetHost()),
      seenAutoFix_(model.artnetAutoFix()) {
    enable_ =
        new SwitchButton(QStringLiteral("Enable Art-Net output"), PlatformColors::controlAccent());
    // The clicked signal is not raised by setChecked, so refresh can set the switch without
    // writing back to the model.
    connect(enable_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.setArtnetEnabled(on); });
    addItem(enable_);

    auto* hostBlock = new QWidget;
    auto* hostColumn = new QVBoxLayout(hostBlock);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(6);
    auto* hostCaption = new PlainTextLabel(QStringLiteral("Destination host"));
    hostCaption->setFont(TextStyles::caption());
    hostCaption->setColor(PlatformColors::secondaryLabel());
    hostColumn->addWidget(hostCaption);
    host_ = new QLineEdit;
    host_->setPlaceholderText(QStringLiteral("127.0.0.1"));
    host_->setAccessibleName(QStringLiteral("Destination host"));
    host_->setFont(TextStyles::body());
    // textEdited reports typing but not setText. With textChanged, a host put in by refresh would
    // be sent to the model again as if the user had typed it.
    connect(host_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setArtnetHost(text); });
    hostColumn->addWidget(host_);
    styleHostField();
    addItem(hostBlock);

    explanation_ = new WrappedTextLabel;
    explanation_->setFont(TextStyles::caption());
    addItem(explanation_);

    // Starts without text; refresh gives it the summary of the correction and shows it only when
    // there is one.
    fix_ = new ProminentButton(QString());
    fix_->setFont(TextStyles::systemFont(11));
    connect(fix_, &QPushButton::clicked, this, &ArtNetConnectionPanel::applyFix);
    addItem(fix_);
    settings_ = new QPushButton(QStringLiteral("Open Local Network settings"));
    settings_->setFont(TextStyles::systemFont(11));
    settings_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(settings_, &QPushButton::clicked, this, &ArtNetConnectionPanel::openFirewallHelp);
    addItem(settings_);

    // The caption wraps beside the box at the narrowest card; a click on it toggles the box.
    auto* autoFixRow = new QWidget;
    auto* autoFixLine = new QHBoxLayout(autoFixRow);
    autoFixLine->setContentsMargins(0, 0, 0, 0);
    autoFixLine->setSpacing(4);
    const QString autoFixCaption = QStringLiteral("Fix node address and universes automatically");
    autoFix_ = new QCheckBox;
    autoFix_->setAccessibleName(autoFixCaption);
    connect(autoFix_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.setArtnetAutoFix(on); });
    autoFixLine->addWidget(autoFix_, 0, Qt::AlignTop);
    autoFixCaption_ = new WrappedTextLabel(autoFixCaption);
    autoFixCaption_->setFont(TextStyles::caption());
    // A label has no click signal, so eventFilter watches its mouse releases.
    autoFixCaption_->installEventFilter(this);
    QSizePolicy wrapping(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Makes the row ask the caption for its height at the width it gets; without this the wrapped
    // second line could be cut off.
    wrapping.setHeightForWidth(true);
    autoFixCaption_->setSizePolicy(wrapping);
    autoFixLine->addWidget(autoFixCaption_, 1, Qt::AlignVCenter);
    addItem(autoFixRow);
    addItem(makeDivider());

    protocol_ =
        new DiagnosticRow(QStringLiteral("Protocol"), QStringLiteral("ArtDmx · UDP 6454"), false);
    mapped_ = new DiagnosticRow(QStringLiteral("Mapped universes"), QString(), false);
    transport_ = new DiagnosticRow(QStringLiteral("Transport"), QString(), false);
    nodes_ = new DiagnosticRow(QStringLiteral("Discovered nodes"), QString(), true);
    lastCorrection_ = new DiagnosticRow(QStringLiteral("Last correction"), QString(), false);
    for (DiagnosticRow* row : {protocol_, mapped_, transport_, nodes_, lastCorrection_}) {
        addItem(row);
    }

    // The transport counters have no signal of their own in this list. They are reread whenever
    // one of these fires, so their figures are as fresh as the latest signal.
    for (const auto signal :
         {&AppModel::artnetEnabledChanged, &AppModel::artnetHostChanged,
          &AppModel::artnetAutoFixChanged, &AppModel::artnetHealthChanged,
          &AppModel::artnetLastAutoFixChanged, &AppModel::artnetDiscoveryStateChanged,
          &AppModel::artnetPacketsPerSecondChanged, &AppModel::routesChanged}) {
        connect(&model, signal, this, &ArtNetConnectionPanel::refresh);
    }
    // These three are connected a second time. Qt calls slots in the order of connection, so the
    // card is refreshed before the settings are saved.
    for (const auto signal : {&AppModel::artnetEnabledChanged, &AppModel::artnetHostChanged,
                              &AppModel::artnetAutoFixChanged}) {
        connect(&model, signal, this, &ArtNetConnectionPanel::saveChangedSettings);
    }
    // The first fill: until this call the rows have no values and the buttons have not been shown
    // or hidden to suit the state.
    refresh();
}

void ArtNetConnectionPanel::refresh() {
    const ArtNetHealth& health = model_.artnetHealth();
    // The same colour as the connections tile's Art-Net line.
    const DynamicColor accent = DashboardTexts::artNetAccent(health);
    setHeader(health.headline(), accent);

    enable_->setChecked(model_.artnetEnabled());
    if (host_->text() != model_.artnetHost()) {
        // Only a change from elsewhere (a correction) moves the text: typing keeps its cursor.
        host_->setText(model_.artnetHost());
    }
    // Switching the output off disables the field, which brings in the disabled colour group set
    // by styleHostField.
    host_->setEnabled(model_.artnetEnabled());
    explanation_->setText(health.detail());
    explanation_->setColor(accent);

    // The correction is worked out from the health each time and not stored, so the button goes
    // away as soon as the health no longer calls for one.
    const std::optional<ArtNetAutoFix> fix = ArtNetDiagnosis::autoFix(health);
    fix_->setVisible(fix.has_value());
    if (fix) {
        fix_->setText(fix->summary());
    }
    settings_->setVisible(std::holds_alternative<ArtNetHealth::DiscoveryBlocked>(health.value));
    autoFix_->setChecked(model_.artnetAutoFix());

    mapped_->setValue(QString::number(mappedUniverseCount(model_.routes())));
    // The transport's snapshot is copied under its own lock, then the rate is read.
    const UDPTransportStatus status = model_.dmxOutput().artNetTransportStatus();
    transport_->setValue(transportSummary(status, model_.artnetPacketsPerSecond()));
    nodes_->setValue(discoveredNodes(model_.artnetDiscoveryState().nodes));
    const std::optional<QString>& last = model_.artnetLastAutoFix();
    lastCorrection_->setVisible(last.has_value());
    // The empty text clears the hidden row, so an old correction does not linger in it.
    lastCorrection_->setValue(last.value_or(QString()));
}

const DynamicColor& ArtNetConnectionPanel::disabledHostFace() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.05), grey(1.0, 0.06));
    return color;
}

const DynamicColor& ArtNetConnectionPanel::disabledHostText() {
    return PlatformColors::tertiaryLabel();
}

// The palette receives plain colours resolved for light or dark, which do not follow a later
// switch of appearance. This therefore has to run again on each palette change, and host_ must
// exist before the first call.
void ArtNetConnectionPanel::styleHostField() {
    const bool dark = isDarkAppearance(*this);
    QPalette palette = host_->palette();
    // The editable colours go to the active and inactive groups only: the disabled group keeps
    // a look of its own, so a field that cannot be edited never looks as if it could.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, PlatformColors::control().resolve(dark));
        palette.setColor(group, QPalette::Text, PlatformColors::label().resolve(dark));
        palette.setColor(group, QPalette::PlaceholderText,
                         PlatformColors::tertiaryLabel().resolve(dark));
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, disabledHostFace().resolve(dark));
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledHostText().resolve(dark));
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText,
                     withOpacity(disabledHostText().resolve(dark), 0.6));
    host_->setPalette(palette);
}

// click() toggles the box and raises clicked, so the model hears of it just as when the box itself
// is pressed; setChecked would change only the picture. Returning true ends the handling of that
// release, and all other events go on to the base class.
bool ArtNetConnectionPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == autoFixCaption_ && event->type() == QEvent::MouseButtonRelease) {
        autoFix_->click();
        return true;
    }
    return ConnectionPanel::eventFilter(watched, event);
}

// Restyling sets the palette of the child field, not of the card, so it does not bring the card
// back here.
void ArtNetConnectionPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        styleHostField();
    }
    ConnectionPanel::changeEvent(event);
}

// Runs for every signal of the three settings but compares the values themselves. Setting the host
// to the text it already has returns early, while a single typed character differs and is saved.
void ArtNetConnectionPanel::saveChangedSettings() {
    if (model_.artnetEnabled() == seenEnabled_ && model_.artnetHost() == seenHost_ &&
        model_.artnetAutoFix() == seenAutoFix_) {
        return;
    }
    // The copies are updated before saving, so a settings signal raised during the save would find
    // equal values and stop above.
    seenEnabled_ = model_.artnetEnabled();
    seenHost_ = model_.artnetHost();
    seenAutoFix_ = model_.artnetAutoFix();
    model_.persistArtNetConfig();
}

// The correction is worked out afresh from the health at the moment of the click, not taken from
// the button's text. If the health has changed and offers none, the click does nothing.
void ArtNetConnectionPanel::applyFix() {
    if (const std::optional<ArtNetAutoFix> fix = ArtNetDiagnosis::autoFix(model_.artnetHealth())) {
        model_.apply(*fix, false);
    }
}

// Reached from the button that refresh shows only while the health state is DiscoveryBlocked.
void ArtNetConnectionPanel::openFirewallHelp() {
    // Linux has no per-application network permission to open; the support page explains how
    // to let node replies through the firewall. Its outcome is not reported.
    (void)model_.services().urlOpener->open(BridgeCommands::supportURL());
}

} // namespace harlune
