// Show switching and patch prefetch: the optimistic switch and its revert, overlapping switches
// answered in any order, the wait for a running mode push, and the background prefetch beside a
// switch. The editor link has its own test.

#include "model/AppModel.h"
#include "show/ShowPatchBuilder.h"
#include "support/ModelDocuments.h"
#include "support/TestModelHarness.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::document;
using test::show;
using test::showRow;
using test::showSnapshot;
using test::TestModelHarness;
using Field = AppModel::Field;

// The tests play the cloud by hand: selectShow or prefetchShowPatches runs until it waits for an
// HTTP answer, the test checks the model in between, then answers the pending request and checks
// the outcome. The fixture starts from one applied bootstrap and clears what that left in the
// engine and the announcements, so the expectations count only what a test causes. Linking gives
// the model its device token and is left to each test, because a switch without one does nothing.
// Work put off to a later turn needs runPending before its request can be found.
class AppModelShowSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the bootstrap is applied, because applying it already loads show "a" into the
        // engine.
        engine().loadShowResult = QByteArray(R"({"subset":"any"})");
        // Show "a" is active and selected, beside "b" and "c"; "b" has a patch cached.
        const QJsonObject bootstrap{
            {"shows", QJsonArray{showRow("a", true), showRow("b", false), showRow("c", false)}},
            {"active_show", showSnapshot("a")}};
        ASSERT_TRUE(model().applyBootstrap(document(bootstrap)));
        // Revision 2 differs from the revision 7 that answerActivation sends, so a test can tell
        // the cached patch from the cloud's by revision alone.
        harness.cache().savePatch(*ShowPatchBuilder::build(showSnapshot("b", {}, 2)));
        engine().calls.clear();
        engine().loadedShows.clear();
        harness.clearAnnouncements();
    }

    // Nothing may be left waiting for an answer when the model goes.
    void TearDown() override { harness.settle(); }

    AppModel& model() { return harness.model(); }
    test::ScriptedEngineHost& engine() { return harness.engine(); }
    test::PendingURLSession& http() { return harness.http(); }
    void link() { ASSERT_TRUE(harness.link()); }
    // Finds the request only while it is unanswered, so an empty result means either not sent yet
    // or already answered. The id goes into the path as it is, which suits the plain ids used
    // here.
    std::optional<int> activation(const QString& id) {
        return http().findPending("POST", "api/shows/" + id + "/activate");
    }
    // Answers the activation of show `id` with its snapshot, or with HTTP 500.
    void answerActivation(const QString& id, bool succeeds) {
        // The ASSERT macros return from this helper only, not from the calling test, which goes on
        // with its own expectations after a failure here.
        const std::optional<int> request = activation(id);
        ASSERT_TRUE(request.has_value()) << "no activation of " << id.toStdString();
        ASSERT_TRUE(succeeds ? http().answer(*request, 200, document(showSnapshot(id, {}, 7)))
                             : http().answer(*request, 500));
    }
    // Builds the expected patch with the same builder the cached patch was made with. The snapshot
    // must be one the builder accepts, since the optional result is dereferenced unchecked.
    static ShowPatch patchOf(const QString& id, int revision = 3) {
        return *ShowPatchBuilder::build(showSnapshot(id, {}, revision));
    }

    // GoogleTest creates a new fixture for each test, so the cache, the request counts and the
    // switch generation start afresh each time.
    TestModelHarness harness;
};

// A task that is ready straight after the call has finished without waiting for anything. The
// first call fails for want of a token although "b" is another show; the second has a token but
// names the show already selected. The generation staying at 0 shows that neither counted as a
// switch.
TEST_F(AppModelShowSwitch, NothingHappensWithoutATokenOrForTheSelectedShow) {
    QCoro::Task<> unlinked = model().selectShow("b");
    EXPECT_TRUE(unlinked.isReady());
    link();
    QCoro::Task<> same = model().selectShow("a");
    EXPECT_TRUE(same.isReady());
    EXPECT_EQ(model().selectedShowId(), "a");
    EXPECT_TRUE(harness.announcements().empty());
    EXPECT_EQ(http().requests().size(), 0);
    EXPECT_EQ(model().showSwitchGeneration(), 0);
}

