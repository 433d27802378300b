// Lighting mode and colour theme selection: choices applied at once, the one push task that
// sends the newest mode choice, the ownership window that keeps the cloud's older mode out, the
// rollbacks, and theme requests that overlap.

#include "model/AppModel.h"
#include "support/ModelDocuments.h"
#include "support/RecordingURLSession.h"
#include "support/TestModelHarness.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::mode;
using test::TestModelHarness;
using test::theme;
using Field = AppModel::Field;

// Follows mode and theme choices through the places that must agree: the model's state, the
// engine, the saved workspace and the cloud. A choice reaches the first three at once; when
// linked, a control-state request follows, and its answer confirms the choice or takes it back.
// Mode choices share one push task and go out one at a time, while theme choices have a request
// each and can overlap. The outcome depends on the order of answers and on short pauses, so the
// tests answer requests by id and step a virtual clock.
constexpr char controlPath[] = "api/control-state";
constexpr char publishPath[] = "api/runtime/interpretation-tree";

// A missing or unreadable body gives an empty object, so a comparison with the expected fields
// fails in the ordinary way.
QJsonObject bodyOf(const URLRequest& request) {
    return QJsonDocument::fromJson(request.httpBody.value_or(QByteArray())).object();
}

class AppModelSelection : public ::testing::Test {
protected:
    void SetUp() override {
        model().setLightingModes({BootstrapViewData::blackoutOption(), mode("m1", "Pulse", 1),
                                  mode("m2", "Sweep", 2), mode("m3", "Strobe", 3)});
        // Setting the modes may itself announce changes. Clearing them lets a test expect no
        // announcements without counting those of the setup.
        harness.clearAnnouncements();
    }

    // Nothing may be left waiting for an answer when the model goes.
    void TearDown() override { harness.settle(); }

    AppModel& model() { return harness.model(); }
    test::ScriptedEngineHost& engine() { return harness.engine(); }
    test::PendingURLSession& http() { return harness.http(); }
    // A failed ASSERT_TRUE returns only from this helper: the failure is recorded, but the calling
    // test continues.
    void link() { ASSERT_TRUE(harness.link()); }
    // The waiting control-state request and the fields it sends.
    std::optional<int> push() { return http().findPending("PATCH", controlPath); }
    // The id must belong to a request that is still waiting, because the result is dereferenced
    // without a check. Callers test push() first.
    QJsonObject pushed(int id) { return bodyOf(*http().pendingRequest(id)); }
    // Counts answered requests as well as waiting ones. Mode and theme choices use the same
    // control path, so both would be included.
    int requestsTo(const char* path) { return http().requestCount(QLatin1String(path)); }
    // Reads the cache anew on every call, so it shows what has been saved and not what the model
    // holds in memory.
    std::optional<OfflineWorkspaceUIState> workspace() { return harness.cache().loadWorkspaceUI(); }

    TestModelHarness harness;
};

// The fields are the mode, the mode it blends towards and how far the blend has gone: pulseToSweep
// stands halfway between m1 and m2. The model starts out in blackout, which makes that the
// selection to return to until another is confirmed.
const LightingModeSelection blackout{"blackout", std::nullopt, 0.0};
const LightingModeSelection pulse{"m1", std::nullopt, 0.0};
const LightingModeSelection pulseToSweep{"m1", "m2", 0.5};
const LightingModeSelection strobe{"m3", std::nullopt, 0.0};

TEST_F(AppModelSelection, ChoicesThatAreAppliedAlreadyOrNameUnlistedModesAreIgnored) {
    link();
    const LightingModeSelection ignored[] = {
        blackout,                        // the selection already applied
        {"nope", std::nullopt, 0.0},     // an unlisted mode
        {"m1", "nope", 0.5},             // an unlisted next mode, though the mode exists
        {"blackout", std::nullopt, 0.0}, // equal to the applied one, field by field
    };
    for (const LightingModeSelection& selection : ignored) {
        model().selectLightingBlend(selection);
    }
    // A push starts on a later turn, so without this a wrongly started one would not show up in
    // the request count.
    harness.runPending();
    EXPECT_TRUE(harness.announcements().empty());
    EXPECT_TRUE(engine().calls.isEmpty());
    EXPECT_EQ(http().requests().size(), 0);
    // An ignored choice must not open the ownership window either, or it would hold back the
    // cloud's mode although nothing had changed locally.
    EXPECT_FALSE(model().localModeChoiceOwnsMode());
    EXPECT_EQ(model().confirmedModeSelection(), std::nullopt);
}

