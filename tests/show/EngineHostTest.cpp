// The engine host's script loading, show loading, control calls, stepping and its handling of
// faulty scripts, driven through the test engine script.

#include "show/EngineHostFixture.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace harlune::test {
namespace {

using UniverseMap = UniverseBuffers;

// Every entry point has to be callable on a host that has no script yet: questions answer with
// nullopt or a default value and commands do nothing. The capture is created before the first
// call, so an error line printed by any of them fails the last check.
TEST_F(EngineHostTest, DoesNothingBeforeAScriptIsLoaded) {
    StdoutCapture output;
    EXPECT_FALSE(host.session().hasValue());
    EXPECT_FALSE(host.hasRealizedShow());
    EXPECT_EQ(host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true), std::nullopt);
    EXPECT_EQ(host.loadShow(QJsonObject{{QStringLiteral("fixtures"), QJsonArray()}}, {}),
              std::nullopt);
    host.applyControl({.themeName = QStringLiteral("Rave"), .manualDimmer = 0.5});
    host.setForcedDrop(true);
    // This call returns nothing, so only the checks below and the empty output show that it was
    // ignored.
    host.loadCachedShow(R"({"fixtures":[]})");
    EXPECT_EQ(host.interpretationPayload(), std::nullopt);
    EXPECT_EQ(host.updateClassical(std::vector<MicHop>{hopAt(-20)}), std::nullopt);
    EXPECT_EQ(host.latestFrameJSON(), std::nullopt);
    EXPECT_EQ(host.lightingPlot(), LightingPlot{});
    EXPECT_TRUE(output.lines().isEmpty());
}

// The host picks one tracker class at load time. BeatTracker wins when both exist, and a member
// set to undefined is treated like a deleted one, so the choice depends on the value and not on
// whether the key is there.
TEST_F(EngineHostTest, PrefersBeatTrackerAndFallsBackToClassical) {
    struct Case {
        const char* name;
        const char* extra;
        int beatTrackers;
        int classicalTrackers;
    };
    const Case cases[] = {
        {"both classes give a BeatTracker", "", 1, 0},
        {"no BeatTracker gives a ClassicalBeatTracker", "delete BridgeEngine.BeatTracker;", 0, 1},
        {"an undefined BeatTracker counts as absent", "BridgeEngine.BeatTracker = undefined;", 0,
         1},
    };
    // Each load starts a new script with an empty call record, which is why the constructor counts
    // can be exact for each case and do not add up over the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(QString::fromLatin1(c.extra));
        EXPECT_EQ(calls("BeatTracker.constructor").size(), c.beatTrackers);
        EXPECT_EQ(calls("ClassicalBeatTracker.constructor").size(), c.classicalTrackers);
        // Whichever class was chosen, a hop has to come out as a frame, so callers need not know
        // which tracker is running.
        EXPECT_NE(host.updateClassical(std::vector<MicHop>{hopAt(-20)}), std::nullopt);
    }
}

// With neither class the session still loads, but there is nothing to analyse a hop with. The
// audio time staying at 0.0 shows that the hop did not reach the drop diagnostics either.
TEST_F(EngineHostTest, WithoutAnyBeatTrackerNoHopIsAnalysed) {
    load(QStringLiteral(
        "delete BridgeEngine.BeatTracker; delete BridgeEngine.ClassicalBeatTracker;"));
    EXPECT_EQ(host.updateClassical(std::vector<MicHop>{hopAt(-20, 0.5)}), std::nullopt);
    EXPECT_EQ(host.dropDiagnostics().audioSeconds, 0.0);
}

// The drop detector is optional. Without it the diagnostics report "Not loaded", while hops still
// become frames and a loaded show can still be stepped with them.
TEST_F(EngineHostTest, WithoutDropSignalDetectorTheRestWorks) {
    load(QStringLiteral("delete BridgeEngine.DropSignalDetector;"));
    EXPECT_EQ(host.dropDiagnostics().status, QStringLiteral("Not loaded"));
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    const std::optional<QString> frame = host.updateClassical(std::vector<MicHop>{hopAt(-20)});
    ASSERT_TRUE(frame);
    EXPECT_TRUE(host.step(*frame, 1.0 / 60, true));
    EXPECT_EQ(calls("DropSignalDetector.constructor").size(), 0);
}

// The host needs the builder before it can give the session anything. If it is deleted or
// undefined, loadShow returns nullopt and sends neither the show nor the control state, so the
// session is not left with half an update.
TEST_F(EngineHostTest, LoadShowNeedsTheSubsetBuilder) {
    const char* scripts[] = {"delete BridgeEngine.buildShowSnapshotSubset;",
                             "BridgeEngine.buildShowSnapshotSubset = undefined;"};
    for (const char* extra : scripts) {
        SCOPED_TRACE(extra);
        load(QString::fromLatin1(extra));
        EXPECT_EQ(loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)}), std::nullopt);
        EXPECT_EQ(calls("session.loadShow").size(), 0);
        EXPECT_EQ(calls("session.applyControl").size(), 0);
    }

    // Without BridgeEngine there is no session either, and nothing is called.
    host.loadHarness(QStringLiteral("globalThis.Other = {};"));
    EXPECT_FALSE(host.session().hasValue());
    EXPECT_EQ(loadShowWith(QJsonArray{}), std::nullopt);
}

