// Show data and the offline workspace: bootstraps and live show snapshots turned into the
// published show state (with the pending-switch rule and the local mode choice's ownership),
// the files kept for the next start, and the workspace restored by a new model over the same
// folder, damaged files included.

#include "model/AppModel.h"
#include "show/ShowPatchBuilder.h"
#include "support/TestEngineScript.h"
#include "support/TestModelHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <variant>

namespace harlune {
namespace {

using test::TestModelHarness;
using test::TestModelStorage;
using Field = AppModel::Field;

// --- Cloud documents

QJsonObject modeRow(const QString& id, const QString& label, int orderIndex) {
    // One argument fills both id and key, as mode() does for the expected option. The show_id
    // matches no show used here, yet the tests expect these rows among the modes of whichever show
    // carries them.
    return {
        {"id", id}, {"key", id}, {"label", label}, {"order_index", orderIndex}, {"show_id", "any"}};
}

// A show snapshot with one fixture and the given modes.
QJsonObject showSnapshot(const QString& id, const QJsonArray& modes = {}) {
    // The fixture id is derived from the show id: show "a" holds "fx-a", the id that the real
    // engine test finds again in its interpretation tree.
    return {{"summary", QJsonObject{{"id", id}, {"name", "Show " + id}, {"revision", 3}}},
            {"fixtures", QJsonArray{QJsonObject{{"id", "fx-" + id},
                                                {"name", "Spot"},
                                                {"fixture_type", "spot"},
                                                {"universe", 1},
                                                {"address", 1}}}},
            {"lighting_modes", modes}};
}

// An active row and an archived row are separate flags, so a row can be both; the selection test
// uses that to check that archiving wins.
QJsonObject showRow(const QString& id, bool active, bool archived = false) {
    return {{"id", id}, {"name", "Show " + id}, {"active", active}, {"archived", archived}};
}

// The blend is fixed at 0.4 towards "m2", so controlState("m1", ...) has to come back from the
// model as the selection {"m1", "m2", 0.4}.
QJsonObject controlState(const QString& mode, const QString& theme) {
    return {{"mode", mode}, {"mode_to", "m2"}, {"mode_lerp", 0.4}, {"theme_name", theme}};
}

// applyBootstrap() takes raw bytes, so the tests go through the same parsing step as a document
// from the cloud.
QByteArray document(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Show "a" active beside "b" and an archived "z", with two modes and a control state.
QJsonObject gala() {
    // The modes are listed against their order_index, "m2" before "m1", so an expected list of
    // "m1", "m2" shows that the model sorts them rather than keeping the document's order.
    return {
        {"shows", QJsonArray{showRow("a", true), showRow("b", false), showRow("z", false, true)}},
        {"active_show", showSnapshot("a", {modeRow("m2", "Sweep", 2), modeRow("m1", "Pulse", 1)})},
        {"control_state", controlState("m1", "Ice")}};
}

// Expected counterpart of showRow() for a row that is not archived; both build the same "Show
// <id>" name, so the two must be changed together.
ShowOption show(const QString& id, bool active) {
    return {id, "Show " + id, active, false};
}

// The cloud row from modeRow() has no category and no shared flag; "show" and false are the values
// the model is expected to fill in for such a row.
LightingModeOption mode(const QString& id, const QString& label, int orderIndex) {
    return {.id = id,
            .key = id,
            .label = label,
            .category = "show",
            .orderIndex = orderIndex,
            .shared = false};
}

// The same three colours appear directly and again as the single entry of the list that follows.
// Tests compare enginePayload() of this option with what the engine received, so no payload is
// spelled out by hand.
ThemeOption theme(const QString& name) {
    const QList<ThemePaletteColor> rgb{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return {name, rgb, {rgb}, false, false};
}

// Runs the model against a scripted engine and a real folder on disk. Tests check three sides of
// an action: the model's published state, the calls recorded by the engine, and the bytes of the
// files. GoogleTest builds a new fixture object for each test, so none of this carries over
// between tests.
class AppModelWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine script is on disk, so a written snapshot completes the offline runtime.
        harness.cache().saveHarnessJS("engine();", "{}");
        // By default a load succeeds: it returns a subset to store and the show counts as
        // realised. Tests of failing loads override these two values before they apply anything.
        engine().loadShowResult = QByteArray(R"({"subset":"a"})");
        engine().realized = true;
    }

    test::ScriptedEngineHost& engine() { return harness.engine(); }
    AppModel& model() { return harness.model(); }
    // The name is relative to the workspace folder and may contain a subfolder, as in
    // "show_patches/a.json".
    QString file(const QString& name) const {
        return QDir(harness.sharedStorage()->folder.path()).filePath("VantrelBridge/" + name);
    }
    QByteArray read(const QString& name) const {
        QFile f(file(name));
        // The marker keeps a file that cannot be opened apart from an empty one. Two reads of an
        // absent file still compare equal, so a before-and-after check needs a file that exists at
        // the start.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Creates the parent folder first, because opening a file for writing does not. Truncating
    // matters when the new bytes are shorter than the old ones, or a tail of the old content would
    // remain. A failed ASSERT leaves only this helper; the calling test records the failure and
    // runs on.
    void write(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(file(name)).absolutePath());
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    bool exists(const QString& name) const { return QFileInfo::exists(file(name)); }

    // Requires the bootstrap to be accepted, which is not the same as being used: one ignored
    // during a pending switch also returns success. Malformed input has to call applyBootstrap()
    // directly.
    void apply(const QJsonObject& bootstrap) {
        const auto applied = model().applyBootstrap(document(bootstrap));
        ASSERT_TRUE(applied) << description(applied.error()).toStdString();
    }

    TestModelHarness harness;
};

// The themes are set beforehand because gala() carries none; the bootstrap only names the selected
// one, and the engine is then given the model's own list.
TEST_F(AppModelWorkspace, ABootstrapBecomesTheShowStateAndTheOfflineCopy) {
    model().setThemes({theme("Ice"), theme("Ember")});
    apply(gala());

    EXPECT_EQ(model().shows(), (QList<ShowOption>{show("a", true), show("b", false)}));
    EXPECT_EQ(model().selectedShowId(), "a");
    // The built-in blackout option comes first, then the show's modes by order_index: "m2" (2) and
    // "m1" (1) arrive in that order and end up as "m1", "m2".
    EXPECT_EQ(model().lightingModes(),
              (QList<LightingModeOption>{BootstrapViewData::blackoutOption(),
                                         mode("m1", "Pulse", 1), mode("m2", "Sweep", 2)}));
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m1", "m2", 0.4}));
    // Nothing local holds the mode here, so the cloud's selection is taken over and counts as
    // confirmed in the same step.
    EXPECT_EQ(model().confirmedModeSelection(), model().lightingModeSelection());
    EXPECT_EQ(model().selectedThemeName(), "Ice");
    EXPECT_EQ(model().lastControlState(), controlState("m1", "Ice"));
    ASSERT_TRUE(model().showPatch().has_value());
    EXPECT_EQ(model().showPatch(), ShowPatchBuilder::build(gala().value("active_show").toObject()));
    // The patch is written to the cache as well as published, which is what lets a later start
    // show it without the cloud.
    EXPECT_EQ(harness.cache().loadPatch("a"), model().showPatch());

    // The engine loads the active show with the control state, then gets the themes.
    ASSERT_EQ(engine().loadedShows.size(), 1u);
    EXPECT_EQ(engine().loadedShows[0].first, gala().value("active_show").toObject());
    EXPECT_EQ(engine().loadedShows[0].second, controlState("m1", "Ice"));
    // The order matters to this check: the show is loaded before the themes are applied to it.
    EXPECT_EQ(engine().calls, (QStringList{"loadShow", "applyControl"}));
    ASSERT_EQ(engine().controls.size(), 1u);
    EXPECT_EQ(engine().controls[0].themes,
              (QList<QJsonObject>{theme("Ice").enginePayload(), theme("Ember").enginePayload()}));
    EXPECT_EQ(engine().controls[0].themeName, "Ice");
    // The mode already reached the engine in the control state passed with the show, so the theme
    // push leaves it unset.
    EXPECT_FALSE(engine().controls[0].modeId.has_value());

    // The file holds the subset returned by the engine, not the snapshot that came from the cloud.
    EXPECT_EQ(read("show_snapshot.json"), R"({"subset":"a"})");
    const std::optional<OfflineWorkspaceUIState> stored = harness.cache().loadWorkspaceUI();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->shows, model().shows());
    EXPECT_EQ(stored->selectedModeLerp, 0.4);
    // This needs both the script saved in SetUp() and the show snapshot that the bootstrap has
    // just caused to be written.
    EXPECT_TRUE(model().hasOfflineWorkspace());
}

// Archived shows are dropped before the choice is made. With "a" active but archived and "b"
// inactive, only "b" is left, so it is selected as the first show although it is not active.
TEST_F(AppModelWorkspace, TheSelectedShowIsTheActiveOneElseTheFirst) {
    struct Case {
        const char* name;
        QJsonArray shows;
        std::optional<QString> selected;
    };
    const Case cases[] = {
        {"the active show", {showRow("a", false), showRow("b", true)}, "b"},
        {"the first active show",
         {showRow("a", false), showRow("b", true), showRow("c", true)},
         "b"},
        {"no active show: the first", {showRow("a", false), showRow("b", false)}, "a"},
        {"an archived active show does not count",
         {showRow("a", true, true), showRow("b", false)},
         "b"},
        {"an empty list clears the selection", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts each case from an id that no case expects, so a selection the bootstrap failed to
        // replace would be noticed, also in the case that must clear it.
        model().setSelectedShowId("previous");
        apply({{"shows", c.shows}});
        EXPECT_EQ(model().selectedShowId(), c.selected) << c.name;
    }
}

// A pending switch acts as a filter on incoming data: until something arrives for the show being
// switched to, late data of the old show must not pull the model, the engine or the files back.
TEST_F(AppModelWorkspace, WhileASwitchIsPendingOnlyDataOfThatShowIsApplied) {
    apply(gala());
    const QByteArray workspaceBefore = read("workspace_ui.json");
    const QByteArray snapshotBefore = read("show_snapshot.json");
    model().setPendingShowSwitchIdForTesting("b");
    // The first bootstrap has already filled these records. Clearing them makes the emptiness
    // checks below speak for the ignored data alone.
    engine().calls.clear();
    harness.clearAnnouncements();

    struct Ignored {
        const char* name;
        QJsonObject bootstrap;
    };
    // None of these has "b" as its active show. The second one does list "b", but as inactive, and
    // being listed is not enough.
    const Ignored ignored[] = {
        {"another show is active", gala()},
        {"no show is active", {{"shows", QJsonArray{showRow("a", false), showRow("b", false)}}}},
        {"no show at all", QJsonObject{}},
    };
    for (const Ignored& c : ignored) {
        apply(c.bootstrap);
        EXPECT_TRUE(harness.announcements().empty()) << c.name;
        EXPECT_TRUE(engine().calls.isEmpty()) << c.name;
    }
    model().applyLiveShowSnapshot(showSnapshot("a"));
    EXPECT_TRUE(harness.announcements().empty()) << "a snapshot of another show";
    EXPECT_TRUE(engine().calls.isEmpty());
    EXPECT_EQ(read("workspace_ui.json"), workspaceBefore) << "nothing is written";
    EXPECT_EQ(read("show_snapshot.json"), snapshotBefore);
    EXPECT_FALSE(exists("show_patches/b.json"));

    // The show being switched to is taken, as a bootstrap and as a snapshot.
    QJsonObject toB = gala();
    // The show list and the snapshot are switched to "b" together, so both parts of the document
    // agree on the active show.
    toB["shows"] = QJsonArray{showRow("a", false), showRow("b", true)};
    toB["active_show"] = showSnapshot("b");
    apply(toB);
    EXPECT_EQ(model().selectedShowId(), "b");
    EXPECT_TRUE(model().showPatch().has_value());
    EXPECT_EQ(model().showPatch()->showId, "b");

    // Moves the selection away again, since "b" is already selected at this point and the
    // snapshot's own effect could not be seen otherwise.
    model().setSelectedShowId("a");
    model().applyLiveShowSnapshot(showSnapshot("b"));
    EXPECT_EQ(model().selectedShowId(), "b");
    EXPECT_EQ(model().shows(), (QList<ShowOption>{show("a", false), show("b", true)}));
}

TEST_F(AppModelWorkspace, TheOperatorsModeChoiceIsKeptWhileItOwnsTheMode) {
    // The operator moved the slider 0.3 s ago; the push's ownership window is still open.
    model().setSelectedModeId("m2");
    // The local choice differs from the cloud's {"m1", "m2", 0.4} in all three parts, so a merge
    // that took over a single part would fail the comparison below.
    model().setSelectedModeTo(std::nullopt);
    model().setSelectedModeLerp(0.0);
    // The window lasts 0.6 s from here. After the advance of 0.3 s another 0.3 s remain, so the
    // bootstrap arrives inside it.
    model().holdModeOwnershipForTesting(0.6);
    harness.advance(0.3);
    apply(gala());

    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m2", std::nullopt, 0.0}));
    EXPECT_EQ(model().confirmedModeSelection(), std::nullopt) << "the cloud confirmed nothing";
    EXPECT_EQ(model().shows().size(), 2) << "the show list, modes and theme are the cloud's";
    EXPECT_EQ(model().lightingModes().size(), 3);
    EXPECT_EQ(model().selectedThemeName(), "Ice");
    // The recorded control state is a mix: the mode parts are the operator's and the theme is the
    // cloud's. An absent blend target is written as an explicit null, and QJsonObject does not
    // treat that as equal to a missing key.
    const QJsonObject local{
        {"mode", "m2"}, {"mode_to", QJsonValue()}, {"mode_lerp", 0.0}, {"theme_name", "Ice"}};
    EXPECT_EQ(model().lastControlState(), local);
    ASSERT_EQ(engine().loadedShows.size(), 1u);
    EXPECT_EQ(engine().loadedShows[0].second, local) << "the engine lights the local choice";

    // Once the window has closed, the cloud's mode replaces the local one.
    harness.advance(0.31);
    // By now 0.3 + 0.31 = 0.61 s have passed, just beyond the 0.6 s window, so the very same
    // document has the opposite effect on the mode.
    apply(gala());
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m1", "m2", 0.4}));
    EXPECT_EQ(model().confirmedModeSelection(), model().lightingModeSelection());
    EXPECT_EQ(model().lastControlState(), controlState("m1", "Ice"));
}

TEST_F(AppModelWorkspace, MissingPartsOfABootstrapKeepWhatTheModelHas) {
    apply(gala());
    // Forgets the load made for gala(), so the count of one further down belongs to the incomplete
    // bootstrap.
    engine().loadedShows.clear();
    const std::optional<ShowPatch> patchBefore = model().showPatch();

    // No control state and no active show: the defaults of the selections, the old control
    // state, an empty show for the engine, no patch.
    apply({{"shows", QJsonArray{showRow("a", true)}}});
    // The selections and the recorded control state part ways here: the selections fall back to
    // defaults, while the last control state keeps the values of the earlier bootstrap.
    EXPECT_EQ(model().lastControlState(), controlState("m1", "Ice"));
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"blackout", {}, 0}));
    EXPECT_EQ(model().selectedThemeName(), "Rave");
    EXPECT_EQ(model().lightingModes(), QList{BootstrapViewData::blackoutOption()});
    // A missing active show does not skip the load; the engine is handed an empty object instead.
    ASSERT_EQ(engine().loadedShows.size(), 1u);
    EXPECT_EQ(engine().loadedShows[0].first, QJsonObject{});
    EXPECT_EQ(model().showPatch(), patchBefore) << "no patch was recorded";

