// Interpretation refresh, publishing and shift: how the engine currently reads the show, kept for
// the interpretation screen while it is visible and sent, unchanged, to the cloud.

#include "model/AppModel.h"

#include "cloud/BridgeAPIClient.h"

#include <QPointer>

namespace harlune {

void AppModel::setInterpretationScreenVisible(bool visible) {
    interpretationScreenVisible_ = visible;
    // The loop reads the payload on refresh ticks only while the screen wants it.
    output_->setInterpretationVisible(visible);
}

void AppModel::refreshInterpretationTree() {
    // A hidden screen needs no tree; it goes stale until the screen is shown again.
    if (!interpretationScreenVisible_) {
        return;
    }
    output_->ask<std::optional<QByteArray>>(
        [](EngineHosting& engine) { return engine.interpretationPayload(); },
        [model = QPointer<AppModel>(this)](std::optional<QByteArray> payload) {
            if (model && model->interpretationScreenVisible_) {
                model->showInterpretationPayload(payload);
            }
        },
        std::nullopt);
}

void AppModel::showInterpretationPayload(const std::optional<QByteArray>& payload) {
    std::optional<InterpretationTree> tree =
        payload ? InterpretationTree::decode(*payload) : std::nullopt;
    // Called on every refresh tick: an unchanged tree must not rebuild the screen.
    if (tree == interpretationTree_) {
        return;
    }
    setInterpretationTree(std::move(tree));
}

QCoro::Task<CloudResult<void>> AppModel::publishInterpretation(QString token, CancelToken cancel) {
    const Completion<std::optional<QByteArray>> answer;
    output_->ask<std::optional<QByteArray>>(
        [](EngineHosting& engine) { return engine.interpretationPayload(); },
        [answer](std::optional<QByteArray> payload) { answer.complete(std::move(payload)); },
        std::nullopt);
    const std::optional<QByteArray> payload = co_await answer;
    // No show, or a loop that shut down before it answered: nothing to send.
    if (!payload) {
        co_return CloudResult<void>{};
    }
    const BridgeAPIClient client(serverURL(), apiSession_);
    // Nothing of the model is touched after the request: the caller checks its own guard.
    co_return co_await client.publishInterpretationTree(*payload, token, std::move(cancel));
}

void AppModel::publishInterpretationIfLinked() {
    const std::optional<QString> token = cache_.authToken(serverURL());
    if (!token) {
        return;
    }
    // The handle is not kept: each publish sends the payload of the moment it starts, and the
    // cloud takes whichever arrives. Sign-out stops it through the session, also before it
    // starts.
    (void)ModelTask::start(scheduler(),
                           [this, token = *token, session = linkSession_](CancelToken) {
                               return publishInterpretationQuietly(token, session);
                           });
}

QCoro::Task<> AppModel::publishInterpretationQuietly(QString token, CancelToken session) {
    // A refresh of what the cloud shows; a failure changes nothing here.
    (void)co_await publishInterpretation(std::move(token), std::move(session));
}

QCoro::Task<> AppModel::shiftLightingInterpretation() {
    if (isShiftingInterpretation_) {
        co_return;
    }
    setIsShiftingInterpretation(true);
    output_->invokeSessionMethod("shiftLighting");
    refreshInterpretationTree();

    const std::optional<QString> token = cache_.authToken(serverURL());
    if (!token) {
        setIsShiftingInterpretation(false);
        co_return;
    }
    // Sign-out ends the publish and clears `isShiftingInterpretation`; the engine keeps its
    // shift, and whatever the cloud still answers is dropped.
    const CancelToken session = linkSession_;
    const QPointer<AppModel> self(this);
    const CloudResult<void> published = co_await publishInterpretation(*token, session);
    if (self.isNull() || session.isCancelled()) {
        co_return;
    }
    if (!published) {
        // The engine keeps its new interpretation; only the cloud's copy is behind.
        setStatusMessage(QStringLiteral("Couldn’t publish interpretation: ") +
                         published.error().description());
    }
    setIsShiftingInterpretation(false);
}

} // namespace harlune
