// Show data and offline workspace: what arrives from the cloud (the runtime bootstrap, live show
// snapshots) becomes the published show state, and an offline copy of it is kept so that the
// next start can light the show without the cloud.

#include "model/AppModel.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "show/ShowPatchBuilder.h"

#include <algorithm>

namespace harlune {

namespace {

// `fields` written over `into`, key by key.
void mergeInto(QJsonObject& into, const QJsonObject& fields) {
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        into.insert(it.key(), it.value());
    }
}

} // namespace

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

    if (engine_.hasSession() && !selectedModeId_.isEmpty()) {
        engine_.applyControl(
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

    if (const std::optional<QByteArray> subset = engine_.loadShow(activeShow, lastControlState_)) {
        cache_.saveShowSnapshot(*subset);
    }
    // The subset just written, or the one an earlier run left, keeps the lights on when the
    // engine could not realise this one.
    if (!engine_.hasRealizedShow()) {
        if (const std::optional<QByteArray> cached = cache_.loadShowSnapshot()) {
            engine_.loadCachedShow(*cached);
        }
    }

    pushThemesToEngine();
    persistWorkspaceUI();
    setHasOfflineWorkspace(cache_.hasOfflineRuntime());
    return std::monostate{};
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

    if (const std::optional<QByteArray> subset = engine_.loadShow(snapshot, lastControlState_)) {
        cache_.saveShowSnapshot(*subset);
        pushThemesToEngine();
        publishInterpretationIfLinked();
    }

    persistWorkspaceUI();
    setHasOfflineWorkspace(cache_.hasOfflineRuntime());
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
    if (themes_.isEmpty() || !engine_.hasSession()) {
        return;
    }
    QList<QJsonObject> payloads;
    payloads.reserve(themes_.size());
    for (const ThemeOption& theme : themes_) {
        payloads.append(theme.enginePayload());
    }
    EngineHost::ControlArguments control{.themes = std::move(payloads)};
    if (!selectedThemeName_.isEmpty()) {
        control.themeName = selectedThemeName_;
    }
    engine_.applyControl(control);
}

} // namespace harlune