// A show goes through the script's subset builder, then to the session, and the same subset comes
// back to the caller as bytes. The three rows probe the separate options list: one complete row,
// one whose options are text, and one whose id is a number.
TEST_F(EngineHostTest, LoadShowBuildsLoadsAndReturnsTheSubset) {
    load();
    const QJsonArray rows{
        QJsonObject{{QStringLiteral("id"), QStringLiteral("a")},
                    {QStringLiteral("x"), 1},
                    {QStringLiteral("y"), 2},
                    {QStringLiteral("options"), QJsonObject{{QStringLiteral("width"), 4}}}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("b")},
                    {QStringLiteral("options"), QStringLiteral("not an object")}},
        QJsonObject{{QStringLiteral("id"), 7}},
    };
    const std::optional<QByteArray> subset = loadShowWith(rows);
    ASSERT_TRUE(subset);
    const QJsonObject stored = parseObject(*subset);
    EXPECT_EQ(stored.value(QStringLiteral("show_id")).toString(), QStringLiteral("s1"));
    // All three rows stay in the subset, even the one with the numeric id. That row is dropped
    // only from the options list checked further down.
    EXPECT_EQ(stored.value(QStringLiteral("fixtures")).toArray().size(), 3);
    // The returned bytes describe exactly what the session received, which is what lets them be
    // stored and loaded again later.
    EXPECT_EQ(lastArgument("session.loadShow").toObject(), stored);
    EXPECT_TRUE(host.hasRealizedShow());

    // Rows without a string id are left out; options that are not an object become {}.
    const QJsonArray expectedOptions{
        QJsonObject{{QStringLiteral("id"), QStringLiteral("a")},
                    {QStringLiteral("options"), QJsonObject{{QStringLiteral("width"), 4}}}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("b")},
                    {QStringLiteral("options"), QJsonObject()}},
    };
    EXPECT_EQ(lastArgument("session.applyFixtureOptions").toArray(), expectedOptions);
    // An empty control state sends no control payload.
    EXPECT_EQ(calls("session.applyControl").size(), 0);
}

// A row that is not an object, here the 5, cancels the options call for the whole show, unlike a
// row with an unusable id, which is left out alone. The show itself is still loaded.
TEST_F(EngineHostTest, LoadShowSkipsFixtureOptionsUnlessEveryRowIsAnObject) {
    load();
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0), 5});
    EXPECT_EQ(calls("session.loadShow").size(), 1);
    EXPECT_EQ(calls("session.applyFixtureOptions").size(), 0);
}

// The stored state uses other key names than the session: mode becomes modeId and mode_lerp
// becomes modeLerp. There is no manual_dimmer here, so the fixture dimmers supply manualDimmer,
// with a = 0.3 as the only and therefore largest value. The payload is compared as a whole, so an
// added themes key would fail the test.
TEST_F(EngineHostTest, LoadShowSendsTheControlStateWithoutThemes) {
    load();
    const QJsonObject controlState{
        {QStringLiteral("mode"), QStringLiteral("party")},
        {QStringLiteral("mode_to"), QStringLiteral("chill")},
        {QStringLiteral("mode_lerp"), 1.5},
        {QStringLiteral("theme_name"), QStringLiteral("Ice")},
        {QStringLiteral("manual_fixture_dimmers"), QJsonObject{{QStringLiteral("a"), 0.3}}},
    };
    loadShowWith(QJsonArray{}, controlState);
    EXPECT_EQ(lastArgument("session.applyControl").toObject(),
              (QJsonObject{{QStringLiteral("modeId"), QStringLiteral("party")},
                           {QStringLiteral("modeTo"), QStringLiteral("chill")},
                           {QStringLiteral("modeLerp"), 1.5},
                           {QStringLiteral("themeName"), QStringLiteral("Ice")},
                           {QStringLiteral("manualDimmer"), 0.3}}));
    EXPECT_TRUE(lastArgument("buildShowSnapshotSubset").isObject());
    // The builder receives the control state as its second argument, still under the stored key
    // names. The renaming applies only to what goes to applyControl.
    EXPECT_EQ(calls("buildShowSnapshotSubset").last().toArray().at(1).toObject(), controlState);
}