TEST_F(AppModelSelection, AnUnlinkedChoiceAppliesAtOnceAndCountsAsConfirmed) {
    model().selectLightingBlend(pulseToSweep);

    EXPECT_EQ(model().lightingModeSelection(), pulseToSweep);
    // With no link there is no answer to wait for, so the choice becomes confirmed as it is
    // applied.
    EXPECT_EQ(model().confirmedModeSelection(), pulseToSweep);
    EXPECT_EQ(model().lastControlState(), pulseToSweep.controlFields());
    ASSERT_EQ(engine().controls.size(), 1u);
    EXPECT_EQ(engine().controls[0].modeId, "m1");
    EXPECT_EQ(engine().controls[0].modeTo, "m2");
    EXPECT_EQ(engine().controls[0].modeLerp, 0.5);
    // A mode change leaves the theme list unset, which differs from sending an empty list; the
    // theme test expects the empty list when no themes are known.
    EXPECT_FALSE(engine().controls[0].themes.has_value());
    ASSERT_TRUE(workspace().has_value());
    EXPECT_EQ(workspace()->selectedModeId, "m1");
    EXPECT_EQ(workspace()->selectedModeLerp, 0.5);

    harness.runPending();
    EXPECT_EQ(http().requests().size(), 0);
    EXPECT_FALSE(model().localModeChoiceOwnsMode()) << "no push, no pending choice, no window";
}

TEST_F(AppModelSelection, ASliderDragSendsOnePushAtATimeWithTheLatestChoice) {
    link();
    // Gives the model something to publish once the choice has settled. Tests that do not script
    // this see no publish step.
    engine().interpretation = QByteArray(R"({"mode":"m3"})");
    model().selectLightingBlend(pulse);
    EXPECT_EQ(http().requests().size(), 0) << "the push task starts on a later turn";
    // Ownership begins with the choice itself, before any request exists, so a cloud mode arriving
    // in between cannot undo it.
    EXPECT_TRUE(model().localModeChoiceOwnsMode());
    harness.runPending();
    const std::optional<int> first = push();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(pushed(*first), pulse.controlFields());
    EXPECT_EQ(http().pendingRequest(*first)->value("Authorization"), "Bearer device-token");

    // Two more choices while the first is in flight: only the newest waits, nothing is queued.
    model().selectLightingBlend(pulseToSweep);
    model().selectLightingBlend(strobe);
    harness.runPending();
    EXPECT_EQ(http().pendingCount(), 1);
    EXPECT_EQ(model().lightingModeSelection(), strobe) << "each choice applies locally at once";

    ASSERT_TRUE(http().answer(*first, 204));
    // The answer confirms what was sent, not what is selected now: strobe is showing, but pulse is
    // what a failure of the next push would return to.
    EXPECT_EQ(model().confirmedModeSelection(), pulse);
    EXPECT_EQ(requestsTo(publishPath), 0) << "an overtaken choice publishes nothing";
    // The two steps bracket a pause of about 40 ms: nothing is sent by 39 ms, and the next push is
    // waiting at 41 ms.
    harness.advance(0.039);
    EXPECT_FALSE(push().has_value()) << "a pause before the newer choice";
    harness.advance(0.002);
    const std::optional<int> second = push();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(pushed(*second), strobe.controlFields()) << "the middle choice is never sent";

    ASSERT_TRUE(http().answer(*second, 204));
    EXPECT_EQ(model().confirmedModeSelection(), strobe);
    const std::optional<int> publish = http().findPending("POST", publishPath);
    ASSERT_TRUE(publish.has_value()) << "the settled choice publishes the interpretation";
    EXPECT_EQ(http().pendingRequest(*publish)->httpBody, engine().interpretation);
    EXPECT_TRUE(model().localModeChoiceOwnsMode()) << "the task runs until the publish is done";
    ASSERT_TRUE(http().answer(*publish, 500)) << "a failed publish is ignored";
    EXPECT_EQ(model().statusMessage(), "");

    harness.runPending();
    EXPECT_EQ(requestsTo(controlPath), 2);
    EXPECT_TRUE(model().localModeChoiceOwnsMode());
    // The 0.6 s count from the end of the task, which came with the publish answer. After 0.59 s
    // the choice still owns the mode; after 0.61 s it no longer does.
    harness.advance(0.59);
    EXPECT_TRUE(model().localModeChoiceOwnsMode()) << "0.6 s after the task ended";
    harness.advance(0.02);
    EXPECT_FALSE(model().localModeChoiceOwnsMode());
}

