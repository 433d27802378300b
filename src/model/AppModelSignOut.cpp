// Sign-out, the disconnect notice and the update notice: the operator ends the cloud link (the
// lighting goes on from the offline cache when there is one), the cloud is told when the bridge
// signs out or quits, and a build older than the cloud's settled API version offers a download.

#include "model/AppModel.h"

#include "cloud/AppUpdateNotice.h"
#include "cloud/BridgeAPIClient.h"
#include "model/BuildIdentity.h"
#include "model/CloudLinkRules.h"

#include <QPointer>

namespace harlune {

void AppModel::reauthenticate() {
    // Sent while the token is still stored: the cloud learns which bridge leaves.
    notifyDisconnectSync(2.0);

    // The work that carries the token and has no handle here (a show switch, also one still
    // waiting for the mode push, a theme request, an interpretation publish or shift, a show
    // reload, a heartbeat refresh) holds the session: it stops now and drops whatever answer
    // still comes. First, because an aborted request may resume its work inside the cancel
    // calls below (a switch waiting for the mode push wakes when the push ends), and that work
    // must find itself signed out. A new link gets a new session.
    linkSession_.cancel();
    linkSession_ = CancelToken();

    if (autoConnectTask_) {
        autoConnectTask_->cancel();
        autoConnectTask_.reset();
    }
    if (pairingTask_) {
        pairingTask_->cancel();
        pairingTask_.reset();
    }
    // Nothing more goes out with the token being forgotten: no mode push, no patch download.
    cancelModeSelectionPush();
    if (patchPrefetchTask_) {
        patchPrefetchTask_->cancel();
        patchPrefetchTask_.reset();
    }
    stopShowUpdates();
    heartbeatTimer_.reset();
    // A switch, theme request or shift that sign-out ended no longer shows as busy; what they
    // chose locally stays.
    if (isSwitchingShow_) {
        setIsSwitchingShow(false);
    }
    pendingShowSwitchId_.reset();
    themeRequestsInFlight_ = 0;
    if (isUpdatingControl_) {
        setIsUpdatingControl(false);
    }
    if (isShiftingInterpretation_) {
        setIsShiftingInterpretation(false);
    }

    // Sign-out has no failure of its own: a keyring that cannot forget the token keeps it for
    // the next start only.
    (void)cache_.clearAuthToken(serverURL());
    setSessionInfo(std::nullopt);
    setConnectionStatus(ConnectionStatus::disconnected);

    if (hasOfflineWorkspace_) {
        setStatusMessage(CloudLinkRules::signedOutText());
        // A connect stopped after it replaced the engine's script left the engine without a
        // show; the lighting goes on from the cache now, not when its aborted request returns.
        relightFromOfflineCache();
        if (!tickTimer_) {
            startEngineLoop();
        }
        return;
    }
    stopEngineLoop();
    setStatusMessage(QString());
    setLightingModes({BootstrapViewData::blackoutOption()});
    setSelectedModeId(QStringLiteral("blackout"));
    setSelectedModeTo(std::nullopt);
    setSelectedModeLerp(0);
    setThemes({});
    setSelectedThemeName(QStringLiteral("Rave"));
}

void AppModel::notifyDisconnectSync(double timeoutSeconds) {
    const std::optional<QString> token = cache_.authToken(serverURL());
    if (!token) {
        return;
    }
    services_.disconnectNotifier->notifyDisconnect(serverURL(), *token, timeoutSeconds);
}

QCoro::Task<> AppModel::refreshAppUpdateNotice() {
    if (AppUpdateNotice::updateFeedIsConfigured()) {
        setAppUpdateDownloadURL(std::nullopt);
        co_return;
    }
    const QPointer<AppModel> self(this);
    const QUrl server = serverURL();
    const BridgeAPIClient client(server, apiSession_);
    const CloudResult<BridgeAPIVersionResponse> health = co_await client.fetchAPIVersion();
    if (self.isNull()) {
        co_return;
    }
    setAppUpdateDownloadURL(health
                                ? CloudLinkRules::updateDownloadURL(
                                      BuildIdentity::apiVersionIdentifier(), health.value(), server)
                                : std::nullopt);
}

} // namespace harlune
