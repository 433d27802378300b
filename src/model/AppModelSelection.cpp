// Lighting mode and colour theme selection: the operator's choices take effect locally at once
// and are then sent to the cloud's control state. Mode choices go through one push task that
// always sends the newest choice, so a drag on the mode slider costs one request in flight and
// one waiting choice at most.

#include "model/AppModel.h"

#include "cloud/BridgeAPIClient.h"
#include "model/LiveControlState.h"

#include <QPointer>

#include <algorithm>

namespace harlune {

namespace {

// How long the local choice keeps owning the mode after the choice and after its push ended:
// control state the cloud sent before it saw the choice must not undo it.
constexpr double kModeOwnershipSeconds = 0.6;
// The pause before the push task sends a choice made while its previous request was in flight.
constexpr double kModePushPauseSeconds = 0.04;

bool listsMode(const QList<LightingModeOption>& modes, const QString& id) {
    return std::any_of(modes.cbegin(), modes.cend(),
                       [&id](const LightingModeOption& mode) { return mode.id == id; });
}

} // namespace

QList<QJsonObject> AppModel::themePayloads() const {
    QList<QJsonObject> payloads;
    payloads.reserve(themes_.size());
    for (const ThemeOption& theme : themes_) {
        payloads.append(theme.enginePayload());
    }
    return payloads;
}

void AppModel::selectLightingBlend(LightingModeSelection selection) {
    if (selection == lightingModeSelection()) {
        return;
    }
    if (!listsMode(lightingModes_, selection.modeId) ||
        (selection.modeTo && !listsMode(lightingModes_, *selection.modeTo))) {
        return;
    }
    // The first choice remembers what it replaced, so a refusal has something to return to.
    if (!confirmedModeSelection_) {
        confirmedModeSelection_ = lightingModeSelection();
    }
    ++modeSelectionGeneration_;
    applyLocalModeSelection(selection);

    const std::optional<QString> token = cache_.authToken(serverURL());
    if (!token) {
        // Nobody to tell: the bridge's own choice is the confirmed one.
        confirmedModeSelection_ = std::move(selection);
        return;
    }
    pendingModeSelection_ = PendingModeSelection{std::move(selection), modeSelectionGeneration_};
    modeSelectionOwnedUntil_ = scheduler().clock().now() + kModeOwnershipSeconds;
    if (modeSelectionTask_) {
        return; // the running push takes the pending choice next
    }
    // The handle is stored before the task's first step runs (the start is deferred), so a push
    // that ends at once still clears its own handle.
    modeSelectionTask_ = ModelTask::start(scheduler(), [this, token = *token](CancelToken cancel) {
        return runModeSelectionPush(token, std::move(cancel));
    });
}

void AppModel::applyLocalModeSelection(const LightingModeSelection& selection) {
    setSelectedModeId(selection.modeId);
    setSelectedModeTo(selection.modeTo);
    setSelectedModeLerp(selection.amount);
    LiveControlState::mergeInto(lastControlState_, selection.controlFields());
    if (!selection.modeId.isEmpty()) {
        output_->applyControl(
            {.modeId = selection.modeId, .modeTo = selection.modeTo, .modeLerp = selection.amount});
    }
    persistWorkspaceUI();
}

QCoro::Task<> AppModel::runModeSelectionPush(QString token, CancelToken cancel) {
    const TaskGuard guard(this, cancel);
    while (pendingModeSelection_) {
        const PendingModeSelection sent = *std::exchange(pendingModeSelection_, std::nullopt);
        const BridgeAPIClient client(serverURL(), apiSession_);
        const CloudResult<void> pushed =
            co_await client.patchControlState(sent.selection.controlFields(), token, cancel);
        if (guard.shouldStop()) {
            co_return;
        }
        // Only the newest choice publishes, rolls back or speaks: an overtaken one is followed
        // by the newer choice anyway.
        const bool newest = sent.generation == modeSelectionGeneration_;
        if (pushed) {
            confirmedModeSelection_ = sent.selection;
            if (newest) {
                // A refresh of what the cloud shows; its failure changes nothing here.
                (void)co_await publishInterpretation(token, cancel);
                if (guard.shouldStop()) {
                    co_return;
                }
            }
        } else if (newest && confirmedModeSelection_) {
            applyLocalModeSelection(*confirmedModeSelection_);
            setStatusMessage(QStringLiteral("Couldn’t switch mode: ") +
                             pushed.error().description());
        }
        if (!pendingModeSelection_) {
            break;
        }
        if (co_await cancellableSleep(scheduler(), kModePushPauseSeconds, cancel) ==
                SleepResult::cancelled ||
            guard.shouldStop()) {
            co_return;
        }
    }
    // Ownership runs on past the push, not past each request: the running task owned the mode.
    modeSelectionTask_.reset();
    modeSelectionOwnedUntil_ = scheduler().clock().now() + kModeOwnershipSeconds;
}

void AppModel::cancelModeSelectionPush() {
    if (!modeSelectionTask_) {
        return;
    }
    // A cancelled push ends silently and leaves its handle: it is dropped here, with the choice
    // it would have sent next.
    modeSelectionTask_->cancel();
    modeSelectionTask_.reset();
    pendingModeSelection_.reset();
    modeSelectionOwnedUntil_ = scheduler().clock().now() + kModeOwnershipSeconds;
}

QCoro::Task<> AppModel::selectTheme(QString name) {
    if (name == selectedThemeName_) {
        co_return;
    }
    const bool listed =
        std::any_of(themes_.cbegin(), themes_.cend(),
                    [&name](const ThemeOption& theme) { return theme.name == name; });
    // Before the configuration arrived any name goes; the engine knows its own themes.
    if (!listed && !themes_.isEmpty()) {
        co_return;
    }
    const QString previous = selectedThemeName_;
    const std::int64_t generation = ++themeSelectionGeneration_;
    setSelectedThemeName(name);
    output_->applyControl({.themeName = name, .themes = themePayloads()});
    persistWorkspaceUI();

    const std::optional<QString> token = cache_.authToken(serverURL());
    if (!token) {
        co_return;
    }
    // Sign-out ends the request and clears `isUpdatingControl`; the chosen theme stays lit, and
    // whatever the cloud still answers is dropped.
    const CancelToken session = linkSession_;
    ++themeRequestsInFlight_;
    setIsUpdatingControl(true);
    const QPointer<AppModel> self(this);
    const BridgeAPIClient client(serverURL(), apiSession_);
    QJsonObject fields;
    fields.insert(QStringLiteral("theme_name"), name);
    const CloudResult<void> sent = co_await client.patchControlState(fields, *token, session);
    if (self.isNull() || session.isCancelled()) {
        co_return;
    }
    --themeRequestsInFlight_;
    // A refusal of an overtaken choice must not put its old theme over the newer one.
    if (!sent && generation == themeSelectionGeneration_) {
        setSelectedThemeName(previous);
        output_->applyControl({.themeName = previous, .themes = themePayloads()});
        persistWorkspaceUI();
        setStatusMessage(QStringLiteral("Couldn’t switch color scheme: ") +
                         sent.error().description());
    }
    if (themeRequestsInFlight_ == 0) {
        setIsUpdatingControl(false);
    }
}

} // namespace harlune