// The payload is built from the given arguments alone, and an empty mode id or theme name counts
// as not given. A mode id brings its two companions along: "party" by itself also sends modeTo as
// null and modeLerp as 0. The blend is passed on unchanged, so 1.5 stays 1.5, while the dimmer is
// limited to 0 to 1.
TEST_F(EngineHostTest, ApplyControlSendsOnlyWhatIsGiven) {
    struct Case {
        const char* name;
        EngineHost::ControlArguments arguments;
        // Nullopt means that applyControl must not be called at all, which is a different
        // expectation from a call with an empty object.
        std::optional<QJsonObject> payload;
    };
    // Comparisons with NaN are false, so an ordinary clamp to 0 and 1 would let it through. The
    // case below fixes the result at 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"an empty mode id sends only the theme name",
         {.modeId = QString(), .themeName = QStringLiteral("Rave")},
         QJsonObject{{QStringLiteral("themeName"), QStringLiteral("Rave")}}},
        {"a mode without next mode sends null and blend 0",
         {.modeId = QStringLiteral("party")},
         QJsonObject{{QStringLiteral("modeId"), QStringLiteral("party")},
                     {QStringLiteral("modeTo"), QJsonValue::Null},
                     {QStringLiteral("modeLerp"), 0}}},
        {"an empty next mode and a blend above 1 are passed as given",
         {.modeId = QStringLiteral("party"), .modeTo = QString(), .modeLerp = 1.5},
         QJsonObject{{QStringLiteral("modeId"), QStringLiteral("party")},
                     {QStringLiteral("modeTo"), QString()},
                     {QStringLiteral("modeLerp"), 1.5}}},
        {"an empty theme list is sent",
         {.themes = QList<QJsonObject>{}},
         QJsonObject{{QStringLiteral("themes"), QJsonArray()}}},
        {"a dimmer of 1.7 is sent as 1",
         {.manualDimmer = 1.7},
         QJsonObject{{QStringLiteral("manualDimmer"), 1}}},
        {"a dimmer of -0.2 is sent as 0",
         {.manualDimmer = -0.2},
         QJsonObject{{QStringLiteral("manualDimmer"), 0}}},
        {"a NaN dimmer is sent as 0",
         {.manualDimmer = nan},
         QJsonObject{{QStringLiteral("manualDimmer"), 0}}},
        {"nothing given makes no call", {}, std::nullopt},
        {"only empty texts make no call",
         {.modeId = QString(), .themeName = QString()},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        host.applyControl(c.arguments);
        const QJsonArray sent = calls("session.applyControl");
        // A case without a payload has to leave the loop here, because the comparison below
        // dereferences the optional.
        if (!c.payload) {
            EXPECT_TRUE(sent.isEmpty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.at(0).toArray().at(0).toObject(), *c.payload);
    }
}

TEST_F(EngineHostTest, ApplyControlPassesThemesAsObjects) {
    load();
    const QJsonObject theme{{QStringLiteral("name"), QStringLiteral("Ice")},
                            {QStringLiteral("palette"), QJsonArray{QJsonArray{0, 0.5, 1}}}};
    host.applyControl({.themeName = QStringLiteral("Ice"), .themes = QList<QJsonObject>{theme}});
    EXPECT_EQ(lastArgument("session.applyControl").toObject(),
              (QJsonObject{{QStringLiteral("themes"), QJsonArray{theme}},
                           {QStringLiteral("themeName"), QStringLiteral("Ice")}}));
}

// This is a static function of the control state alone, so no host or script is needed. A manual
// dimmer is taken first; otherwise the largest numeric fixture dimmer counts. With a = 0.2, b =
// 0.9 and c = "x", the text is passed over and 0.9 remains. The result is then limited to 0 to 1,
// so 1.7 gives 1 and -3 gives 0.
TEST(EngineHostManualDimmer, ReadsTheControlState) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<double> dimmer;
    };
    const Case cases[] = {
        {"the manual dimmer wins over fixture dimmers",
         R"({"manual_dimmer": 0.4, "manual_fixture_dimmers": {"a": 0.9}})", 0.4},
        {"the largest numeric fixture dimmer",
         R"({"manual_fixture_dimmers": {"a": 0.2, "b": 0.9, "c": "x"}})", 0.9},
        {"no fixture dimmers give nothing", R"({"manual_fixture_dimmers": {}})", std::nullopt},
        {"a null dimmer gives nothing", R"({"manual_dimmer": null})", std::nullopt},
        {"an empty state gives nothing", R"({})", std::nullopt},
        {"fixture dimmers that are not an object give nothing",
         R"({"manual_fixture_dimmers": [0.5]})", std::nullopt},
        {"a dimmer above 1 is clamped", R"({"manual_dimmer": 1.7})", 1.0},
        {"a fixture dimmer below 0 is clamped", R"({"manual_fixture_dimmers": {"a": -3}})", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EngineHost::manualDimmer(QJsonDocument::fromJson(c.json).object()), c.dimmer);
    }
}