TEST_F(AppModelSelection, ACloudModeInsideTheOwnershipWindowIsIgnoredAndAfterItApplied) {
    link();
    model().selectLightingBlend(pulse);
    harness.runPending();
    // Carries a mode and a theme together, so the test can tell whether the model drops only the
    // mode fields or the whole update.
    const QJsonObject cloud{
        {"mode", "m2"}, {"mode_to", QJsonValue()}, {"mode_lerp", 0.0}, {"theme_name", "Ice"}};

    // Control state the cloud sent before it saw the choice, while the push is in flight.
    model().applyLiveControlState(cloud);
    EXPECT_EQ(model().lightingModeSelection(), pulse);
    EXPECT_EQ(model().selectedThemeName(), "Ice") << "the theme in it still applies";
    // The remembered control state must keep the local mode too; otherwise it would disagree with
    // the selection on show.
    EXPECT_EQ(model().lastControlState().value("mode"), "m1");

    const std::optional<int> request = push();
    ASSERT_TRUE(request.has_value());
    // No interpretation is scripted here, so the task ends with this answer and the window is
    // counted from it: 0.3 s later is inside, and 0.3 + 0.31 = 0.61 s is past the end.
    ASSERT_TRUE(http().answer(*request, 204));
    harness.advance(0.3);
    model().applyLiveControlState(cloud);
    EXPECT_EQ(model().lightingModeSelection(), pulse) << "still inside the window";

    harness.advance(0.31);
    model().applyLiveControlState(cloud);
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"m2", std::nullopt, 0.0}));
    // A cloud mode that is applied becomes the confirmed one as well, so a later failed push would
    // return to m2 and not to the older pulse.
    EXPECT_EQ(model().confirmedModeSelection(), model().lightingModeSelection());
}

TEST_F(AppModelSelection, APushThatEndsAtOnceStillLeavesOwnershipToEndOnTime) {
    // A session that answers inside the request: the whole push runs in the task's first step.
    auto session = std::make_shared<test::RecordingURLSession>();
    session->setScriptedResult(URLData{{}, URLResponse{204, QUrl("http://127.0.0.1/")}});
    TestModelHarness::Options options;
    options.apiSession = session;
    TestModelHarness own(options);
    AppModel& m = own.model();
    ASSERT_TRUE(own.link());
    // The fixture's setup reaches only its own harness. Without a list here, m1 would count as
    // unlisted and the choice would be ignored.
    m.setLightingModes(
        {BootstrapViewData::blackoutOption(), mode("m1", "Pulse", 1), mode("m2", "Sweep", 2)});

    // The push is over before whoever started the task gets control back. Were the finished task
    // still taken for a running one, the window would stay open and the next choice would wait for
    // a push that had already ended.
    m.selectLightingBlend(pulse);
    own.runPending();
    ASSERT_EQ(session->requests().size(), 1);
    EXPECT_EQ(m.confirmedModeSelection(), pulse);
    own.advance(0.59);
    EXPECT_TRUE(m.localModeChoiceOwnsMode());
    own.advance(0.02);
    EXPECT_FALSE(m.localModeChoiceOwnsMode()) << "the ended task left no handle behind";

    // A later choice starts a new push.
    m.selectLightingBlend({"m2", std::nullopt, 0.0});
    own.runPending();
    EXPECT_EQ(session->requests().size(), 2);
}