TEST_F(AppModelShowSwitch, TheNewShowIsShownAtOnceAndTheCloudsAnswerIsApplied) {
    link();
    // The coroutine runs inside this call up to its first wait, so the optimistic state can be
    // checked without running the scheduler. The task is kept to see when the switch ends.
    QCoro::Task<> switching = model().selectShow("b");

    // Optimistic: selected, marked active, its cached patch shown and the workspace saved,
    // before the cloud has answered.
    EXPECT_FALSE(switching.isReady());
    EXPECT_EQ(model().selectedShowId(), "b");
    EXPECT_EQ(model().shows(),
              (QList<ShowOption>{show("a", false), show("b", true), show("c", false)}));
    // Revision 2 can only be the patch the fixture cached, as the activation has not been answered
    // yet.
    EXPECT_EQ(model().showPatch(), patchOf("b", 2));
    EXPECT_EQ(harness.cache().loadWorkspaceUI()->selectedShowId, "b");
    EXPECT_TRUE(model().isSwitchingShow());
    EXPECT_EQ(model().pendingShowSwitchId(), "b");
    EXPECT_EQ(model().showSwitchGeneration(), 1);

    const std::optional<int> request = activation("b");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(http().pendingRequest(*request)->value("Authorization"), "Bearer device-token");
    // Answering resumes the waiting switch within the call, so its results are there on the next
    // line with no runPending between.
    answerActivation("b", true);

    EXPECT_TRUE(switching.isReady());
    EXPECT_EQ(model().showSwitchGeneration(), 2) << "raised again as the answer is applied";
    ASSERT_EQ(engine().loadedShows.size(), 1u);
    EXPECT_EQ(engine().loadedShows[0].first, showSnapshot("b", {}, 7));
    EXPECT_EQ(model().showPatch(), patchOf("b", 7)) << "the cloud's snapshot replaces the cache";
    EXPECT_FALSE(model().isSwitchingShow());
    EXPECT_EQ(model().pendingShowSwitchId(), std::nullopt);
    EXPECT_EQ(model().statusMessage(), "");
}

TEST_F(AppModelShowSwitch, AFailedActivationPutsThePreviousShowBackAndSaysSo) {
    link();
    // Copies taken before the switch, because the optimistic step changes both the active marks in
    // the list and the shown patch.
    const QList<ShowOption> showsBefore = model().shows();
    const std::optional<ShowPatch> patchBefore = model().showPatch();
    ASSERT_TRUE(patchBefore.has_value());

    QCoro::Task<> switching = model().selectShow("b");
    answerActivation("b", false);

    EXPECT_TRUE(switching.isReady());
    EXPECT_EQ(model().selectedShowId(), "a");
    EXPECT_EQ(model().shows(), showsBefore);
    EXPECT_EQ(model().showPatch(), patchBefore);
    // The optimistic step had already saved "b" as the selection, so the revert must write the
    // workspace a second time or a later start would read the wrong show.
    EXPECT_EQ(harness.cache().loadWorkspaceUI()->selectedShowId, "a") << "saved again";
    EXPECT_EQ(model().statusMessage(), "Couldn’t switch show: Server returned HTTP 500");
    EXPECT_FALSE(model().isSwitchingShow());
    EXPECT_EQ(model().pendingShowSwitchId(), std::nullopt);
    EXPECT_TRUE(engine().loadedShows.empty());
    // Only the start of the switch raised the generation. Putting the old show back does not raise
    // it, unlike applying an answer, which takes it to 2.
    EXPECT_EQ(model().showSwitchGeneration(), 1);
}

TEST_F(AppModelShowSwitch, AnIdThatCannotBeOnePathSegmentIsRefusedBeforeAnythingIsSent) {
    link();
    // Percent-encoding leaves dots alone, and resolving a URL path treats ".." as a step up, so
    // this id would address something other than a show.
    QCoro::Task<> switching = model().selectShow("..");
    EXPECT_TRUE(switching.isReady());
    EXPECT_EQ(http().requests().size(), 0);
    EXPECT_EQ(model().selectedShowId(), "a");
    EXPECT_EQ(model().statusMessage(), "Couldn’t switch show: Invalid response from server");

    // "." sorts before "b", so the prefetch has to pass over the refused id and go on. "b" is
    // asked for because its cached revision 2 is below 9.
    model().prefetchShowPatches({{".", 1}, {"b", 9}}, "device-token");
    harness.runPending();
    EXPECT_EQ(http().pendingCount(), 1) << "the refused id is skipped";
    EXPECT_TRUE(http().findPending("GET", "api/shows/b").has_value());
}