// A show is realised when the director answers with something other than null or undefined. This
// is not a truth test: 0 is false in JavaScript and still counts as realised. A call that raises
// counts as not realised and prints one error line.
TEST_F(EngineHostTest, HasRealizedShowFollowsTheDirector) {
    struct Case {
        const char* name;
        const char* extra;
        bool realized;
        int printedLines;
    };
    const Case cases[] = {
        {"a show object is realised", "", true, 0},
        {"null is not realised", "BridgeEngine.testing.respond('director.getRealized', null);",
         false, 0},
        {"undefined is not realised",
         "BridgeEngine.testing.respond('director.getRealized', undefined);", false, 0},
        {"0 is a value and realised", "BridgeEngine.testing.respond('director.getRealized', 0);",
         true, 0},
        {"a missing director raises and is not realised",
         "BridgeEngine.RuntimeDirectorSession = class { constructor() {} };", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra line runs after the engine script, so it can replace an answer or the whole
        // session class before the show is loaded.
        host.loadHarness(testEngineScript() + QLatin1Char('\n') + QString::fromLatin1(c.extra));
        loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
        // The capture starts after loading so that only lines from the question itself are
        // counted. The class in the last case has no loadShow method either, and errors from
        // loading must not mix with the one line expected here.
        StdoutCapture output;
        EXPECT_EQ(host.hasRealizedShow(), c.realized);
        EXPECT_EQ(output.lines().size(), c.printedLines);
    }
}

// stepRealizedShow leaves out the question that step asks first. It is meant for a caller that has
// just received true from hasRealizedShow, which saves a call into the script on each tick.
TEST_F(EngineHostTest, ATickThatFoundTheShowRealisedAsksTheDirectorOnce) {
    EXPECT_EQ(host.stepRealizedShow(QString::fromLatin1(kSilentFrame), 1.0 / 60, false),
              std::nullopt); // no script: nothing to step
    load();
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    // Counts are taken relative to this number, so the test does not depend on how often the
    // director was asked while the show was loading.
    const qsizetype asked = calls("director.getRealized").size();

    // As the loop ticks: the question, the analysis, the step.
    ASSERT_TRUE(host.hasRealizedShow());
    const std::optional<QString> frame = host.updateClassical(std::vector<MicHop>{hopAt(-20)});
    ASSERT_TRUE(frame);
    EXPECT_NE(host.stepRealizedShow(*frame, 1.0 / 60, true), std::nullopt);
    // The one added question is the hasRealizedShow call above. Neither the analysis nor the step
    // asked again.
    EXPECT_EQ(calls("director.getRealized").size(), asked + 1);
    EXPECT_EQ(calls("session.step").size(), 1);

    // `step` on its own still asks first.
    EXPECT_NE(host.step(*frame, 1.0 / 60, false), std::nullopt);
    EXPECT_EQ(calls("director.getRealized").size(), asked + 2);
}

// A step before any show returns nullopt without reaching the session, so a caller can tell
// "nothing to render" from an empty universe map. Once a show is realised, the same call goes
// through.
TEST_F(EngineHostTest, StepWaitsForARealisedShow) {
    load();
    EXPECT_EQ(host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, false), std::nullopt);
    EXPECT_EQ(calls("session.step").size(), 0);
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    EXPECT_NE(host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, false), std::nullopt);
    ASSERT_EQ(calls("session.step").size(), 1);
    // The session gets the frame as a parsed object, not as the JSON text given to step, and the
    // time step in seconds as its second argument.
    const QJsonArray arguments = calls("session.step").at(0).toArray();
    EXPECT_EQ(arguments.at(0).toObject(), parseObject(kSilentFrame));
    EXPECT_DOUBLE_EQ(arguments.at(1).toDouble(), 1.0 / 60);
}

// This follows the whole path from a microphone hop through the analysed frame to the rendered
// channels. The two hops differ only in their level, -90 against -30, so a difference in the first
// channel has to come from the audio.
TEST_F(EngineHostTest, AudioDrivesTheRenderedChannels) {
    load();
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)},
                 QJsonObject{{QStringLiteral("mode"), QStringLiteral("party")}});
    const std::optional<QString> quiet = host.updateClassical(std::vector<MicHop>{hopAt(-90)});
    const std::optional<QString> loud = host.updateClassical(std::vector<MicHop>{hopAt(-30)});
    // Both frames are made before either is stepped. Each is a string of its own, so the later
    // analysis cannot alter the earlier frame.
    ASSERT_TRUE(quiet && loud);
    const std::optional<UniverseMap> dark = host.step(*quiet, 1.0 / 60, false);
    const std::optional<UniverseMap> lit = host.step(*loud, 1.0 / 60, false);
    ASSERT_TRUE(dark && lit);
    // The universe has to be confirmed first, because at() throws for a missing key and would end
    // the test without a readable message.
    ASSERT_EQ(dark->count(1), 1u);
    ASSERT_EQ(lit->count(1), 1u);
    EXPECT_EQ(dark->at(1).size(), 512u);
    EXPECT_EQ(dark->at(1)[0], 0);
    EXPECT_GT(lit->at(1)[0], 0);
}