    // Members of the wrong kind count as missing.
    apply({{"shows", QJsonArray{showRow("a", true)}},
           {"control_state", "not an object"},
           {"active_show", QJsonArray{}}});
    // A string and an array stand where objects belong. The bootstrap is still accepted as a
    // whole, and each bad member is handled like an absent one.
    EXPECT_EQ(model().lastControlState(), controlState("m1", "Ice"));
    EXPECT_EQ(engine().loadedShows.back().first, QJsonObject{});
}

// The subset is written before the fallback reads the file. That is why a show that was not
// realised is loaded again from "new" and not from "old", and why "old" is used only when the
// engine returned no subset.
TEST_F(AppModelWorkspace, AShowTheEngineDoesNotRealiseFallsBackToTheSnapshotFile) {
    struct Case {
        const char* name;
        std::optional<QByteArray> loadShowResult;
        bool realized;
        std::optional<QByteArray> olderFile;
        QList<QByteArray> cachedLoads;
    };
    const Case cases[] = {
        {"realised: no second load", QByteArray("new"), true, QByteArray("old"), {}},
        {"not realised: the file just written",
         QByteArray("new"),
         false,
         QByteArray("old"),
         {"new"}},
        {"no subset: the older file", std::nullopt, false, QByteArray("old"), {"old"}},
        {"no subset and no file", std::nullopt, false, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // A harness for each case keeps the snapshot file of one case from serving as the older
        // file of the next.
        TestModelHarness own;
        if (c.olderFile) {
            own.cache().saveShowSnapshot(*c.olderFile);
        }
        own.engine().loadShowResult = c.loadShowResult;
        own.engine().realized = c.realized;
        ASSERT_TRUE(own.model().applyBootstrap(document(gala()))) << c.name;
        EXPECT_EQ(own.engine().cachedShows, c.cachedLoads) << c.name;
        // A returned subset replaces the older file; without one the older file stays as it was,
        // or there is still no file in the last case.
        EXPECT_EQ(own.cache().loadShowSnapshot(), c.loadShowResult ? c.loadShowResult : c.olderFile)
            << c.name;
    }
}

TEST_F(AppModelWorkspace, ABootstrapThatIsNotAJsonObjectChangesNothing) {
    apply(gala());
    const QByteArray workspaceBefore = read("workspace_ui.json");
    engine().calls.clear();
    harness.clearAnnouncements();

    struct Case {
        const char* name;
        QByteArray bytes;
        // Tells which alternative of the error variant is expected. Valid JSON with an array on
        // top gives BootstrapViewDataError, while the bare number is grouped with the text that
        // does not parse.
        bool arrayTopLevel;
    };
    const Case cases[] = {
        {"not JSON", "{\"shows\": [", false},
        {"a bare number", "42", false},
        {"empty", "", false},
        {"an array", "[{\"shows\":[]}]", true},
    };
    for (const Case& c : cases) {
        const auto applied = model().applyBootstrap(c.bytes);
        ASSERT_FALSE(applied) << c.name;
        EXPECT_EQ(std::holds_alternative<BootstrapViewDataError>(applied.error()), c.arrayTopLevel)
            << c.name;
        EXPECT_FALSE(description(applied.error()).isEmpty()) << c.name;
    }
    EXPECT_TRUE(harness.announcements().empty());
    EXPECT_TRUE(engine().calls.isEmpty());
    // A refused document must not cost the operator the offline copy stored by the earlier, good
    // bootstrap.
    EXPECT_EQ(read("workspace_ui.json"), workspaceBefore);
    EXPECT_EQ(model().selectedShowId(), "a");
}

// A live snapshot has neither a show list nor a control state. The model therefore moves the
// active flag within the list it has and gives the engine the last control state it recorded.
TEST_F(AppModelWorkspace, ALiveSnapshotSelectsItsShowAndLeavesTheSelectionsAlone) {
    apply(gala());
    model().setThemes({theme("Ice")});
    // The token is stored for the model's current server, ahead of the publish request checked at
    // the end; nullopt means that saving reported no error.
    ASSERT_EQ(harness.cache().saveAuthToken("device-token", model().serverURL()), std::nullopt);
    engine().interpretation = QByteArray(R"({"mode":"m1","tree":{"children":[]}})");
    engine().calls.clear();
    engine().controls.clear();
    // A subset different from the one in SetUp() makes the rewrite of the snapshot file visible.
    engine().loadShowResult = QByteArray(R"({"subset":"b"})");

    model().applyLiveShowSnapshot(showSnapshot("b", {modeRow("m9", "Strobe", 1)}));

    EXPECT_EQ(model().selectedShowId(), "b");
    EXPECT_EQ(model().shows(), (QList<ShowOption>{show("a", false), show("b", true)}));
    EXPECT_EQ(model().showPatch()->showId, "b");
    EXPECT_EQ(
        model().lightingModes(),
        (QList<LightingModeOption>{BootstrapViewData::blackoutOption(), mode("m9", "Strobe", 1)}));
    // The selection still names "m1" and "m2" although the new show offers only "m9"; a live
    // snapshot does not adjust the selection to its list of modes.
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m1", "m2", 0.4}));
    EXPECT_EQ(model().selectedThemeName(), "Ice");
    EXPECT_EQ(model().lastControlState(), controlState("m1", "Ice"));
    // The loads were not cleared above, so entry 0 belongs to gala() and entry 1 to the live
    // snapshot.
    ASSERT_EQ(engine().loadedShows.size(), 2u);
    EXPECT_EQ(engine().loadedShows[1].second, controlState("m1", "Ice"));
    EXPECT_EQ(engine().calls, (QStringList{"loadShow", "applyControl"})) << "themes pushed";
    EXPECT_EQ(read("show_snapshot.json"), R"({"subset":"b"})");
    EXPECT_EQ(harness.cache().loadWorkspaceUI()->selectedShowId, "b");

    // The publish is not sent within applyLiveShowSnapshot() itself; the queued work has to run
    // before the request can be found.
    harness.runPending();
    const auto publish = harness.http().findPending("POST", "api/runtime/interpretation-tree");
    ASSERT_TRUE(publish.has_value()) << "the new show's interpretation goes to the cloud";
    EXPECT_EQ(harness.http().pendingRequest(*publish)->httpBody, engine().interpretation);
}

// The token and the interpretation are set up as in the successful case, so the failed load is
// what keeps the publish from happening.
TEST_F(AppModelWorkspace, ALiveSnapshotTheEngineCannotLoadIsStillRecorded) {
    apply(gala());
    model().setThemes({theme("Ice")});
    ASSERT_EQ(harness.cache().saveAuthToken("device-token", model().serverURL()), std::nullopt);
    engine().interpretation = QByteArray(R"({"mode":"m1","tree":{"children":[]}})");
    engine().loadShowResult = std::nullopt;
    engine().calls.clear();
    const QByteArray snapshotBefore = read("show_snapshot.json");

    model().applyLiveShowSnapshot(showSnapshot("b"));

    EXPECT_EQ(engine().calls, QStringList{"loadShow"}) << "no theme push, no cached reload";
    // The two files now describe different shows: the snapshot file still holds the subset of "a",
    // while the workspace file already selects "b".
    EXPECT_EQ(read("show_snapshot.json"), snapshotBefore);
    EXPECT_EQ(harness.cache().loadWorkspaceUI()->selectedShowId, "b") << "the workspace is saved";
    harness.runPending();
    // Nothing clears the request list in this test, so the zero covers the bootstrap as well as
    // the live snapshot.
    EXPECT_EQ(harness.http().requests().size(), 0) << "no interpretation publish";
}

TEST_F(AppModelWorkspace, ASnapshotWithoutAShowIdOrReadableModes) {
    apply(gala());
    const QList<ShowOption> showsBefore = model().shows();
    const std::optional<ShowPatch> patchBefore = model().showPatch();

    // No summary: selection, list and patch stay; the modes are still its own.
    QJsonObject anonymous = showSnapshot("x", {modeRow("m7", "Chase", 1)});
    // Without the summary the snapshot has no show id, so there is nothing to select, to mark
    // active or to file a patch under.
    anonymous.remove("summary");
    model().applyLiveShowSnapshot(anonymous);
    EXPECT_EQ(model().selectedShowId(), "a");
    EXPECT_EQ(model().shows(), showsBefore);
    EXPECT_EQ(model().showPatch(), patchBefore);
    // The two entries are the built-in blackout option and "m7", which replaced both modes of
    // gala().
    EXPECT_EQ(model().lightingModes().size(), 2);
    EXPECT_EQ(model().lightingModes()[1].id, "m7");
    EXPECT_EQ(engine().loadedShows.back().first, anonymous);

    // A snapshot that cannot be written as JSON (a number that is not finite, only possible
    // for one built in code) keeps the modes; the engine still gets the snapshot.
    QJsonObject unwritable = showSnapshot("a", {modeRow("m8", "Wash", 1)});
    unwritable["tempo"] = std::numeric_limits<double>::infinity();
    model().applyLiveShowSnapshot(unwritable);
    // "m7" is left from the anonymous snapshot before; "m8" never got in, because the modes are
    // read from a written JSON form that this snapshot does not have.
    EXPECT_EQ(model().lightingModes()[1].id, "m7");
    EXPECT_EQ(engine().loadedShows.back().first, unwritable);
}

TEST_F(AppModelWorkspace, APatchOfAnotherShowIsOnlyCached) {
    apply(gala());
    harness.clearAnnouncements();
    // Show "a" is selected, so the patch of "b" goes to the cache under its own id and the
    // published patch stays that of "a".
    model().recordShowPatch(showSnapshot("b"));
    EXPECT_EQ(harness.announcementCount(Field::showPatch), 0);
    EXPECT_EQ(model().showPatch()->showId, "a");
    ASSERT_TRUE(harness.cache().loadPatch("b").has_value());

    QJsonObject noId = showSnapshot("a");
    // The id is present but is a number, and only a string can serve as a show id here.
    noId["summary"] = QJsonObject{{"id", 7}};
    model().recordShowPatch(noId);
    EXPECT_EQ(harness.announcementCount(Field::showPatch), 0) << "no usable id: no patch";
}

// The name travels with the themes or not at all. An empty selected name does not hold the themes
// back; it is passed as unset rather than as an empty string.
TEST_F(AppModelWorkspace, ThemesReachTheEngineOnlyWhenThereAreAny) {
    struct Case {
        const char* name;
        QList<ThemeOption> themes;
        QString selected;
        bool session;
        bool sent;
        std::optional<QString> themeName;
    };
    const Case cases[] = {
        {"no themes: not even the name", {}, "Ice", true, false, std::nullopt},
        {"themes and the selected one", {theme("Ice")}, "Ice", true, true, "Ice"},
        {"an empty name is left out", {theme("Ice")}, "", true, true, std::nullopt},
        {"no engine session", {theme("Ice")}, "Ice", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        TestModelHarness own;
        own.engine().session = c.session;
        own.model().setThemes(c.themes);
        own.model().setSelectedThemeName(c.selected);
        own.model().pushThemesToEngine();
        // The assertion also guards the index below: controls[0] exists only in the cases that
        // send something.
        ASSERT_EQ(own.engine().controls.size(), c.sent ? 1u : 0u) << c.name;
        if (c.sent) {
            EXPECT_EQ(own.engine().controls[0].themes, QList{theme("Ice").enginePayload()});
            EXPECT_EQ(own.engine().controls[0].themeName, c.themeName) << c.name;
        }
    }
}

TEST_F(AppModelWorkspace, ANewModelOverTheSameFolderRestoresTheWorkspace) {
    // Set before the bootstrap so that the themes are already part of the workspace when it is
    // saved.
    model().setThemes({theme("Ice"), theme("Ember")});
    apply(gala());
    // The operator's own selections after the bootstrap, as the workspace file keeps them.
    model().setSelectedModeLerp(0.0);
    model().persistWorkspaceUI();
    // The text of the file is checked because the restored value could not tell: a missing blend
    // amount is also restored as 0. The bootstrap had stored 0.4, so this zero comes from the
    // explicit save.
    EXPECT_TRUE(read("workspace_ui.json").contains(R"("selectedModeLerp":0)"));

    TestModelHarness::Options options;
    // Handing over the storage puts the second model on the same folder, as a restart would, while
    // its engine and its memory start afresh.
    options.storage = harness.sharedStorage();
    TestModelHarness next(options);
    next.model().restoreWorkspaceUIFromCache();
    const AppModel& restored = next.model();

    EXPECT_EQ(restored.shows(), model().shows());
    EXPECT_EQ(restored.selectedShowId(), "a");
    EXPECT_EQ(restored.lightingModes(), model().lightingModes());
    EXPECT_EQ(restored.lightingModeSelection(), (LightingModeSelection{"m1", "m2", 0.0}));
    // A restored selection counts as confirmed straight away, although no cloud has answered yet.
    EXPECT_EQ(restored.confirmedModeSelection(), restored.lightingModeSelection());
    // The control state is rebuilt from the stored mode selection alone, so it has no theme_name
    // even though "Ice" is restored as the selected theme.
    EXPECT_EQ(restored.lastControlState(),
              (QJsonObject{{"mode", "m1"}, {"mode_to", "m2"}, {"mode_lerp", 0.0}}));
    EXPECT_EQ(restored.themes(), model().themes());
    EXPECT_EQ(restored.selectedThemeName(), "Ice");
    EXPECT_EQ(restored.showPatch(), model().showPatch());
    EXPECT_TRUE(restored.hasOfflineWorkspace());

    // The mode goes to the engine; the themes wait for the start-up sequence.
    ASSERT_EQ(next.engine().controls.size(), 1u);
    const EngineHost::ControlArguments& control = next.engine().controls[0];
    EXPECT_EQ(control.modeId, "m1");
    EXPECT_EQ(control.modeTo, "m2");
    EXPECT_EQ(control.modeLerp, 0.0);
    EXPECT_FALSE(control.themes.has_value());
    EXPECT_FALSE(control.themeName.has_value());
}

// The same round trip through the engine script: the subset the script built is what the next
// start lights, with the restored mode.
TEST(AppModelWorkspaceWithTheEngine, TheNextStartLightsTheCachedShowInTheRestoredMode) {
    TestModelHarness::Options options;
    options.realEngine = true;
    TestModelHarness first(options);
    // The script is needed twice: saved in the cache for the next start, and loaded into this
    // engine so that the bootstrap below can realise its show.
    first.cache().saveHarnessJS(test::testEngineScript().toUtf8(), "{}");
    first.model().engine().loadHarness(test::testEngineScript());
    ASSERT_TRUE(first.model().applyBootstrap(document(gala())));
    ASSERT_TRUE(first.model().engine().hasRealizedShow());
    EXPECT_TRUE(first.model().hasOfflineWorkspace());

    options.storage = first.sharedStorage();
    TestModelHarness next(options);
    AppModel& model = next.model();
    ASSERT_TRUE(model.hasOfflineWorkspace());
    const std::optional<QString> script = next.cache().loadHarnessJS();
    const std::optional<QByteArray> snapshot = next.cache().loadShowSnapshot();
    ASSERT_TRUE(script && snapshot);
    // The order is script, then show, then workspace. Restoring sends the mode to the engine at
    // once, and without an engine session the mode would not be sent at all.
    model.engine().loadHarness(*script);
    model.engine().loadCachedShow(*snapshot);
    ASSERT_TRUE(model.engine().hasRealizedShow());
    model.restoreWorkspaceUIFromCache();

    model.setInterpretationScreenVisible(true);
    model.refreshInterpretationTree();
    ASSERT_TRUE(model.interpretationTree().has_value());
    EXPECT_EQ(model.interpretationTree()->modeId, "m1") << "the restored mode reached the script";
    ASSERT_EQ(model.interpretationTree()->groups.size(), 1);
    // "fx-a" is the fixture from showSnapshot("a"), so the tree was built from the cached show, as
    // no bootstrap was applied to this model.
    EXPECT_EQ(model.interpretationTree()->groups[0].rows[0].fixtureIds, QStringList{"fx-a"});
}

TEST_F(AppModelWorkspace, RestoringFillsGapsOfTheFileAsTheModelDoes) {
    // A complete state that restores without gaps. Each case copies it and spoils one thing, so a
    // failure points to that gap.
    const OfflineWorkspaceUIState full{
        .shows = {show("a", true)},
        .selectedShowId = "a",
        .lightingModes = {BootstrapViewData::blackoutOption(), mode("m1", "Pulse", 1)},
        .selectedModeId = "m1",
        .themes = {theme("Ice")},
        .selectedThemeName = "Ice",
        .selectedModeTo = "m2",
        .selectedModeLerp = 0.5,
    };
    harness.cache().savePatch(*ShowPatchBuilder::build(showSnapshot("a")));

    struct Case {
        const char* name;
        // change edits the state before it is saved, while prepare works on the files after
        // saving; the damaged patch needs the second, since it is no part of the state.
        std::function<void(OfflineWorkspaceUIState&)> change;
        std::function<void()> prepare;
        std::function<bool(const AppModel&)> holds;
        // Number of control calls the engine should record during the restore: one that carries
        // the mode, or none when there is no mode id to send.
        int engineControls;
    };
    const Case cases[] = {
        {"no modes: the built-in list, the stored mode", [](auto& s) { s.lightingModes.clear(); },
         [] {},
         [](const AppModel& m) {
             // The stored mode id is kept although the built-in list does not contain it; the
             // restore does not check the id against the list.
             return m.lightingModes() == QList{BootstrapViewData::blackoutOption()} &&
                    m.selectedModeId() == "m1";
         },
         1},
        {"no blend amount: 0", [](auto& s) { s.selectedModeLerp.reset(); }, [] {},
         [](const AppModel& m) { return m.selectedModeLerp() == 0.0; }, 1},
        {"no selected show: no patch", [](auto& s) { s.selectedShowId.reset(); }, [] {},
         [](const AppModel& m) { return !m.selectedShowId() && !m.showPatch(); }, 1},
        {"the selected show's patch file missing", [](auto& s) { s.selectedShowId = "b"; }, [] {},
         [](const AppModel& m) { return m.selectedShowId() == "b" && !m.showPatch(); }, 1},
        {"the selected show's patch file damaged", [](auto&) {},
         [this] { write("show_patches/a.json", "{\"showId\":"); },
         [](const AppModel& m) { return !m.showPatch(); }, 1},
        {"an empty mode id: nothing to the engine", [](auto& s) { s.selectedModeId.clear(); },
         [] {}, [](const AppModel& m) { return m.selectedModeId().isEmpty(); }, 0},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because the case with the damaged patch leaves a broken file
        // behind that the next case would otherwise start with.
        harness.cache().savePatch(*ShowPatchBuilder::build(showSnapshot("a")));
        OfflineWorkspaceUIState state = full;
        c.change(state);
        harness.cache().saveWorkspaceUI(state);
        // Runs after both saves; any earlier and the saves would repair the damage it is meant to
        // do.
        c.prepare();
        TestModelHarness::Options options;
        options.storage = harness.sharedStorage();
        TestModelHarness next(options);
        next.model().restoreWorkspaceUIFromCache();
        EXPECT_TRUE(c.holds(next.model())) << c.name;
        EXPECT_EQ(next.engine().controls.size(), static_cast<std::size_t>(c.engineControls))
            << c.name;
    }

    // Without an engine session the mode is not sent.
    harness.cache().saveWorkspaceUI(full);
    TestModelHarness::Options options;
    options.storage = harness.sharedStorage();
    TestModelHarness sessionless(options);
    // Switched off before the restore, because the mode is sent during that call. The model still
    // takes the stored mode; only the engine goes without it.
    sessionless.engine().session = false;
    sessionless.model().restoreWorkspaceUIFromCache();
    EXPECT_EQ(sessionless.model().selectedModeId(), "m1");
    EXPECT_TRUE(sessionless.engine().controls.empty());
}

TEST_F(AppModelWorkspace, ADamagedWorkspaceFileLeavesTheDefaultsAndLosesNothing) {
    apply(gala());
    // These bytes serve twice: as the source of the damaged variants and, for the patch and the
    // snapshot, as the content that must survive each failed restore.
    const QByteArray good = read("workspace_ui.json");
    const QByteArray patch = read("show_patches/a.json");
    const QByteArray snapshot = read("show_snapshot.json");

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The last two variants are still valid JSON and fail only on their members. They depend on
    // the exact text the cache writes: if that changed, replace() would find nothing, the file
    // would stay good and the check for an empty show list would fail.
    const Case cases[] = {
        {"cut short", good.left(good.size() / 2)},
        {"empty", ""},
        {"not JSON", "\xff\xfe garbage"},
        {"an array", "[]"},
        {"a required member of the wrong kind",
         QByteArray(good).replace(R"("selectedModeId":"m1")", R"("selectedModeId":7)")},
        {"a show without its name",
         QByteArray(good).replace(R"("name":"Show a")", R"("title":"Show a")")},
    };
    for (const Case& c : cases) {
        write("workspace_ui.json", c.bytes);
        TestModelHarness::Options options;
        options.storage = harness.sharedStorage();
        TestModelHarness next(options);
        AppModel& fresh = next.model();
        // Drops whatever was announced up to here, so that the check below covers the restore
        // alone.
        next.clearAnnouncements();
        fresh.restoreWorkspaceUIFromCache();

        EXPECT_TRUE(next.announcements().empty()) << c.name;
        EXPECT_TRUE(fresh.shows().isEmpty()) << c.name;
        // The good half of a damaged file is not used: one bad member, such as a show without its
        // name, costs the whole file and leaves the model at its start values.
        EXPECT_EQ(fresh.lightingModes(), QList{BootstrapViewData::blackoutOption()}) << c.name;
        EXPECT_EQ(fresh.lightingModeSelection(), (LightingModeSelection{"blackout", {}, 0}))
            << c.name;
        EXPECT_EQ(fresh.selectedThemeName(), "Rave") << c.name;
        EXPECT_FALSE(fresh.showPatch().has_value()) << c.name;
        // Not even the default blackout mode is sent, unlike a successful restore, which passes
        // the stored mode on.
        EXPECT_TRUE(next.engine().calls.isEmpty()) << c.name;
        // Nothing on disk is touched: the operator can still recover the file.
        EXPECT_EQ(read("workspace_ui.json"), c.bytes) << c.name;
        EXPECT_EQ(read("show_patches/a.json"), patch) << c.name;
        EXPECT_EQ(read("show_snapshot.json"), snapshot) << c.name;
    }

    // A missing file is the same as a damaged one.
    QFile::remove(file("workspace_ui.json"));
    TestModelHarness::Options options;
    options.storage = harness.sharedStorage();
    TestModelHarness next(options);
    next.model().restoreWorkspaceUIFromCache();
    EXPECT_TRUE(next.model().shows().isEmpty());
    // Restoring reads and does not write, so a missing file is not replaced by one holding the
    // defaults.
    EXPECT_FALSE(exists("workspace_ui.json"));
}

} // namespace
} // namespace harlune