TEST_F(AppModelShowSwitch, ANewerSwitchWinsWhateverOrderTheAnswersComeIn) {
    struct Case {
        const char* name;
        bool olderFirst;    // which answer arrives first
        bool olderSucceeds; // the overtaken switch's own outcome
        bool newerSucceeds;
    };
    const Case cases[] = {
        {"older succeeds first", true, true, true},
        {"older fails first", true, false, true},
        {"newer first, older succeeds late", false, true, true},
        {"newer first, older fails late", false, false, true},
        {"newer fails, older succeeded first", true, true, false},
    };
    // Each row has its own harness, since a row leaves a selection, loaded shows and counters
    // behind. Switching to "b" and then "c" raises the generation to 1 and 2, and applying the
    // answer for "c" makes it 3. The answer for "b" adds nothing whether it comes first or last,
    // so the engine sees the bootstrap's show and then "c" only.
    for (const Case& c : cases) {
        TestModelHarness own;
        own.engine().loadShowResult = QByteArray(R"({"subset":"any"})");
        AppModel& m = own.model();
        ASSERT_TRUE(m.applyBootstrap(document(
            {{"shows", QJsonArray{showRow("a", true), showRow("b", false), showRow("c", false)}},
             {"active_show", showSnapshot("a")}})));
        ASSERT_TRUE(own.link());
        own.clearAnnouncements();

        QCoro::Task<> toB = m.selectShow("b");
        QCoro::Task<> toC = m.selectShow("c");
        EXPECT_EQ(m.selectedShowId(), "c") << c.name;
        EXPECT_EQ(m.pendingShowSwitchId(), "c") << c.name;
        // The lambda returns nothing because ASSERT macros need a void function. Both answers are
        // sent through it so that the row alone decides their order.
        const auto answer = [&own](const QString& id, bool succeeds) {
            const std::optional<int> request =
                own.http().findPending("POST", "api/shows/" + id + "/activate");
            ASSERT_TRUE(request.has_value());
            ASSERT_TRUE(succeeds ? own.http().answer(*request, 200, document(showSnapshot(id)))
                                 : own.http().answer(*request, 500));
        };
        if (c.olderFirst) {
            answer("b", c.olderSucceeds);
            EXPECT_TRUE(toB.isReady()) << c.name;
            EXPECT_FALSE(m.isSwitchingShow()) << c.name << ": cleared as the older one ends";
            EXPECT_EQ(m.pendingShowSwitchId(), "c") << c.name << ": still the newer one's";
            EXPECT_EQ(m.selectedShowId(), "c") << c.name;
            answer("c", c.newerSucceeds);
        } else {
            answer("c", c.newerSucceeds);
            answer("b", c.olderSucceeds);
        }
        EXPECT_TRUE(toC.isReady() && toB.isReady()) << c.name;
        // The values run true, true, false, false, so an assignment is announced even when it
        // leaves the flag as it was. Counting changes of value would give 2.
        EXPECT_EQ(own.announcementCount(Field::isSwitchingShow), 4)
            << c.name << ": set by each start, cleared by each end";
        EXPECT_FALSE(m.isSwitchingShow()) << c.name;
        EXPECT_EQ(m.pendingShowSwitchId(), std::nullopt) << c.name;
        if (c.newerSucceeds) {
            EXPECT_EQ(m.selectedShowId(), "c") << c.name;
            ASSERT_EQ(own.engine().loadedShows.size(), 2u) << c.name << ": bootstrap, then c";
            EXPECT_EQ(own.engine().loadedShows[1].first, showSnapshot("c")) << c.name;
            EXPECT_EQ(m.showSwitchGeneration(), 3) << c.name;
            EXPECT_EQ(m.statusMessage(), "") << c.name << ": the older failure is dropped";
        } else {
            // The newer switch reverts to what it replaced: the older switch's show.
            EXPECT_EQ(m.selectedShowId(), "b") << c.name;
            // Only the bootstrap's load is counted: the successful answer for "b" came after "c"
            // had overtaken it and was not handed to the engine.
            EXPECT_EQ(own.engine().loadedShows.size(), 1u) << c.name;
            EXPECT_EQ(m.statusMessage(), "Couldn’t switch show: Server returned HTTP 500")
                << c.name;
        }
    }
}

