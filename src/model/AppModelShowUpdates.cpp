// The show-updates channel and live control state: while linked, one websocket brings the cloud's
// live changes (bootstraps, control state, show snapshots, show-change notices, forced drops,
// shift requests). The channel reopens a second after it fails while the bridge is connected,
// and show-change notices are debounced into one reload of the active show.
//
// The channel's address carries the device token in its query, as the cloud expects it; neither
// the address nor the transport's error texts (which may repeat it) go anywhere.

#include "model/AppModel.h"

#include "cloud/BridgeAPIClient.h"
#include "core/JsonRead.h"
#include "model/LiveControlState.h"
#include "show/ShowUpdateMessage.h"

#include <QPointer>

namespace harlune {

namespace {

constexpr double kReconnectDelaySeconds = 1.0;
// Long enough to fold a burst of notices (an editor saving several changes) into one fetch.
constexpr double kShowReloadDelaySeconds = 0.12;

} // namespace

void AppModel::startShowUpdates(QString token) {
    stopShowUpdates();
    const CloudResult<QUrl> address =
        BridgeAPIClient(serverURL(), apiSession_).showUpdatesWebSocketURL(token);
    if (!address) {
        return; // the next connect tries again
    }
    showUpdatesTask_ = services_.webSockets->makeConnection();
    WebSocketConnection* connection = showUpdatesTask_.get();
    connection->open(address.value(), receiveShowUpdates(connection, token));
}

void AppModel::stopShowUpdates() {
    showUpdatesReconnectWorkItem_.reset();
    if (showUpdatesTask_) {
        // Closed before it is let go, so no handler of it runs any more.
        const std::unique_ptr<WebSocketConnection> closing = std::move(showUpdatesTask_);
        closing->close(WebSocketConnection::goingAway);
    }
}

WebSocketConnection::Handlers AppModel::receiveShowUpdates(const WebSocketConnection* connection,
                                                           const QString& token) {
    // The connection runs its handlers on the main thread, each on a turn of its own, and never
    // after it was closed or destroyed; the model owns the connection, so `this` is alive
    // whenever one runs. Only the current connection is acted on.
    const auto isCurrent = [this, connection] { return showUpdatesTask_.get() == connection; };
    WebSocketConnection::Handlers handlers;
    handlers.textMessage = [this, isCurrent](const QString& message) {
        if (isCurrent()) {
            handleShowUpdatesMessage(message.toUtf8());
        }
    };
    handlers.binaryMessage = [this, isCurrent](const QByteArray& message) {
        if (isCurrent()) {
            handleShowUpdatesMessage(message);
        }
    };
    handlers.failed = [this, isCurrent, token](const QString&) {
        if (isCurrent()) {
            scheduleShowUpdatesReconnect(token);
        }
    };
    return handlers;
}

void AppModel::scheduleShowUpdatesReconnect(QString token) {
    showUpdatesReconnectWorkItem_ =
        scheduler().after(kReconnectDelaySeconds, [this, token = std::move(token)] {
            // Reopened on a turn of its own: the reopen replaces the timer that is firing now.
            scheduler().post([self = QPointer<AppModel>(this), token] {
                if (!self.isNull() && self->connectionStatus_ == ConnectionStatus::connected) {
                    self->startShowUpdates(token);
                }
            });
        });
}

void AppModel::handleShowUpdatesMessage(const QByteArray& message) {
    std::optional<ShowUpdateMessage> decoded = ShowUpdateMessage::decode(message);
    if (!decoded) {
        return;
    }
    ShowUpdateMessage::Kind& kind = decoded->kind;
    if (const auto* bootstrap = std::get_if<ShowUpdateMessage::Bootstrap>(&kind)) {
        // A pushed bootstrap that cannot be read changes what it reached; the next one or the
        // next connect brings the rest.
        (void)applyBootstrap(bootstrap->data);
    } else if (auto* control = std::get_if<ShowUpdateMessage::ControlState>(&kind)) {
        applyLiveControlState(std::move(control->data));
    } else if (const auto* snapshot = std::get_if<ShowUpdateMessage::ShowSnapshot>(&kind)) {
        applyLiveShowSnapshot(snapshot->data);
    } else if (const auto* changed = std::get_if<ShowUpdateMessage::ShowChanged>(&kind)) {
        scheduleActiveShowReload(changed->revision);
    } else if (const auto* drop = std::get_if<ShowUpdateMessage::ForceDrop>(&kind)) {
        // The operator's own hold wins; its drop goes on.
        if (!isDropHeld_) {
            output_->setForcedDrop(drop->active);
        }
    } else if (std::holds_alternative<ShowUpdateMessage::ShiftLighting>(kind)) {
        output_->invokeSessionMethod("shiftLighting");
        // The screen's tree follows at the loop's next refresh tick.
        publishInterpretationIfLinked();
    } else if (std::holds_alternative<ShowUpdateMessage::ShiftColorScheme>(kind)) {
        output_->invokeSessionMethod("shiftColorScheme");
    }
}

void AppModel::applyLiveControlState(QJsonObject state) {
    // The cloud may not yet have seen the operator's latest choice: while it owns the mode, the
    // local selection stands in for whatever mode the message carries.
    const bool localChoiceOwnsMode = localModeChoiceOwnsMode();
    if (localChoiceOwnsMode) {
        state = LiveControlState::withLocalMode(std::move(state), lightingModeSelection());
    }
    LiveControlState::mergeInto(lastControlState_, state);

    if (const std::optional<LightingModeSelection> mode = LiveControlState::publishedMode(state)) {
        setSelectedModeId(mode->modeId);
        setSelectedModeTo(mode->modeTo);
        setSelectedModeLerp(mode->amount);
        if (!localChoiceOwnsMode) {
            confirmedModeSelection_ = lightingModeSelection();
        }
    }
    if (std::optional<QString> theme = LiveControlState::publishedThemeName(state)) {
        setSelectedThemeName(std::move(*theme));
    }
    output_->applyControl(LiveControlState::engineControl(state, themePayloads()));
    if (state.value(u"mode").isString()) {
        publishInterpretationIfLinked();
    }
    persistWorkspaceUI();
}

void AppModel::scheduleActiveShowReload(std::optional<std::int64_t> revision) {
    if (revision) {
        // Revisions count per show: after a switch, the new show's smaller numbers still count.
        const QString show = selectedShowId_.value_or(QString());
        const auto highest = pendingShowChangedRevision_.find(show);
        if (highest != pendingShowChangedRevision_.end() && *revision <= highest->second) {
            return;
        }
        pendingShowChangedRevision_[show] = *revision;
    }
    const std::int64_t generation = showSwitchGeneration_;
    // The reload belongs to the link whose channel asked for it: after sign-out it is not made,
    // and one on its way drops its answer.
    showChangedReloadWorkItem_ =
        scheduler().after(kShowReloadDelaySeconds, [this, generation, session = linkSession_] {
            (void)ModelTask::start(scheduler(), [this, generation, session](CancelToken) {
                return runActiveShowReload(generation, session);
            });
        });
}

QCoro::Task<> AppModel::runActiveShowReload(std::int64_t switchGeneration, CancelToken session) {
    const TaskGuard guard(this, session);
    if (guard.shouldStop() || switchGeneration != showSwitchGeneration_) {
        co_return;
    }
    const std::optional<QString> token = cache_.authToken(serverURL());
    if (!token) {
        co_return;
    }
    co_await reloadActiveShow(*token, switchGeneration, session);
}

QCoro::Task<> AppModel::reloadActiveShow(QString token, std::int64_t switchGeneration,
                                         CancelToken cancel) {
    if (switchGeneration != showSwitchGeneration_) {
        co_return;
    }
    const TaskGuard guard(this, cancel);
    const BridgeAPIClient client(serverURL(), apiSession_);
    const CloudResult<QByteArray> fetched =
        co_await client.fetchRuntimeActiveShow(token, std::move(cancel));
    // The switch that happened meanwhile applied its own show; this one is older.
    if (guard.shouldStop() || !fetched || switchGeneration != showSwitchGeneration_) {
        co_return;
    }
    const auto document = JsonRead::parseDocument(fetched.value());
    const QJsonObject* root = document ? std::get_if<QJsonObject>(&*document) : nullptr;
    if (root == nullptr) {
        co_return;
    }
    const std::optional<QJsonObject> activeShow = JsonRead::objectMember(*root, u"active_show");
    applyLiveShowSnapshot(activeShow ? *activeShow : *root);
}

} // namespace harlune
