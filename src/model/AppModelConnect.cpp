// Cloud auto-connect, connect and heartbeat: with a stored device token the bridge links itself to
// the cloud at start-up, retrying with a growing pause while the cloud cannot be reached (the
// lighting goes on from the offline cache meanwhile), and keeps the account information fresh.
//
// Every step that waited on the network checks first that its task was not cancelled: a
// cancelled connect changes nothing more, so sign-out and a new pairing never find their state
// undone by a connect that was already on its way.

#include "model/AppModel.h"

#include "cloud/BridgeAPIClient.h"
#include "model/CloudLinkRules.h"

#include <QPointer>

#include <algorithm>

namespace harlune {

namespace {

using ConnectFailure = AppModel::ConnectFailure;

bool refusesToken(const ConnectFailure& failure) {
    return failure.httpStatus == 401 || failure.httpStatus == 403;
}

ConnectFailure harnessFailure(const HarnessLoaderFailure& failure) {
    // The harness download's statuses are its own: a 401 from it is no verdict on the token.
    const auto* transport = std::get_if<TransportError>(&failure);
    return {description(failure), std::nullopt,
            transport != nullptr && transport->code == TransportError::Code::cancelled};
}

ConnectFailure parseFailure(const BootstrapViewDataFailure& failure) {
    return {description(failure), std::nullopt, false};
}

ConnectFailure stopped() {
    return {QStringLiteral("Operation canceled"), std::nullopt, true};
}

} // namespace

AppModel::ConnectFailure AppModel::ConnectFailure::from(const CloudError& error) {
    return {error.description(), error.httpStatus(), error.isCancelled()};
}

QCoro::Task<> AppModel::autoConnect() {
    if (autoConnectTask_) {
        autoConnectTask_->cancel();
    }
    const std::shared_ptr<ModelTask> task = ModelTask::start(
        scheduler(), [this](CancelToken cancel) { return runAutoConnect(std::move(cancel)); });
    autoConnectTask_ = task;
    // Nothing of the model is touched afterwards: it may be gone by then.
    co_await task->done();
}

QCoro::Task<> AppModel::runAutoConnect(CancelToken cancel) {
    const TaskGuard guard(this, cancel);
    if (guard.shouldStop()) {
        co_return;
    }
    if (!cache_.authToken(serverURL())) {
        setConnectionStatus(ConnectionStatus::disconnected);
        setStatusMessage(CloudLinkRules::offlineText(hasOfflineWorkspace_));
        co_return;
    }
    setConnectionStatus(ConnectionStatus::reconnecting);
    setStatusMessage(CloudLinkRules::updatingText(hasOfflineWorkspace_));

    int failedAttempts = 0;
    for (;;) {
        if (guard.shouldStop()) {
            co_return;
        }
        // Read again before each attempt: the token may have gone during the pause.
        const std::optional<QString> token = cache_.authToken(serverURL());
        if (!token) {
            setConnectionStatus(ConnectionStatus::disconnected);
            setStatusMessage(CloudLinkRules::offlineText(hasOfflineWorkspace_));
            co_return;
        }
        const std::optional<ConnectFailure> failure = co_await connect(*token, cancel);
        if (guard.shouldStop() || !failure || failure->cancelled) {
            co_return;
        }
        if (refusesToken(*failure)) {
            (void)cache_.clearAuthToken(serverURL());
            setConnectionStatus(ConnectionStatus::disconnected);
            setStatusMessage(CloudLinkRules::sessionExpiredText(hasOfflineWorkspace_));
            co_return;
        }
        ++failedAttempts;
        const int pause = CloudLinkRules::retryPauseSeconds(failedAttempts);
        setConnectionStatus(ConnectionStatus::reconnecting);
        setStatusMessage(
            CloudLinkRules::retryText(hasOfflineWorkspace_, pause, failure->description));
        if (co_await cancellableSleep(scheduler(), pause, cancel) == SleepResult::cancelled) {
            co_return;
        }
    }
}

QCoro::Task<std::optional<AppModel::ConnectFailure>> AppModel::connect(QString token,
                                                                       CancelToken cancel) {
    const TaskGuard guard(this, cancel);
    std::optional<ConnectFailure> failure = co_await fetchShowAndHarness(token, cancel);
    if (guard.shouldStop()) {
        co_return stopped();
    }
    if (failure) {
        co_return failure;
    }
    setConnectionStatus(ConnectionStatus::connected);
    setStatusMessage(QString());
    // The sequence opens the channel and starts the loop itself, unless a show switch stopped
    // it early.
    if (!showUpdatesTask_) {
        startShowUpdates(token);
    }
    if (!tickTimer_) {
        startEngineLoop();
    }
    co_await refreshSessionInfo(token, cancel);
    if (guard.shouldStop()) {
        co_return stopped();
    }
    startHeartbeat();
    co_return std::nullopt;
}

QCoro::Task<std::optional<AppModel::ConnectFailure>>
AppModel::fetchShowAndHarness(QString token, CancelToken cancel) {
    const TaskGuard guard(this, cancel);
    const CancelToken session = linkSession_;
    // A show switch during a wait makes what the wait brought stale: the switch applies its
    // own show, and the sequence ends as a success without the steps that would undo it.
    const std::int64_t generation = showSwitchGeneration_;
    const auto switched = [this, generation] { return showSwitchGeneration_ != generation; };

    const HarnessLoader::Outcome harness =
        co_await harness_.fetchAndCache(serverURL(), cache_, cancel);
    if (guard.shouldStop()) {
        co_return stopped();
    }
    if (!harness) {
        co_return harnessFailure(harness.error());
    }
    if (switched()) {
        co_return std::nullopt;
    }
    // A script that cannot be read keeps the engine on the one it runs.
    if (const std::optional<QString> script = cache_.loadHarnessJS()) {
        output_->loadHarness(*script);
    }
    // The new script starts without a show: until the bootstrap brings one, and whenever the
    // sequence ends without it, the engine lights the cached show, as it did at start-up. After
    // sign-out that was sign-out's to do, and the engine may be a newer link's by now.
    const auto endedEarly = [this, session](std::optional<ConnectFailure> outcome) {
        if (!session.isCancelled()) {
            relightFromOfflineCache();
        }
        return outcome;
    };

    const BridgeAPIClient client(serverURL(), apiSession_);
    const CloudResult<QByteArray> bootstrap = co_await client.fetchRuntimeBootstrap(token, cancel);
    if (guard.shouldStop()) {
        co_return endedEarly(stopped());
    }
    if (!bootstrap) {
        co_return endedEarly(ConnectFailure::from(bootstrap.error()));
    }
    if (switched()) {
        co_return endedEarly(std::nullopt);
    }
    if (auto applied = applyBootstrap(bootstrap.value()); !applied) {
        co_return endedEarly(parseFailure(applied.error()));
    }
    const auto revisions = BootstrapViewData::extractShowRevisions(bootstrap.value());
    if (!revisions) {
        co_return parseFailure(revisions.error());
    }
    prefetchShowPatches(*revisions, token);

    const CloudResult<void> published = co_await publishInterpretation(token, cancel);
    if (guard.shouldStop()) {
        co_return stopped();
    }
    if (!published) {
        co_return ConnectFailure::from(published.error());
    }
    if (switched()) {
        co_return std::nullopt;
    }
    startShowUpdates(token);

    // The configuration only brings themes: without it the bridge lights with the ones it has.
    const CloudResult<QByteArray> config = co_await client.fetchConfig(token, cancel);
    if (guard.shouldStop()) {
        co_return stopped();
    }
    if (config) {
        auto themes = BootstrapViewData::extractThemeOptions(config.value());
        if (themes && !themes->isEmpty()) {
            const bool selectedListed =
                std::any_of(themes->cbegin(), themes->cend(), [this](const ThemeOption& theme) {
                    return theme.name == selectedThemeName_;
                });
            const QString first = themes->first().name;
            setThemes(std::move(*themes));
            if (!selectedListed) {
                setSelectedThemeName(first);
            }
            pushThemesToEngine();
        }
    }

    if (!switched()) {
        persistWorkspaceUI();
        setHasOfflineWorkspace(cache_.hasOfflineRuntime());
        startEngineLoop();
    }
    co_return std::nullopt;
}

void AppModel::relightFromOfflineCache() {
    const std::optional<QByteArray> cached = cache_.loadShowSnapshot();
    if (!cached) {
        return;
    }
    std::optional<EngineHost::ControlArguments> mode;
    if (!selectedModeId_.isEmpty()) {
        mode = EngineHost::ControlArguments{
            .modeId = selectedModeId_, .modeTo = selectedModeTo_, .modeLerp = selectedModeLerp_};
    }
    std::optional<EngineHost::ControlArguments> themes;
    if (!themes_.isEmpty()) {
        themes = EngineHost::ControlArguments{.themes = themePayloads()};
        if (!selectedThemeName_.isEmpty()) {
            themes->themeName = selectedThemeName_;
        }
    }
    // Decided on the output loop, where the engine is: an engine that realised a show keeps it.
    output_->run([cached = *cached, mode = std::move(mode),
                  themes = std::move(themes)](EngineHosting& engine) {
        if (engine.hasRealizedShow()) {
            return;
        }
        engine.loadCachedShow(cached);
        for (const auto& control : {mode, themes}) {
            if (control && engine.hasSession()) {
                engine.applyControl(*control);
            }
        }
    });
}

QCoro::Task<> AppModel::refreshSessionInfo(QString token, CancelToken cancel) {
    const TaskGuard guard(this, cancel);
    const BridgeAPIClient client(serverURL(), apiSession_);
    CloudResult<BridgeSessionInfo> info = co_await client.fetchSessionInfo(token, cancel);
    if (guard.shouldStop() || !info) {
        co_return;
    }
    setSessionInfo(std::move(info).value());
}

void AppModel::startHeartbeat() {
    if (heartbeatTimer_) {
        return;
    }
    heartbeatTimer_ = scheduler().every(
        heartbeatIntervalSeconds_, heartbeatIntervalSeconds_, [model = QPointer<AppModel>(this)] {
            if (!model) {
                return;
            }
            // Firings do not wait for one another: a slow refresh may overlap the next.
            (void)ModelTask::start(
                model->scheduler(),
                [model = model.data(), heartbeat = model->linkSession_](CancelToken) {
                    return model->runHeartbeatRefresh(heartbeat);
                });
        });
}

QCoro::Task<> AppModel::runHeartbeatRefresh(CancelToken heartbeat) {
    const TaskGuard guard(this, heartbeat);
    if (guard.shouldStop()) {
        co_return;
    }
    const std::optional<QString> token = cache_.authToken(serverURL());
    if (!token) {
        co_return;
    }
    co_await refreshSessionInfo(*token, heartbeat);
}

} // namespace harlune
