// Show switching, patch prefetch and the show editor link: the operator moves the cloud's active
// show from the bridge, the fixture patch of every show is kept ready on disk for the patch
// screen, and the selected show opens in the cloud's editor.

#include "model/AppModel.h"

#include "cloud/BridgeAPIClient.h"
#include "cloud/BridgeServerConfig.h"
#include "model/PatchPrefetch.h"

#include <QPointer>

namespace harlune {

QCoro::Task<> AppModel::selectShow(QString id) {
    // Switching needs the cloud: an unlinked bridge keeps its show.
    const std::optional<QString> token = cache_.authToken(serverURL());
    if (!token || selectedShowId_ == id) {
        co_return;
    }

    // The switch belongs to the link it started in: sign-out ends it, also while it waits for
    // the mode push, and whatever the cloud still answers is dropped. Sign-out clears what the
    // switch showed as pending.
    const CancelToken session = linkSession_;
    const std::optional<QString> previousSelection = selectedShowId_;
    const QList<ShowOption> previousShows = shows_;
    const std::optional<ShowPatch> previousPatch = showPatch_;
    const std::int64_t generation = ++showSwitchGeneration_;

    // Shown at once; bootstraps and snapshots of other shows are ignored until the switch ends.
    pendingShowSwitchId_ = id;
    setSelectedShowId(id);
    setShows(ShowList::markingActive(id, shows_));
    setShowPatch(cache_.loadPatch(id));
    persistWorkspaceUI();
    setIsSwitchingShow(true);

    const QPointer<AppModel> self(this);
    // The push in flight carries a mode of the old show; once it has landed the new show's own
    // mode may take over.
    if (const std::shared_ptr<ModelTask> push = modeSelectionTask_) {
        co_await push->done();
        if (self.isNull() || session.isCancelled()) {
            co_return;
        }
    }
    modeSelectionOwnedUntil_ = -std::numeric_limits<double>::infinity();

    if (showSwitchGeneration_ == generation) {
        const BridgeAPIClient client(serverURL(), apiSession_);
        const CloudResult<QJsonObject> activated =
            co_await client.activateShow(id, *token, session);
        if (self.isNull() || session.isCancelled()) {
            co_return;
        }
        // A newer switch owns the selection now; this answer, good or bad, is stale.
        if (showSwitchGeneration_ == generation) {
            if (activated) {
                ++showSwitchGeneration_;
                applyLiveShowSnapshot(activated.value());
            } else {
                setSelectedShowId(previousSelection);
                setShows(previousShows);
                setShowPatch(previousPatch);
                persistWorkspaceUI();
                setStatusMessage(QStringLiteral("Couldn’t switch show: ") +
                                 activated.error().description());
            }
        }
    }

    setIsSwitchingShow(false);
    if (pendingShowSwitchId_ == id) {
        pendingShowSwitchId_.reset();
    }
}

void AppModel::prefetchShowPatches(const ShowRevisions& revisions, QString token) {
    if (patchPrefetchTask_) {
        patchPrefetchTask_->cancel();
        patchPrefetchTask_.reset();
    }
    QStringList ids = PatchPrefetch::showsToFetch(
        revisions, [this](const QString& showId) { return cache_.loadPatch(showId); });
    if (ids.isEmpty()) {
        return;
    }
    patchPrefetchTask_ =
        ModelTask::start(scheduler(), [this, server = serverURL(), ids = std::move(ids),
                                       token = std::move(token)](CancelToken cancel) {
            return runPatchPrefetch(server, ids, token, std::move(cancel));
        });
}

QCoro::Task<> AppModel::runPatchPrefetch(QUrl server, QStringList ids, QString token,
                                         CancelToken cancel) {
    const TaskGuard guard(this, cancel);
    const BridgeAPIClient client(std::move(server), apiSession_);
    // One request at a time, so a prefetch never holds up a show switch's activation.
    for (const QString& id : ids) {
        if (guard.shouldStop()) {
            co_return;
        }
        const CloudResult<QJsonObject> show = co_await client.fetchShow(id, token, cancel);
        if (guard.shouldStop()) {
            co_return;
        }
        // A show that does not download keeps its older patch, if any; the next connect tries
        // again.
        if (show) {
            recordShowPatch(show.value());
        }
    }
}

void AppModel::openEditShow() {
    if (!selectedShowId_) {
        return;
    }
    const std::optional<QUrl> editor =
        BridgeServerConfig::showEditorURL(serverURL(), *selectedShowId_);
    if (!editor || !isOpenableWebURL(*editor)) {
        return;
    }
    (void)services_.urlOpener->open(*editor);
}

} // namespace harlune