TEST_F(AppModelShowSwitch, AStaleBootstrapIsIgnoredWhileTheSwitchWaits) {
    link();
    QCoro::Task<> switching = model().selectShow("b");
    // The connect that started before the switch delivers its bootstrap: "a" is active there.
    ASSERT_TRUE(model().applyBootstrap(
        document({{"shows", QJsonArray{showRow("a", true), showRow("b", false)}},
                  {"active_show", showSnapshot("a")}})));
    // applyBootstrap still reports success for the stale document; it just leaves the selection
    // and the engine alone while an activation is pending.
    EXPECT_EQ(model().selectedShowId(), "b");
    EXPECT_TRUE(engine().loadedShows.empty());
    answerActivation("b", true);
    EXPECT_EQ(model().selectedShowId(), "b");
    ASSERT_EQ(engine().loadedShows.size(), 1u);
    EXPECT_EQ(engine().loadedShows[0].first, showSnapshot("b", {}, 7));
}

TEST_F(AppModelShowSwitch, ASwitchWaitsForTheRunningModePushThenTheNewShowOwnsTheMode) {
    link();
    model().setLightingModes({BootstrapViewData::blackoutOption(), test::mode("m1", "Pulse", 1)});
    model().selectLightingBlend({"m1", std::nullopt, 0.0});
    // The mode push is sent on a later turn, so it must be in flight before the switch starts, or
    // there would be nothing for the switch to wait for.
    harness.runPending();
    const std::optional<int> push = http().findPending("PATCH", "api/control-state");
    ASSERT_TRUE(push.has_value());

    QCoro::Task<> switching = model().selectShow("b");
    // The switch counts as running from the call on, although its own request is still held back
    // behind the push.
    EXPECT_TRUE(model().isSwitchingShow());
    EXPECT_FALSE(activation("b").has_value()) << "the push of the old show lands first";

    ASSERT_TRUE(http().answer(*push, 204));
    harness.runPending();
    ASSERT_TRUE(activation("b").has_value());
    // The operator's choice of "m1" was made for the old show. Its claim on the mode has ended by
    // the time the activation is out, before the answer brings the new show's state.
    EXPECT_FALSE(model().localModeChoiceOwnsMode()) << "the new show's mode may take over";
    answerActivation("b", true);
    EXPECT_TRUE(switching.isReady());
}

TEST_F(AppModelShowSwitch, PrefetchFetchesOnlyMissingOrOutdatedPatchesOneAtATime) {
    // Together with the fixture's "b" at revision 2 this covers the cases: "a" 5 against 5 and "b"
    // 2 against 2 are current, "c" 4 against 5 is outdated, and "d" has no cached patch.
    harness.cache().savePatch(patchOf("a", 5));
    harness.cache().savePatch(patchOf("c", 4));
    model().prefetchShowPatches({{"a", 5}, {"c", 5}, {"b", 2}, {"d", 1}}, "device-token");
    EXPECT_EQ(http().requests().size(), 0) << "in the background, on a later turn";
    harness.runPending();

    // "a" and "b" are current; "c" is outdated and "d" missing, fetched in id order.
    std::optional<int> request = http().findPending("GET", "api/shows/c");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(http().pendingCount(), 1);
    EXPECT_EQ(http().pendingRequest(*request)->value("Authorization"), "Bearer device-token");
    ASSERT_TRUE(http().answer(*request, 500)) << "an error skips that show";
    // The next request follows from the answer itself, without another runPending. One request
    // pending at a time is what keeps the fetches in sequence.
    request = http().findPending("GET", "api/shows/d");
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(http().answer(*request, 200, document(showSnapshot("d", {}, 1))));
    EXPECT_EQ(http().pendingCount(), 0);
    // requests() counts everything ever sent, answered or not, while pendingCount() covers only
    // what still waits. Two in all means "a" and "b" were never asked for.
    EXPECT_EQ(http().requests().size(), 2);
    EXPECT_EQ(harness.cache().loadPatch("d"), patchOf("d", 1));
    EXPECT_EQ(harness.cache().loadPatch("c"), patchOf("c", 4)) << "kept as it was";
    EXPECT_EQ(model().showPatch(), patchOf("a")) << "other shows' patches only go to disk";

    // Nothing left to fetch: no task, no request.
    model().prefetchShowPatches({{"a", 5}, {"d", 1}}, "device-token");
    harness.runPending();
    EXPECT_EQ(http().requests().size(), 2);
}

