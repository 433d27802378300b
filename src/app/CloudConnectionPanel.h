#pragma once
// The first card of the Connections screen: whether the bridge is linked to the cloud, to which
// account, organisation and server, the model's latest status message, and the two actions that
// change the link: "Log in" while a login is needed and "Sign out of cloud" while connected.
// Everything is read from the model as it publishes; the panel keeps nothing. Main thread only.

#include "app/ConnectionPanel.h"
#include "model/ConnectionStatus.h"

#include <optional>

class QPushButton;

namespace harlune {

class AppModel;
class DiagnosticRow;
class ProminentButton;
class WrappedTextLabel;

class CloudConnectionPanel final : public ConnectionPanel {
    Q_OBJECT

public:
    explicit CloudConnectionPanel(AppModel& model, QWidget* parent = nullptr);

    static QString loginButtonTitle(ConnectionStatus status);
    // The status message without white space and line ends at its ends; none when that is empty.
    static std::optional<QString> cloudHelperMessage(const QString& statusMessage);
    // The server's host, or its whole address when it has no host.
    static QString serverText(const QUrl& server);

    WrappedTextLabel* loginPrompt() const { return loginPrompt_; }
    ProminentButton* loginButton() const { return login_; }
    DiagnosticRow* accountRow() const { return account_; }
    DiagnosticRow* organizationRow() const { return organization_; }
    DiagnosticRow* serverRow() const { return server_; }
    WrappedTextLabel* messageLine() const { return message_; }
    QPushButton* signOutButton() const { return signOut_; }
    WrappedTextLabel* signOutNote() const { return signOutNote_; }

private:
    void refresh();
    void startPairing();

    AppModel& model_;
    WrappedTextLabel* loginPrompt_ = nullptr;
    ProminentButton* login_ = nullptr;
    DiagnosticRow* account_ = nullptr;
    DiagnosticRow* organization_ = nullptr;
    DiagnosticRow* server_ = nullptr;
    WrappedTextLabel* message_ = nullptr;
    QPushButton* signOut_ = nullptr;
    WrappedTextLabel* signOutNote_ = nullptr;
};

} // namespace harlune
