#pragma once
// How one control state from the cloud (mode, next mode and blend, theme, manual dimmers) is
// read: what the model publishes from it and what the engine is handed. The model's side
// (ownership, merging, saving) lives with the show-updates channel. Pure rules; any thread.

#include "show/EngineHost.h"
#include "show/LightingModeSelection.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace harlune::LiveControlState {

// `fields` written over `into`, key by key; on equal keys the new value replaces the old.
void mergeInto(QJsonObject& into, const QJsonObject& fields);

// The state with the operator's selection written over "mode", "mode_to" and "mode_lerp", when
// the state carries the key "mode" at all (whatever its value); otherwise the state unchanged.
QJsonObject withLocalMode(QJsonObject state, const LightingModeSelection& local);

// The selection to publish when "mode" is a non-empty text: that mode, "mode_to" when it is a
// text, and "mode_lerp" limited to 0…1 (0 when it is no number or not finite).
std::optional<LightingModeSelection> publishedMode(const QJsonObject& state);
// "theme_name" when it is a non-empty text. Not compared with the known themes.
std::optional<QString> publishedThemeName(const QJsonObject& state);

// The engine's arguments: "mode", "mode_to" and "theme_name" when they are texts (empty ones
// too; the engine host leaves those out), "mode_lerp" when it is a number, as it came; the
// theme payloads unless there are none; the manual dimmer the state names.
EngineHost::ControlArguments engineControl(const QJsonObject& state,
                                           const QList<QJsonObject>& themePayloads);

} // namespace harlune::LiveControlState
