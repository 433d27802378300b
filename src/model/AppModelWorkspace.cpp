// Show data and offline workspace: what arrives from the cloud (the runtime bootstrap, live show
// snapshots) becomes the published show state, and an offline copy of it is kept so that the
// next start can light the show without the cloud.

#include "model/AppModel.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "model/LiveControlState.h"
#include "show/ShowPatchBuilder.h"

#include <algorithm>

namespace harlune {

using LiveControlState::mergeInto;

void AppModel::restoreWorkspaceUIFromCache() {
    std::optional<OfflineWorkspaceUIState> restored = cache_.loadWorkspaceUI();
    if (!restored) {
        return;
    }
    OfflineWorkspaceUIState& state = *restored;

    setShows(std::move(state.shows));
    setSelectedShowId(state.selectedShowId);
    // A file without modes keeps the built-in list, so the mode tile is never empty.
    if (!state.lightingModes.isEmpty()) {
        setLightingModes(std::move(state.lightingModes));
    }
    setSelectedModeId(std::move(state.selectedModeId));
    setSelectedModeTo(std::move(state.selectedModeTo));
    setSelectedModeLerp(state.selectedModeLerp.value_or(0.0));
    confirmedModeSelection_ = lightingModeSelection();
    mergeInto(lastControlState_, lightingModeSelection().controlFields());

    if (!selectedModeId_.isEmpty()) {
        output_->applyControl(
            {.modeId = selectedModeId_, .modeTo = selectedModeTo_, .modeLerp = selectedModeLerp_});
    }

    setThemes(std::move(state.themes));
    setSelectedThemeName(std::move(state.selectedThemeName));

    setShowPatch(selectedShowId_ ? cache_.loadPatch(*selectedShowId_) : std::nullopt);
}

Expected<std::monostate, BootstrapViewDataFailure>
AppModel::applyBootstrap(const QByteArray& data) {
    auto showList = BootstrapViewData::extractShowList(data);
    if (!showList) {
        return unexpected(showList.error());
    }

    const auto active = std::find_if(showList->cbegin(), showList->cend(),
                                     [](const ShowOption& show) { return show.active; });
    // While a switch waits for the cloud, a bootstrap of any other show is stale: applying it
    // would flip the operator's choice back for a moment.
    if (pendingShowSwitchId_ &&
        (active == showList->cend() || active->id != *pendingShowSwitchId_)) {
        return std::monostate{};
    }

    std::optional<QString> selected;
    if (active != showList->cend()) {
        selected = active->id;
    } else if (!showList->isEmpty()) {
        selected = showList->first().id;
    }
    setShows(std::move(*showList));
    setSelectedShowId(std::move(selected));

    auto modes = BootstrapViewData::extractLightingModes(data);
    if (!modes) {
        return unexpected(modes.error());
    }
    setLightingModes(std::move(*modes));

    auto selections = BootstrapViewData::extractControlSelections(data);
    if (!selections) {
        return unexpected(selections.error());
    }
    const bool localChoiceOwnsMode = localModeChoiceOwnsMode();
    if (!localChoiceOwnsMode) {
        setSelectedModeId(selections->modeId);
        setSelectedModeTo(selections->modeTo);
        setSelectedModeLerp(selections->modeLerp);
        confirmedModeSelection_ = lightingModeSelection();
    }
    // Theme choices have no ownership window.
    setSelectedThemeName(selections->themeName);

    auto document = JsonRead::parseDocument(data);
    if (!document) {
        return unexpected(document.error());
    }
    QJsonObject activeShow;
    if (const QJsonObject* root = std::get_if<QJsonObject>(&*document)) {
        if (const std::optional<QJsonObject> controlState =
                JsonRead::asObject(root->value(u"control_state"))) {
            lastControlState_ = *controlState;
        }
        // The engine must light what the operator chose, not the older mode the cloud sent.
        if (localChoiceOwnsMode) {
            mergeInto(lastControlState_, lightingModeSelection().controlFields());
        }
        if (const std::optional<QJsonObject> show =
                JsonRead::asObject(root->value(u"active_show"))) {
            activeShow = *show;
            recordShowPatch(activeShow);
        }
    }

    // The engine loads the show on the output loop and answers with the subset, which the cache
    // keeps. When the engine could not realise this show, the subset it just gave, or the one an
    // earlier run left, keeps the lights on; the loop falls back at once, without a round trip.
    const auto applyReturned = std::make_shared<bool>(false);
    output_->ask<std::optional<QByteArray>>(
        [activeShow, controlState = lastControlState_,
         earlier = cache_.loadShowSnapshot()](EngineHosting& engine) {
            std::optional<QByteArray> subset = engine.loadShow(activeShow, controlState);
            if (!engine.hasRealizedShow()) {
                if (const std::optional<QByteArray>& fallback = subset ? subset : earlier) {
                    engine.loadCachedShow(*fallback);
                }
            }
            return subset;
        },
        [model = QPointer<AppModel>(this), applyReturned](std::optional<QByteArray> subset) {
            if (model) {
                model->cacheLoadedShow(subset, *applyReturned);
            }
        },
        std::nullopt);

    pushThemesToEngine();
    persistWorkspaceUI();
    setHasOfflineWorkspace(cache_.hasOfflineRuntime());
    *applyReturned = true;
    return std::monostate{};
}

void AppModel::cacheLoadedShow(const std::optional<QByteArray>& subset, bool applyReturned) {
    if (!subset) {
        return;
    }
    cache_.saveShowSnapshot(*subset);
    // An answer that came after the apply returned is the first to know whether the cache now
    // holds a runtime; within the apply, its own last step tells.
    if (applyReturned && hasOfflineWorkspace_ != cache_.hasOfflineRuntime()) {
        setHasOfflineWorkspace(cache_.hasOfflineRuntime());
    }
}

void AppModel::persistWorkspaceUI() {
    cache_.saveWorkspaceUI(OfflineWorkspaceUIState{
        .shows = shows_,
        .selectedShowId = selectedShowId_,
        .lightingModes = lightingModes_,
        .selectedModeId = selectedModeId_,
        .themes = themes_,
        .selectedThemeName = selectedThemeName_,
        .selectedModeTo = selectedModeTo_,
        .selectedModeLerp = selectedModeLerp_,
    });
}

void AppModel::applyLiveShowSnapshot(const QJsonObject& snapshot) {
    const std::optional<QJsonObject> summary = JsonRead::asObject(snapshot.value(u"summary"));
    if (const std::optional<QString> id =
            summary ? JsonRead::stringMember(*summary, u"id") : std::nullopt) {
        if (pendingShowSwitchId_ && *pendingShowSwitchId_ != *id) {
            return;
        }
        setSelectedShowId(*id);
        setShows(ShowList::markingActive(*id, shows_));
    }

    recordShowPatch(snapshot);

    // The modes are read the way a bootstrap carries them; a snapshot whose modes cannot be read
    // keeps the list the operator already has.
    if (const auto wrapped =
            JsonWrite::compact(QJsonObject{{QStringLiteral("active_show"), snapshot}})) {
        if (auto modes = BootstrapViewData::extractLightingModes(*wrapped)) {
            setLightingModes(std::move(*modes));
        }
    }

    // Only a show the engine turned into a subset is cached, and only then do the themes follow
    // it and the cloud hear the new interpretation; both wait for the engine's answer.
    const auto applyReturned = std::make_shared<bool>(false);
    output_->ask<std::optional<QByteArray>>(
        [snapshot, controlState = lastControlState_](EngineHosting& engine) {
            return engine.loadShow(snapshot, controlState);
        },
        [model = QPointer<AppModel>(this), applyReturned](std::optional<QByteArray> subset) {
            if (model && subset) {
                model->cacheLoadedShow(subset, *applyReturned);
                model->pushThemesToEngine();
                model->publishInterpretationIfLinked();
            }
        },
        std::nullopt);

    persistWorkspaceUI();
    setHasOfflineWorkspace(cache_.hasOfflineRuntime());
    *applyReturned = true;
}

void AppModel::recordShowPatch(const QJsonObject& fromShowSnapshot) {
    std::optional<ShowPatch> patch = ShowPatchBuilder::build(fromShowSnapshot);
    if (!patch) {
        return;
    }
    cache_.savePatch(*patch);
    if (selectedShowId_ == patch->showId) {
        setShowPatch(std::move(patch));
    }
}

void AppModel::pushThemesToEngine() {
    // Without a session the loop skips the call.
    if (themes_.isEmpty()) {
        return;
    }
    EngineHost::ControlArguments control{.themes = themePayloads()};
    if (!selectedThemeName_.isEmpty()) {
        control.themeName = selectedThemeName_;
    }
    output_->applyControl(control);
}

} // namespace harlune
