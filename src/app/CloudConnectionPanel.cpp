/*
 * Fills a connection card with a login prompt, account details, a status message and a sign-out
 * action, then keeps them in step with the model. The constructor builds every widget once, in
 * top-to-bottom order, and later changes only alter texts, visibility and the login button's
 * enabled state. Five model signals lead to the same refresh, which rereads everything, so the
 * order in which they arrive does not matter. The two buttons only call into the model; what they
 * change comes back to the card through those signals.
 */
#include "app/CloudConnectionPanel.h"

#include "app/DiagnosticRow.h"
#include "app/LinkedBridgeDashboard.h"
#include "core/TextRules.h"
#include "model/AppModel.h"
#include "model/ModelTask.h"
#include "ui/PlatformColors.h"
#include "ui/ProminentButton.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"
#include "ui/WrappedTextLabel.h"

#include <QPushButton>

namespace harlune {

namespace {

const QString emDash = QStringLiteral("—");

} // namespace

// The pairing title goes with the disabled button in refresh, so a second click cannot start
// another pairing while that status lasts.
QString CloudConnectionPanel::loginButtonTitle(ConnectionStatus status) {
    return status == ConnectionStatus::pairing ? QStringLiteral("Waiting for approval…")
                                               : QStringLiteral("Log in");
}

std::optional<QString> CloudConnectionPanel::cloudHelperMessage(const QString& statusMessage) {
    QString trimmed = TextRules::trimmedWhiteSpaceAndLineBreaks(statusMessage);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Only the host is shown, so a scheme, port or path is dropped when there is one. An empty URL has
// no host and gives an empty text.
QString CloudConnectionPanel::serverText(const QUrl& server) {
    const QString host = server.host();
    return host.isEmpty() ? server.toString() : host;
}

CloudConnectionPanel::CloudConnectionPanel(AppModel& model, QWidget* parent)
    : ConnectionPanel(QStringLiteral("Cloud"), Symbol::cloudFill, parent), model_(model) {
    loginPrompt_ = new WrappedTextLabel(
        QStringLiteral("Log in to sync show updates. Your cached show keeps running offline."));
    loginPrompt_->setFont(TextStyles::callout());
    loginPrompt_->setColor(PlatformColors::secondaryLabel());
    addItem(loginPrompt_);
    login_ = new ProminentButton(QStringLiteral("Log in"));
    login_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(login_, &QPushButton::clicked, this, &CloudConnectionPanel::startPairing);
    addItem(login_);

    account_ = new DiagnosticRow(QStringLiteral("Account"), emDash, false);
    organization_ = new DiagnosticRow(QStringLiteral("Organization"), emDash, false);
    server_ = new DiagnosticRow(QStringLiteral("Server"), QString(), true);
    addItem(account_);
    addItem(organization_);
    addItem(server_);
    message_ = new WrappedTextLabel;
    message_->setFont(TextStyles::caption());
    message_->setColor(PlatformColors::secondaryLabel());
    addItem(message_);
    addItem(makeDivider());

    signOut_ = new QPushButton(QStringLiteral("Sign out of cloud"));
    signOut_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The destructive role: the caption in the standard red.
    QPalette palette = signOut_->palette();
    palette.setColor(QPalette::ButtonText, PlatformColors::systemRed().light);
    signOut_->setPalette(palette);
    // Naming this as the context object ends the connection when the panel is destroyed, so the
    // lambda cannot run on a dead panel.
    connect(signOut_, &QPushButton::clicked, this, [this] { model_.reauthenticate(); });
    addItem(signOut_);
    signOutNote_ = new WrappedTextLabel(
        QStringLiteral("Keeps the cached show so lighting can continue offline."));
    signOutNote_->setFont(TextStyles::caption());
    signOutNote_->setColor(PlatformColors::tertiaryLabel());
    addItem(signOutNote_);

    // The list works as one loop because all five signals have the same signature. A signal with
    // different parameters would not fit the deduced type and needs its own connect call.
    for (const auto signal : {&AppModel::connectionStatusChanged, &AppModel::needsCloudLoginChanged,
                              &AppModel::sessionInfoChanged, &AppModel::serverURLChanged,
                              &AppModel::statusMessageChanged}) {
        connect(&model, signal, this, &CloudConnectionPanel::refresh);
    }
    // The signals report later changes only, so the first state is read here. This must stay last,
    // because refresh uses every widget created above without a null check.
    refresh();
}

void CloudConnectionPanel::refresh() {
    const ConnectionStatus status = model_.connectionStatus();
    const bool needsLogin = model_.needsCloudLogin();
    // The same pair as the connections tile's cloud line.
    const DashboardTexts::Status header = DashboardTexts::cloudStatus(needsLogin, status);
    setHeader(header.text, header.accent);

    // Login and sign-out visibility come from two separate model values. With no login needed and
    // a status of pairing, for example, neither group is shown.
    loginPrompt_->setVisible(needsLogin);
    login_->setVisible(needsLogin);
    login_->setText(loginButtonTitle(status));
    login_->setEnabled(status != ConnectionStatus::pairing);

    const std::optional<BridgeSessionInfo>& session = model_.sessionInfo();
    // Two things can be absent, the session and the name inside it. The session is tested first,
    // since reading a field of an empty optional is undefined; either gap shows the dash.
    account_->setValue(session && session->accountName ? *session->accountName : emDash);
    organization_->setValue(session && session->orgName ? *session->orgName : emDash);
    server_->setValue(serverText(model_.serverURL()));

    const std::optional<QString> message = cloudHelperMessage(model_.statusMessage());
    // The text is cleared as well as hidden, so an old message does not linger in the label for
    // messageLine callers.
    message_->setText(message.value_or(QString()));
    message_->setVisible(message.has_value());

    const bool connected = status == ConnectionStatus::connected;
    signOut_->setVisible(connected);
    signOutNote_->setVisible(connected);
}

void CloudConnectionPanel::startPairing() {
    // A task of its own, so the click returns at once; progress and failure show in the model's
    // status. The model owns the scheduler, so the task never starts once it is gone.
    AppModel* target = &model_;
    (void)ModelTask::start(model_.scheduler(),
                           [target](CancelToken) { return target->startPairing(); });
}

} // namespace harlune