// Universe buffers as "1:[255,0,7] 2:[1]" for readable comparisons.
std::string describe(const UniverseMap& buffers) {
    std::string text;
    // The entries follow the map's own ascending key order, which the expected texts rely on: keys
    // -3, 7 and 9223372036854775807 have to appear in that sequence.
    for (const auto& [universe, channels] : buffers) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(universe) + ":[";
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // to_string takes the 8-bit channel as an integer, so 7 is written as the digit 7.
            // Appending the channel itself would add a control character.
            text += (i > 0 ? "," : "") + std::to_string(channels[i]);
        }
        text += ']';
    }
    return text;
}

// Each case replaces the step's answer and compares the whole map as text. A key that is not a
// whole 64-bit number is skipped alone, but one member that is not an array discards all
// universes. Values are cut to integers and limited to a byte: 0.9 gives 0, 254.99 gives 254, -5
// gives 0 and 300 gives 255. NaN, text, true, null and a hole in the list give 0, so the channels
// after them keep their positions.
TEST_F(EngineHostTest, ParsesTheDmxMember) {
    struct Case {
        const char* name;
        const char* result; // the step result, as a script expression
        const char* buffers;
    };
    const Case cases[] = {
        {"numbers are truncated; signed keys count; other and empty keys are skipped",
         R"({dmx: {"1": [255, 0.9, 7], "+2": [1], "u": [1], "": [9]}})", "1:[255,0,7] 2:[1]"},
        {"one member that is not an array gives no universe at all", R"({dmx: {"1": [1], "2": 5}})",
         ""},
        {"out-of-range and non-numbers become 0 or 255",
         R"({dmx: {"1": [NaN, Infinity, -Infinity, -5, 300, "7", true, null, , 254.99]}})",
         "1:[0,255,0,0,255,0,0,0,0,254]"},
        {"negative and 64-bit keys; a sign alone, two signs, blanks and overflow are skipped",
         R"({dmx: {"-3": [1], "+": [2], "-": [3], "+-1": [4], " 5": [5], "1.0": [6],
                   "9223372036854775807": [7], "9223372036854775808": [8], "007": [9]}})",
         "-3:[1] 7:[9] 9223372036854775807:[7]"},
        {"a dmx member that is an array is not a dictionary", R"({dmx: [[1, 2]]})", ""},
        {"a result without dmx gives an empty map", R"({})", ""},
        {"an undefined result gives an empty map", R"(undefined)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parentheses around the inserted text make an object literal an expression. Without
        // them the arrow function would read its braces as a function body.
        load(QStringLiteral("BridgeEngine.testing.respond('session.step', () => (%1));")
                 .arg(QString::fromLatin1(c.result)));
        loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
        const std::optional<UniverseMap> buffers =
            host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, false);
        // Even an unusable result yields a map, possibly an empty one. Nullopt is kept for the
        // case where no step was made.
        ASSERT_TRUE(buffers);
        EXPECT_EQ(describe(*buffers), c.buffers);
    }
}

// A list is not padded or cut to 512 channels: 3 stays 3 and 600 stays 600. Only the upper bound
// applies, so 100000 entries are reduced to kMaxChannelsPerUniverse and a faulty script cannot
// make the buffer grow without limit.
TEST_F(EngineHostTest, KeepsTheLengthOfEachChannelList) {
    struct Case {
        int length;
        std::size_t kept;
    };
    const Case cases[] = {
        {3, 3}, {512, 512}, {600, 600}, {0, 0}, {100000, EngineHost::kMaxChannelsPerUniverse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        load(QStringLiteral("BridgeEngine.testing.respond('session.step', () => "
                            "({dmx: {'4': new Array(%1).fill(9)}}));")
                 .arg(c.length));
        loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
        const std::optional<UniverseMap> buffers =
            host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, false);
        ASSERT_TRUE(buffers);
        // The universe is present even when its list is empty, so a length of 0 still gives an
        // entry for key 4.
        ASSERT_EQ(buffers->count(4), 1u);
        EXPECT_EQ(buffers->at(4).size(), c.kept);
        // all_of is true for an empty range, so for length 0 the size check above is the one that
        // decides.
        EXPECT_TRUE(std::all_of(buffers->at(4).begin(), buffers->at(4).end(),
                                [](std::uint8_t v) { return v == 9; }));
    }
}

