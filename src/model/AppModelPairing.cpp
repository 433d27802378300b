// Device pairing: a bridge without a device token links itself by a device-code flow. The cloud
// hands out a code and an approval page, the page opens in the operator's browser, and the bridge
// polls until the operator has approved it there; the token it then receives is stored for the
// server and used at once for the connect sequence.

#include "model/AppModel.h"

#include "cloud/BridgeAPIClient.h"
#include "model/CloudLinkRules.h"

namespace harlune {

namespace {

constexpr double kPairingTimeLimitSeconds = 600.0;
constexpr double kPollPauseSeconds = 2.0;

TransportError cancelledError() {
    return {TransportError::Code::cancelled, QStringLiteral("Operation canceled")};
}

} // namespace

QCoro::Task<> AppModel::startPairing() {
    if (autoConnectTask_) {
        autoConnectTask_->cancel();
        autoConnectTask_.reset();
    }
    if (pairingTask_) {
        pairingTask_->cancel();
    }
    const std::shared_ptr<ModelTask> task = ModelTask::start(
        scheduler(), [this](CancelToken cancel) { return runPairing(std::move(cancel)); });
    pairingTask_ = task;
    // Nothing of the model is touched afterwards: it may be gone by then.
    co_await task->done();
}

QCoro::Task<> AppModel::runPairing(CancelToken cancel) {
    const TaskGuard guard(this, cancel);
    if (guard.shouldStop()) {
        co_return;
    }
    setConnectionStatus(ConnectionStatus::pairing);
    setStatusMessage(CloudLinkRules::pairingStartedText(hasOfflineWorkspace_));

    const BridgeAPIClient client(serverURL(), apiSession_);
    const CloudResult<PairingStartResponse> started = co_await client.startPairing(cancel);
    if (guard.shouldStop()) {
        co_return;
    }
    if (!started) {
        failPairing(started.error().description(), started.error().isCancelled());
        co_return;
    }
    setStatusMessage(CloudLinkRules::approveInBrowserText());
    // The cloud names the page; only a web address with a host goes to the browser. Whatever
    // else it sent, the operator may still approve the code another way, so polling goes on.
    const QUrl approvalPage(started.value().browserUrl, QUrl::StrictMode);
    if (isOpenableWebURL(approvalPage)) {
        (void)services_.urlOpener->open(approvalPage);
    }

    const CloudResult<QString> token = co_await pollForDeviceToken(
        client, started.value().code, kPairingTimeLimitSeconds, cancel);
    if (guard.shouldStop()) {
        co_return;
    }
    if (!token) {
        failPairing(token.error().description(), token.error().isCancelled());
        co_return;
    }
    // Kept when the connect below fails: the next start links with it.
    const std::optional<CredentialStoreError> unsaved =
        cache_.saveAuthToken(token.value(), serverURL());
    setStatusMessage(CloudLinkRules::pairedText());

    const std::optional<ConnectFailure> failure =
        co_await fetchShowAndHarness(token.value(), cancel);
    if (guard.shouldStop()) {
        co_return;
    }
    if (failure) {
        failPairing(failure->description, failure->cancelled);
        co_return;
    }
    setConnectionStatus(ConnectionStatus::connected);
    // A token the keyring refused lasts only until the bridge quits: the operator must know.
    setStatusMessage(unsaved ? CredentialStoreError::description() : QString());
    co_await refreshSessionInfo(token.value(), cancel);
    if (guard.shouldStop()) {
        co_return;
    }
    startHeartbeat();
}

QCoro::Task<CloudResult<QString>> AppModel::pollForDeviceToken(BridgeAPIClient client,
                                                               QString code, double ttlSeconds,
                                                               CancelToken cancel) {
    // The monotonic clock: a wall clock set back must not stretch the wait.
    const double deadline = scheduler().clock().now() + ttlSeconds;
    for (;;) {
        if (scheduler().clock().now() >= deadline) {
            co_return BridgeAPIError::pairingExpired();
        }
        CloudResult<PairingStatusResponse> polled =
            co_await client.pollPairingStatus(code, cancel);
        if (cancel.isCancelled()) {
            co_return cancelledError();
        }
        if (!polled) {
            co_return polled.error();
        }
        const PairingStatusResponse& status = polled.value();
        if (status.status == u"complete") {
            if (!status.deviceToken || status.deviceToken->isEmpty()) {
                co_return BridgeAPIError::missingDeviceToken();
            }
            co_return *status.deviceToken;
        }
        if (status.status == u"expired") {
            co_return BridgeAPIError::pairingExpired();
        }
        if (status.status == u"unknown") {
            co_return BridgeAPIError::pairingUnknown();
        }
        if (co_await cancellableSleep(scheduler(), kPollPauseSeconds, cancel) ==
            SleepResult::cancelled) {
            co_return cancelledError();
        }
    }
}

void AppModel::failPairing(const QString& errorText, bool cancellation) {
    setConnectionStatus(ConnectionStatus::disconnected);
    setStatusMessage(
        CloudLinkRules::pairingFailedText(hasOfflineWorkspace_, errorText, cancellation));
}

} // namespace harlune