// Starting a prefetch replaces the running one instead of queueing behind it, so the old list and
// the old token are both given up. "x" is in flight when that happens and "y" has not been sent.
TEST_F(AppModelShowSwitch, ANewerPrefetchCancelsTheOlderBeforeItsNextRequest) {
    model().prefetchShowPatches({{"x", 1}, {"y", 1}}, "old-token");
    harness.runPending();
    ASSERT_TRUE(http().findPending("GET", "api/shows/x").has_value());
    model().prefetchShowPatches({{"z", 1}}, "new-token");
    harness.runPending();
    EXPECT_EQ(http().cancelledCount(), 1) << "the older request is aborted";
    EXPECT_FALSE(http().findPending("GET", "api/shows/y").has_value());
    const std::optional<int> z = http().findPending("GET", "api/shows/z");
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(http().pendingRequest(*z)->value("Authorization"), "Bearer new-token");
    ASSERT_TRUE(http().answer(*z, 200, document(showSnapshot("z"))));
    // Gives the cancelled prefetch a turn in which it could still go on to "y", so that the count
    // of two, "x" and "z", proves it stopped.
    harness.runPending();
    EXPECT_EQ(http().pendingCount(), 0);
    EXPECT_EQ(http().requests().size(), 2) << "the older prefetch never asks for y";
}

TEST_F(AppModelShowSwitch, ThePrefetchRunsBesideASwitchAndNeverOvertakesTheSelectedShow) {
    link();
    // Revision 9 is above the cached 2 of "b", so "b" is fetched too, but only after "a" has been
    // answered. That leaves the switch to fall between the two fetches.
    model().prefetchShowPatches({{"a", 9}, {"b", 9}}, "device-token");
    harness.runPending();
    const std::optional<int> prefetchA = http().findPending("GET", "api/shows/a");
    ASSERT_TRUE(prefetchA.has_value());

    // The switch is not held up by the prefetch in flight.
    QCoro::Task<> switching = model().selectShow("b");
    ASSERT_TRUE(activation("b").has_value());
    EXPECT_EQ(model().showPatch(), patchOf("b", 2));

    // The prefetched patch of the show switched away from goes only to disk.
    ASSERT_TRUE(http().answer(*prefetchA, 200, document(showSnapshot("a", {}, 9))));
    // "a" was the selected show when its fetch began, so what counts is the selection when the
    // answer arrives, not when the request was sent.
    EXPECT_EQ(model().showPatch(), patchOf("b", 2));
    EXPECT_EQ(harness.cache().loadPatch("a"), patchOf("a", 9));

    // The selected show's prefetched patch is shown.
    const std::optional<int> prefetchB = http().findPending("GET", "api/shows/b");
    ASSERT_TRUE(prefetchB.has_value());
    ASSERT_TRUE(http().answer(*prefetchB, 200, document(showSnapshot("b", {}, 9))));
    // Revision 9 replaces the cached 2 on screen at once, as "b" has been the selected show since
    // the optimistic step.
    EXPECT_EQ(model().showPatch(), patchOf("b", 9));
    EXPECT_EQ(model().pendingShowSwitchId(), "b") << "the switch still waits for its answer";

    answerActivation("b", true);
    EXPECT_TRUE(switching.isReady());
    EXPECT_EQ(model().selectedShowId(), "b");
}

} // namespace
} // namespace harlune