// The palette is read on a step whose last argument is true. Missing components become 0, so [0.5]
// gives {0.5, 0, 0}, and a null element is skipped without leaving a black entry. The object
// claiming 2147483647 elements holds one, and the read has to stop early instead of asking the
// script for each index.
TEST_F(EngineHostTest, ReadsTheColourSchemeOnRefreshTicks) {
    struct Case {
        const char* name;
        const char* palette;
        QList<ThemePaletteColor> scheme;
    };
    const Case cases[] = {
        {"short arrays are accepted and empty elements skipped",
         "[[1, 0, 0], [0.5], null]",
         {{1, 0, 0}, {0.5, 0, 0}}},
        {"values are neither clamped nor scaled", "[[255, -1, 1.5]]", {{255, -1, 1.5}}},
        {"undefined gives an empty scheme", "undefined", {}},
        {"a value without length gives an empty scheme", "{}", {}},
        {"an absurd length is bounded", "{length: 2147483647, 0: [1, 1, 1]}", {{1, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(QStringLiteral("BridgeEngine.testing.respond('session.step', () => "
                            "({color_palette: %1}));")
                 .arg(QString::fromLatin1(c.palette)));
        loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
        host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true);
        EXPECT_EQ(host.liveScheme(), c.scheme);
    }
}

// The script answers by the frame's level: a silent frame brings one lamp and one colour, a louder
// one an empty object. This separates "the refresh brought nothing", which clears the plot and
// scheme, from "no refresh", which keeps them.
TEST_F(EngineHostTest, RefreshTicksWithoutMembersEmptyThePlotAndScheme) {
    load(QStringLiteral(R"(
        BridgeEngine.testing.respond('session.step', (frame) => frame.all > 0
            ? {}
            : {fixtures: [{id: 'a', color: {r: 1, g: 0, b: 0}, dimmer: 255, strobe: 0}],
               color_palette: [[1, 0, 0]]});
    )"));
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    // This fills both values first; otherwise the emptiness checked at the end would prove
    // nothing.
    host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true);
    EXPECT_EQ(host.lightingPlot().lamps.size(), 1);
    EXPECT_EQ(host.liveScheme().size(), 1);

    // A step without refresh leaves both as they are.
    host.step(QStringLiteral(R"({"all": 1})"), 1.0 / 60, false);
    EXPECT_EQ(host.lightingPlot().lamps.size(), 1);
    EXPECT_EQ(host.liveScheme().size(), 1);

    // The frame is the same as in the step before, so the refresh flag alone makes the difference.
    host.step(QStringLiteral(R"({"all": 1})"), 1.0 / 60, true);
    EXPECT_EQ(host.lightingPlot(), LightingPlot{});
    EXPECT_TRUE(host.liveScheme().isEmpty());
}

// The session reports colours by fixture id, and the host adds the positions it took from the
// subset. A reported fixture without a cached position is not plotted. Here b is disabled, c has
// no y, and the numeric id 5 does not stand for the reported '5', so four reported fixtures leave
// one lamp.
TEST_F(EngineHostTest, CachesPositionsOnlyForUsableFixtureRows) {
    load(QStringLiteral(R"(
        BridgeEngine.testing.respond('session.step', () => ({fixtures: ['a', 'b', 'c', '5'].map(
            (id) => ({id: id, color: {r: 1, g: 1, b: 1}, dimmer: 255, strobe: 0}))}));
    )"));
    const QByteArray subset = R"({"fixtures": [
        {"id": "a", "x": 1, "y": 2},
        {"id": "b", "is_disabled": true, "x": 0, "y": 0},
        {"id": "c", "x": 1},
        {"id": 5, "x": 0, "y": 0}]})";
    host.loadCachedShow(subset);
    ASSERT_TRUE(host.hasRealizedShow());
    host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true);
    ASSERT_EQ(host.lightingPlot().lamps.size(), 1);
    // A single fixture has no spread to be measured against, so its position (1, 2) lands in the
    // middle of the plot at 0.5, 0.5.
    EXPECT_EQ(host.lightingPlot().lamps[0], (PlotLamp{0.5, 0.5, 1, 1, 1, 1, 0}));
}

// The bytes returned by loadShow have to be enough on their own to bring the show back through
// loadCachedShow.
TEST_F(EngineHostTest, CachedShowRoundTripsThroughTheSession) {
    load();
    const std::optional<QByteArray> subset = loadShowWith(
        QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0), fixtureRow(QStringLiteral("b"), 4, 0)});
    ASSERT_TRUE(subset);

    // A fresh script, as at the next start, loads the stored subset and plots both fixtures.
    load();
    host.loadCachedShow(*subset);
    // The comparison is made on parsed objects, so key order and spacing in the stored bytes do
    // not matter.
    EXPECT_EQ(lastArgument("session.loadShow").toObject(), parseObject(*subset));
    ASSERT_TRUE(host.hasRealizedShow());
    host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true);
    // Two lamps show that the positions were read from the stored bytes, since loadShow was not
    // called on this second script.
    EXPECT_EQ(host.lightingPlot().lamps.size(), 2);
}