TEST_F(AppModelSelection, OnlyTheNewestChoicesFailureRollsBackAndSpeaks) {
    link();
    // The first linked choice remembers the selection it replaced as confirmed.
    model().selectLightingBlend(pulse);
    EXPECT_EQ(model().confirmedModeSelection(), blackout);
    harness.runPending();
    const std::optional<int> first = push();
    ASSERT_TRUE(first.has_value());

    // The overtaken choice fails: nothing rolls back, no message, the newer choice goes next.
    model().selectLightingBlend(pulseToSweep);
    ASSERT_TRUE(http().answer(*first, 500));
    EXPECT_EQ(model().lightingModeSelection(), pulseToSweep);
    EXPECT_EQ(model().statusMessage(), "");
    // Passes the 40 ms pause, which therefore applies after a failed push as well as after a
    // successful one.
    harness.advance(0.05);
    const std::optional<int> second = push();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(pushed(*second), pulseToSweep.controlFields());

    // The newest fails: back to the last confirmed selection everywhere.
    engine().controls.clear();
    ASSERT_TRUE(http().fail(*second, "The network connection was lost."));
    // The selection skips pulse and returns to blackout, because the push of pulse failed too and
    // so was not confirmed.
    EXPECT_EQ(model().lightingModeSelection(), blackout);
    EXPECT_EQ(model().statusMessage(), "Couldn’t switch mode: The network connection was lost.");
    ASSERT_EQ(engine().controls.size(), 1u);
    EXPECT_EQ(engine().controls[0].modeId, "blackout");
    EXPECT_EQ(model().lastControlState(), blackout.controlFields());
    EXPECT_EQ(workspace()->selectedModeId, "blackout");
    EXPECT_EQ(requestsTo(publishPath), 0);
    // One second is longer than both the pause between pushes and the ownership window, so a push
    // caused by the rollback would have been sent by now.
    harness.advance(1.0);
    EXPECT_EQ(requestsTo(controlPath), 2) << "a rollback is not pushed";
}

TEST_F(AppModelSelection, ThemeChoicesApplyAtOnceAndARefusalPutsThePreviousOneBack) {
    // Nothing for the current theme, nor for an unlisted one while themes are known.
    model().setThemes({theme("Rave"), theme("Ice")});
    QCoro::Task<> same = model().selectTheme("Rave");
    QCoro::Task<> unlisted = model().selectTheme("Nope");
    // Both tasks are finished without an event-loop turn: selectTheme runs straight through until
    // it has to wait for an answer.
    EXPECT_TRUE(same.isReady() && unlisted.isReady());
    EXPECT_TRUE(engine().controls.empty());

    // Unlinked: applied locally only.
    QCoro::Task<> local = model().selectTheme("Ice");
    EXPECT_TRUE(local.isReady());
    EXPECT_EQ(model().selectedThemeName(), "Ice");
    ASSERT_EQ(engine().controls.size(), 1u);
    EXPECT_EQ(engine().controls[0].themeName, "Ice");
    // The engine receives the payloads of the whole theme list along with the chosen name.
    EXPECT_EQ(engine().controls[0].themes,
              (QList<QJsonObject>{theme("Rave").enginePayload(), theme("Ice").enginePayload()}));
    EXPECT_EQ(workspace()->selectedThemeName, "Ice");
    EXPECT_EQ(http().requests().size(), 0);
    EXPECT_EQ(harness.announcementCount(Field::isUpdatingControl), 0);

    // Linked and refused: the previous theme comes back in the state, the engine and the file.
    link();
    // Leaves only the controls of the refused choice: entry 0 applies Rave and entry 1 puts Ice
    // back.
    engine().controls.clear();
    QCoro::Task<> refused = model().selectTheme("Rave");
    EXPECT_TRUE(model().isUpdatingControl());
    // The request is waiting already, with no turn of the event loop in between. Theme choices do
    // not go through the push task that delays a mode choice.
    const std::optional<int> request = push();
    ASSERT_TRUE(request.has_value());
    // Only the theme is sent, so a theme choice cannot overwrite the mode the cloud has.
    EXPECT_EQ(pushed(*request), (QJsonObject{{"theme_name", "Rave"}}));
    ASSERT_TRUE(http().answer(*request, 403));
    EXPECT_TRUE(refused.isReady());
    EXPECT_EQ(model().selectedThemeName(), "Ice");
    ASSERT_EQ(engine().controls.size(), 2u);
    EXPECT_EQ(engine().controls[1].themeName, "Ice");
    EXPECT_EQ(workspace()->selectedThemeName, "Ice");
    EXPECT_EQ(model().statusMessage(), "Couldn’t switch color scheme: Server returned HTTP 403");
    EXPECT_FALSE(model().isUpdatingControl());
    // After the refusal the remembered control state names no theme at all, neither the refused
    // Rave nor the restored Ice.
    EXPECT_FALSE(model().lastControlState().contains("theme_name"));

    // Before any theme is known, any name goes, and the engine gets the empty list with it.
    TestModelHarness own;
    QCoro::Task<> anyName = own.model().selectTheme("Custom");
    EXPECT_EQ(own.model().selectedThemeName(), "Custom");
    ASSERT_EQ(own.engine().controls.size(), 1u);
    EXPECT_EQ(own.engine().controls[0].themes, QList<QJsonObject>{});
    EXPECT_EQ(own.engine().controls[0].themeName, "Custom");
}

