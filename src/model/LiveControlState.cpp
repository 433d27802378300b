/*
 * Reads one JSON control state in two ways: a strict reading for the model, which rejects an empty
 * mode or theme name, and a looser one for the engine, which passes values on as they came. The
 * operator's local choice can be laid over the state before either reading.
 */
#include "model/LiveControlState.h"

#include "core/JsonRead.h"
#include "show/BootstrapViewData.h"

namespace harlune::LiveControlState {

void mergeInto(QJsonObject& into, const QJsonObject& fields) {
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        into.insert(it.key(), it.value());
    }
}

QJsonObject withLocalMode(QJsonObject state, const LightingModeSelection& local) {
    // The parameter is a copy, so the caller's object keeps its own mode.
    if (state.contains(u"mode")) {
        mergeInto(state, local.controlFields());
    }
    return state;
}

std::optional<LightingModeSelection> publishedMode(const QJsonObject& state) {
    const std::optional<QString> mode = JsonRead::stringMember(state, u"mode");
    if (!mode || mode->isEmpty()) {
        return std::nullopt;
    }
    // Only the mode itself can reject the selection; a blend of 1.5 becomes 1 here, while
    // engineControl passes 1.5 on.
    return LightingModeSelection{*mode, JsonRead::stringMember(state, u"mode_to"),
                                 BootstrapViewData::unitAmount(state.value(u"mode_lerp"))};
}

std::optional<QString> publishedThemeName(const QJsonObject& state) {
    std::optional<QString> theme = JsonRead::stringMember(state, u"theme_name");
    if (!theme || theme->isEmpty()) {
        return std::nullopt;
    }
    return theme;
}

EngineHost::ControlArguments engineControl(const QJsonObject& state,
                                           const QList<QJsonObject>& themePayloads) {
    EngineHost::ControlArguments control;
    control.modeId = JsonRead::stringMember(state, u"mode");
    control.modeTo = JsonRead::stringMember(state, u"mode_to");
    control.modeLerp = JsonRead::numberMember(state, u"mode_lerp");
    control.themeName = JsonRead::stringMember(state, u"theme_name");
    // With no payloads the field keeps its default instead of being assigned an empty list.
    if (!themePayloads.isEmpty()) {
        control.themes = themePayloads;
    }
    control.manualDimmer = EngineHost::manualDimmer(state);
    return control;
}

} // namespace harlune::LiveControlState