// Stored bytes are parsed as JSON and not evaluated. Bytes that are not UTF-8 are stopped in the
// host, so the session is not called. Text that is UTF-8 but not JSON still leads to a call, with
// undefined, which the call record shows as null because JSON has no undefined.
TEST_F(EngineHostTest, CachedShowIsReadAsDataNeverAsCode) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int loads;
        QJsonValue loaded;
    };
    const Case cases[] = {
        {"bytes that are not UTF-8 load nothing", QByteArray("{\"fixtures\": [\xff]}"), 0, {}},
        {"code is not run; the session gets undefined",
         QByteArray("(BridgeEngine.testing.ran = true, {\"fixtures\": []})"), 1, QJsonValue::Null},
        {"a JSON null loads as null", QByteArray("null"), 1, QJsonValue::Null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        host.loadCachedShow(c.bytes);
        const QJsonArray loads = calls("session.loadShow");
        ASSERT_EQ(loads.size(), c.loads);
        if (c.loads > 0) {
            EXPECT_EQ(loads.at(0).toArray().at(0), c.loaded);
        }
        // If the second case were evaluated, it would set this member and also produce a usable
        // show object. Its absence is the evidence that nothing ran.
        EXPECT_TRUE(host.session().member("testing").member("ran").isUndefined());
        EXPECT_FALSE(host.hasRealizedShow());
    }
}

// The payload is nullopt in two situations: before a show is loaded, and when the session itself
// answers undefined although a show is present.
TEST_F(EngineHostTest, InterpretationPayload) {
    load();
    EXPECT_EQ(host.interpretationPayload(), std::nullopt);
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)},
                 QJsonObject{{QStringLiteral("mode"), QStringLiteral("party")}});
    const std::optional<QByteArray> payload = host.interpretationPayload();
    ASSERT_TRUE(payload);
    const QJsonObject object = parseObject(*payload);
    EXPECT_EQ(object.value(QStringLiteral("mode")).toString(), QStringLiteral("party"));
    EXPECT_TRUE(object.value(QStringLiteral("tree")).isObject());

    load(QStringLiteral("BridgeEngine.testing.respond('session.toInterpretationPayload', "
                        "() => undefined);"));
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    EXPECT_EQ(host.interpretationPayload(), std::nullopt);
}

// Both values have to arrive as real booleans and in order, since the false is what ends a forced
// drop. Other session methods can be reached by name through the handle that session() returns.
TEST_F(EngineHostTest, ForwardsForcedDropAndNamedSessionCalls) {
    load();
    host.setForcedDrop(true);
    host.setForcedDrop(false);
    host.session().callMethod("shiftColorScheme");
    const QJsonArray drops = calls("session.setForcedDrop");
    ASSERT_EQ(drops.size(), 2);
    EXPECT_EQ(drops.at(0).toArray(), QJsonArray{true});
    EXPECT_EQ(drops.at(1).toArray(), QJsonArray{false});
    EXPECT_EQ(calls("session.shiftColorScheme").size(), 1);
}

// performance is not part of the JavaScript language, so the host has to define it before the
// script runs. The session's constructor reads it during loading, which would raise if the object
// were added later.
TEST_F(EngineHostTest, DefinesPerformanceNowAsWallClockMilliseconds) {
    host.loadHarness(QStringLiteral(R"(
        globalThis.BridgeEngine = {RuntimeDirectorSession: class {
            constructor() { this.now = performance.now(); this.hosted = typeof performance; }
        }};
    )"));
    const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    const double now = host.session().member("now").toNumber();
    // The script read the clock shortly before this test did, so the two differ slightly. Five
    // seconds leave room for a slow machine and still tell epoch time from a clock that starts at
    // zero.
    EXPECT_NEAR(now, before, 5000.0);
    EXPECT_EQ(host.session().member("hosted").toString(), QStringLiteral("object"));
}

// A syntax error is found before any statement runs, so the new script defines nothing. A working
// script and show are loaded first to show that the host does not go on using them after the
// failed load.
TEST_F(EngineHostTest, AScriptWithASyntaxErrorDefinesNothing) {
    load();
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    StdoutCapture output;
    host.loadHarness(QStringLiteral("globalThis.BridgeEngine = {RuntimeDirectorSession: class {"));
    const QStringList lines = output.lines();
    // The line is asserted before it is indexed. Only its beginning is compared, as the rest is
    // the JavaScript engine's own wording.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("JSC error: SyntaxError")))
        << lines[0].toStdString();
    EXPECT_FALSE(host.session().hasValue());
    EXPECT_FALSE(host.hasRealizedShow());
    EXPECT_EQ(host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true), std::nullopt);
    EXPECT_EQ(host.loadShow(QJsonObject{}, QJsonObject{}), std::nullopt);
    EXPECT_EQ(host.dropDiagnostics().status, QStringLiteral("Not loaded"));
}

