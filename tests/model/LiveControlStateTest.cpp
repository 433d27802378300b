// Reading one control state from the cloud: the selection and theme the model publishes, what
// the engine is handed, and the operator's mode written over an incoming one.

#include "model/LiveControlState.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

namespace harlune {
namespace {

// Reads small JSON control states in two ways and compares the results. For publishing, a mode
// must be non-empty text and the blend is held within 0 to 1; for the engine, an empty mode and a
// blend of 1.7 pass as they came. The last test covers the step that puts the operator's own mode
// into an incoming state, which depends on whether that state has a mode key at all.
TEST(LiveControlState, ThePublishedModeNeedsATextModeAndHoldsTheBlendInsideZeroToOne) {
    struct Case {
        const char* name;
        QJsonObject state;
        std::optional<LightingModeSelection> published;
    };
    // QJsonValue() is a JSON null, so that key is present but reads like a missing one. Values of
    // the wrong type are not converted: the text "0.5" gives a blend of 0, not 0.5. Without a
    // usable mode the whole selection is absent, even if a blend came along.
    const Case cases[] = {
        {"mode, next mode and blend",
         {{"mode", "m1"}, {"mode_to", "m2"}, {"mode_lerp", 0.25}},
         LightingModeSelection{"m1", "m2", 0.25}},
        {"a blend above 1 is published as 1",
         {{"mode", "m1"}, {"mode_lerp", 1.7}},
         LightingModeSelection{"m1", std::nullopt, 1.0}},
        {"below 0 as 0",
         {{"mode", "m1"}, {"mode_lerp", -0.5}},
         LightingModeSelection{"m1", std::nullopt, 0.0}},
        {"a blend given as text is 0",
         {{"mode", "m1"}, {"mode_lerp", "0.5"}},
         LightingModeSelection{"m1", std::nullopt, 0.0}},
        {"no blend is 0", {{"mode", "m1"}}, LightingModeSelection{"m1", std::nullopt, 0.0}},
        {"a null next mode is none",
         {{"mode", "m1"}, {"mode_to", QJsonValue()}},
         LightingModeSelection{"m1", std::nullopt, 0.0}},
        {"a next mode that is no text is none",
         {{"mode", "m1"}, {"mode_to", 7}},
         LightingModeSelection{"m1", std::nullopt, 0.0}},
        {"an empty mode publishes nothing", {{"mode", ""}, {"mode_lerp", 0.3}}, std::nullopt},
        {"a mode that is no text publishes nothing", {{"mode", 3}}, std::nullopt},
        {"no mode: nothing, whatever the blend", {{"mode_lerp", 0.3}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LiveControlState::publishedMode(c.state), c.published) << c.name;
    }

    EXPECT_EQ(LiveControlState::publishedThemeName({{"theme_name", "Ice"}}), "Ice");
    EXPECT_EQ(LiveControlState::publishedThemeName({{"theme_name", ""}}), std::nullopt);
    EXPECT_EQ(LiveControlState::publishedThemeName({{"theme_name", 1}}), std::nullopt);
    EXPECT_EQ(LiveControlState::publishedThemeName({}), std::nullopt);
}

TEST(LiveControlState, TheEngineGetsTheValuesAsTheyCameWithTheThemesAndTheManualDimmer) {
    const QList<QJsonObject> themes{QJsonObject{{"name", "Ice"}}};
    const EngineHost::ControlArguments full =
        LiveControlState::engineControl({{"mode", "m1"},
                                         {"mode_to", "m2"},
                                         {"mode_lerp", 1.7},
                                         {"theme_name", "Ice"},
                                         {"manual_dimmer", 0.5}},
                                        themes);
    EXPECT_EQ(full.modeId, "m1");
    EXPECT_EQ(full.modeTo, "m2");
    EXPECT_EQ(full.modeLerp, 1.7) << "the engine's blend is not limited";
    EXPECT_EQ(full.themeName, "Ice");
    EXPECT_EQ(full.themes, themes);
    EXPECT_EQ(full.manualDimmer, 0.5);

    // An empty mode still goes (the engine host leaves it out); no themes known, none sent.
    const EngineHost::ControlArguments sparse = LiveControlState::engineControl(
        {{"mode", ""},
         {"mode_to", QJsonValue()},
         {"mode_lerp", "x"},
         {"manual_fixture_dimmers", QJsonObject{{"f1", 0.2}, {"f2", 0.9}}}},
        {});
    // Empty text and an absent value stay distinct here: the mode arrives as "", while the null
    // next mode below becomes nullopt.
    EXPECT_EQ(sparse.modeId, "");
    EXPECT_EQ(sparse.modeTo, std::nullopt);
    // Text in place of a number gives the engine no blend at all, whereas the published selection
    // would show 0.
    EXPECT_EQ(sparse.modeLerp, std::nullopt);
    EXPECT_EQ(sparse.themeName, std::nullopt);
    EXPECT_EQ(sparse.themes, std::nullopt);
    // The state has no manual_dimmer, so the value is drawn from the dimmers of the single
    // fixtures: 0.2 and 0.9 give 0.9, not their mean of 0.55.
    EXPECT_EQ(sparse.manualDimmer, 0.9);

    const EngineHost::ControlArguments none = LiveControlState::engineControl({}, {});
    // An optional tests true when it holds a value, whatever that value is, so even a blend or
    // dimmer of 0.0 would fail this check.
    EXPECT_FALSE(none.modeId || none.modeTo || none.modeLerp || none.themeName || none.themes ||
                 none.manualDimmer);
}

TEST(LiveControlState, TheLocalModeReplacesAnIncomingModeOnlyWhenTheStateCarriesOne) {
    // Has no next mode and no blend, so the merged state must carry an explicit null and 0.0. If
    // only "mode" were replaced, the incoming "next" and 0.5 would go on blending the operator's
    // mode into another.
    const LightingModeSelection local{"mine", std::nullopt, 0.0};
    EXPECT_EQ(
        LiveControlState::withLocalMode(
            {{"mode", "theirs"}, {"mode_to", "next"}, {"mode_lerp", 0.5}, {"theme_name", "Ice"}},
            local),
        (QJsonObject{{"mode", "mine"},
                     {"mode_to", QJsonValue()},
                     {"mode_lerp", 0.0},
                     {"theme_name", "Ice"}}));
    // The key's presence decides, not its value. The state holds nothing else, so the result is
    // exactly the local selection's own fields.
    EXPECT_EQ(LiveControlState::withLocalMode({{"mode", QJsonValue()}}, local),
              local.controlFields())
        << "a null mode is a mode key too";
    // Without a mode key the state comes back whole: its blend stays 0.3 and is not overwritten
    // with the local 0.0.
    const QJsonObject noMode{{"mode_lerp", 0.3}, {"theme_name", "Ice"}};
    EXPECT_EQ(LiveControlState::withLocalMode(noMode, local), noMode);
}

} // namespace
} // namespace harlune