TEST_F(AppModelSelection, OverlappingThemeRequestsAnsweredInReverseOrder) {
    struct Case {
        const char* name;
        bool newerSucceeds;
        bool olderSucceeds;
        QString themeAfterNewer; // once the newer request (answered first) ended
        QString themeAtEnd;
        QString status;
    };
    // Ice is chosen before Ember, so Ember's request is the newer. If Ember fails, the theme
    // returns to Ice, the one it replaced. A late failure of Ice then changes nothing, because it
    // is not the newest request: the last row ends on Ice and not Rave, and the status keeps the
    // newer request's message. In the second row that same silence leaves the status empty.
    const Case cases[] = {
        {"both succeed", true, true, "Ember", "Ember", ""},
        {"the older fails late: no rollback over the newer theme", true, false, "Ember", "Ember",
         ""},
        {"the newer fails: back to the older theme, which then lands", false, true, "Ice", "Ice",
         "Couldn’t switch color scheme: Server returned HTTP 500"},
        {"both fail: only the newer rolls back", false, false, "Ice", "Ice",
         "Couldn’t switch color scheme: Server returned HTTP 500"},
    };
    for (const Case& c : cases) {
        TestModelHarness own;
        AppModel& m = own.model();
        ASSERT_TRUE(own.link());
        m.setThemes({theme("Rave"), theme("Ice"), theme("Ember")});

        QCoro::Task<> older = m.selectTheme("Ice");
        QCoro::Task<> newer = m.selectTheme("Ember");
        // Both requests are in flight together, unlike mode choices, where the second would wait
        // for the first to be answered.
        ASSERT_EQ(own.http().pendingIds().size(), 2u) << c.name;
        // The ids come in sending order, so index 0 is the request for Ice. Mixing them up would
        // test the ordinary order of answers instead of the reversed one.
        const int olderId = own.http().pendingIds()[0];
        const int newerId = own.http().pendingIds()[1];

        ASSERT_TRUE(own.http().answer(newerId, c.newerSucceeds ? 204 : 500)) << c.name;
        EXPECT_TRUE(newer.isReady()) << c.name;
        EXPECT_EQ(m.selectedThemeName(), c.themeAfterNewer) << c.name;
        // The busy state has to last until the last request ends. A plain flag cleared by the
        // newer answer would already be off here.
        EXPECT_TRUE(m.isUpdatingControl()) << c.name << ": the older request is still in flight";

        ASSERT_TRUE(own.http().answer(olderId, c.olderSucceeds ? 204 : 500)) << c.name;
        EXPECT_TRUE(older.isReady()) << c.name;
        EXPECT_EQ(m.selectedThemeName(), c.themeAtEnd) << c.name;
        // The saved workspace must follow the same rules as the model, or a restart would bring
        // back a theme that had been rolled back.
        EXPECT_EQ(own.cache().loadWorkspaceUI()->selectedThemeName, c.themeAtEnd) << c.name;
        EXPECT_EQ(m.statusMessage(), c.status) << c.name;
        EXPECT_FALSE(m.isUpdatingControl()) << c.name;
    }
}

} // namespace
} // namespace harlune