// Unlike a syntax error, an exception strikes after the earlier statements have taken effect. The
// classes are therefore defined, and the host still creates its session from them.
TEST_F(EngineHostTest, AnExceptionWhileEvaluatingKeepsWhatWasDefined) {
    StdoutCapture output;
    host.loadHarness(testEngineScript() + QStringLiteral("\nthrow new Error('late');"));
    EXPECT_EQ(output.lines(), QStringList{QStringLiteral("JSC error: Error: late")});
    EXPECT_TRUE(host.session().hasValue());
}

// An exception in a step costs that tick only. The caller gets an empty map and not nullopt, the
// plot is empty, and the next step works as usual.
TEST_F(EngineHostTest, AnExceptionInStepPrintsOneLineAndTheTickGoesOn) {
    load(QStringLiteral(R"(
        BridgeEngine.testing.respond('session.step', (frame) => {
            if (frame.all > 0) { throw new TypeError('bad\nframe'); }
            return {dmx: {'1': [frame.all]}};
        });
    )"));
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    StdoutCapture output;
    const std::optional<UniverseMap> failed =
        host.step(QStringLiteral(R"({"all": 1})"), 1.0 / 60, true);
    // The message contains a line break, which is printed as a space so that one error remains one
    // line of output.
    EXPECT_EQ(output.lines(), QStringList{QStringLiteral("JSC error: TypeError: bad frame")});
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->empty());
    EXPECT_EQ(host.lightingPlot(), LightingPlot{});

    const std::optional<UniverseMap> next =
        host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, false);
    ASSERT_TRUE(next);
    // The silent frame's level is 0 and does not throw, so its value comes back as the single
    // channel.
    EXPECT_EQ(describe(*next), "1:[0]");
}

// A negative time step is this script's signal to loop forever. The host has to end the call
// itself, treat it like an exception, and leave the script usable for the next tick.
TEST_F(EngineHostTest, AStepStuckInALoopIsStoppedAfterOneSecond) {
    load(QStringLiteral(R"(
        BridgeEngine.testing.respond('session.step', (frame, dt) => {
            if (dt < 0) { for (;;) {} }
            return {dmx: {'1': [200]}};
        });
    )"));
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    StdoutCapture output;
    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<UniverseMap> stuck =
        host.step(QString::fromLatin1(kSilentFrame), -1, false);
    const qint64 ms = elapsed.elapsed();
    EXPECT_EQ(output.lines(),
              QStringList{QStringLiteral("JSC error: JavaScript execution terminated.")});
    // Only a lower bound is checked, a little under one second to allow for timer differences. An
    // upper bound would fail on a busy machine.
    EXPECT_GE(ms, 900);
    ASSERT_TRUE(stuck);
    EXPECT_TRUE(stuck->empty());

    const std::optional<UniverseMap> next =
        host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, false);
    ASSERT_TRUE(next);
    EXPECT_EQ(describe(*next), "1:[200]");
}

// The time limit also covers loading. A host of its own is made with a limit of 0.05 seconds to
// keep the test short, and the endless loop comes after the definitions, so these survive the
// stop.
TEST(EngineHostTimeLimit, AScriptStuckWhileLoadingKeepsWhatItDefined) {
    EngineHost host(0.05);
    StdoutCapture output;
    host.loadHarness(testEngineScript() + QStringLiteral("\nfor (;;) {}"));
    EXPECT_EQ(output.lines(),
              QStringList{QStringLiteral("JSC error: JavaScript execution terminated.")});
    ASSERT_TRUE(host.session().hasValue());
    // A frame shows that the host went on to create its tracker after the script had been stopped.
    EXPECT_NE(host.updateClassical(std::vector<MicHop>{hopAt(-20)}), std::nullopt);
}

// The first script is given a show, two seconds of audio and a plotted lamp so that there is state
// to lose. Loading the second must clear the host's copies as well, or old beats and lamps would
// be shown for a session that never produced them.
TEST_F(EngineHostTest, ASecondScriptStartsOver) {
    load();
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("a"), 0, 0)});
    host.updateClassical(std::vector<MicHop>{hopAt(-20, 2.0)});
    host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true);
    // These two assertions confirm that the state exists before the reload; without them the
    // checks below could pass trivially.
    ASSERT_TRUE(host.hasRealizedShow());
    ASSERT_EQ(host.lightingPlot().lamps.size(), 1);

    load();
    EXPECT_FALSE(host.hasRealizedShow());
    EXPECT_EQ(host.dropDiagnostics().audioSeconds, 0.0);
    EXPECT_EQ(host.lastBeat(), BeatReadout{});
    EXPECT_EQ(host.lastNormalizedBands(), MicBands{});
    EXPECT_EQ(host.lightingPlot(), LightingPlot{});
    EXPECT_EQ(host.latestFrameJSON(), std::nullopt);
    EXPECT_EQ(calls("session.loadShow").size(), 0);
}

} // namespace
} // namespace harlune::test
