// Auto-connect, the connect sequence and the heartbeat in virtual time: no token, the retry pauses
// and their texts in both forms, refused tokens, a token that goes during a pause, a second
// auto-connect, the order of a successful connect, a show switch in the middle of one, the
// configuration's themes, and an engine that keeps lighting the cached show when a connect
// fails after the new script was loaded.

#include "model/AppModel.h"
#include "support/CloudLinkScript.h"
#include "support/TestModelHarness.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using namespace test;
using Field = AppModel::Field;

// Each test gets one 48 kHz stereo input and an engine that answers a show load with subset "a".
// Tests that loop over cases build a TestModelHarness of their own, so one case leaves nothing
// behind for the next; such a harness has neither this input nor this load result unless the test
// adds them.
class AutoConnect : public ::testing::Test {
protected:
    // The offline workspace goes into the cache here in the constructor, before a test body asks
    // for the model.
    explicit AutoConnect(bool offlineWorkspace = false) {
        harness.audioHardware().addSource(
            fakeSource(7, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
                       QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("pci"), 2,
                       48000));
        if (offlineWorkspace) {
            giveOfflineWorkspace(harness);
        }
        engine().loadShowResult = QByteArray(R"({"subset":"a"})");
    }

    // Everything the cloud link started ends, and nothing is left waiting for an answer.
    void TearDown() override {
        model().reauthenticate();
        harness.settle();
    }

    // Takes the harness as a parameter because the case loops call it on their own one. A stored
    // script plus a stored show make the workspace an offline one. The subset "cached" differs
    // from the engine's "a", so a test can tell which of the two shows was lit.
    static void giveOfflineWorkspace(TestModelHarness& own) {
        own.cache().saveHarnessJS("// cached engine", harnessManifest());
        own.cache().saveShowSnapshot(R"({"subset":"cached"})");
    }

    AppModel& model() { return harness.model(); }
    ScriptedEngineHost& engine() { return harness.engine(); }
    PendingURLSession& http() { return harness.http(); }
    // Starts auto-connect and runs its first steps.
    QCoro::Task<> start() {
        // A QCoro task starts at once and runs to its first suspension; runPending then lets the
        // queued steps run, so the first request is already waiting when this returns. The caller
        // keeps the task to ask later whether the connect has ended.
        QCoro::Task<> task = model().autoConnect();
        harness.runPending();
        return task;
    }
    // Paths are given without a leading slash, as in the path constants.
    bool waitsFor(const char* method, const char* path) {
        return http().findPending(method, QLatin1String(path)).has_value();
    }
    // One attempt that ends with `status` from the bootstrap request.
    void failAtBootstrap(int status) {
        // The bootstrap request is sent only once the engine script has been answered, so the two
        // answers cannot be swapped. A failing ASSERT leaves this helper only, and the test body
        // continues after the call.
        ASSERT_TRUE(answerHarness(http()));
        ASSERT_TRUE(answerPending(http(), "GET", bootstrapPath, status));
    }
    // Lists the paths in the order in which the requests were made, answered or not. mid(1) drops
    // the leading slash: "/api/shows/a" becomes "api/shows/a", the form the path constants have.
    QStringList requestedPaths() {
        QStringList paths;
        for (const URLRequest& request : http().requests()) {
            paths.append(request.url.path().mid(1));
        }
        return paths;
    }

    TestModelHarness harness;
};

// TEST_F builds its fixture without arguments, so the variant with a cached workspace needs a
// class of its own to pass true.
class AutoConnectOffline : public AutoConnect {
protected:
    AutoConnectOffline() : AutoConnect(true) {}
};

TEST_F(AutoConnect, WithoutATokenNothingIsAskedAndTheStatusSaysWhatToDo) {
    for (const bool offline : {false, true}) {
        TestModelHarness own;
        if (offline) {
            giveOfflineWorkspace(own);
        }
        // Starting from reconnecting means that the disconnected expected below has to come from
        // autoConnect itself and cannot be a leftover of the initial state.
        own.model().setConnectionStatus(ConnectionStatus::reconnecting);
        QCoro::Task<> running = own.model().autoConnect();
        own.runPending();
        // With no token there is nothing to wait for: the task ends within its first steps and
        // schedules no retry.
        EXPECT_TRUE(running.isReady());
        EXPECT_EQ(own.model().connectionStatus(), ConnectionStatus::disconnected);
        EXPECT_EQ(own.model().statusMessage(),
                  offline ? "You’re offline — log in from Connections when you can." : "");
        EXPECT_TRUE(own.http().requests().isEmpty());
    }
}

TEST_F(AutoConnect, FailedAttemptsWaitLongerEachTimeAndTheTextNamesThePause) {
    struct Case {
        bool offline;
        QString firstText;
        QString retryPrefix;
        QString retrySuffix;
    };
    // The two forms differ in both texts. Without a cached workspace the first attempt shows
    // nothing and a failure names the server's answer; with one, the operator is told that the
    // show goes on from the cache.
    const Case cases[] = {
        {false, "", "Couldn’t connect: Server returned HTTP 500. Retrying in ", "s…"},
        {true, "Updating from cloud…", "Couldn’t reach cloud — running from cache. Retrying in ",
         "s…"},
    };
    for (const Case& c : cases) {
        TestModelHarness own;
        if (c.offline) {
            giveOfflineWorkspace(own);
        }
        // Linking stores the token. Without it autoConnect would end at once, as in the test
        // above.
        ASSERT_TRUE(own.link());
        AppModel& m = own.model();
        QCoro::Task<> running = m.autoConnect();
        own.runPending();
        EXPECT_EQ(m.connectionStatus(), ConnectionStatus::reconnecting);
        EXPECT_EQ(m.statusMessage(), c.firstText);

        // The pause doubles after each failure, 1, 2, 4, 8, 16, and is then held at 30 where
        // doubling would give 32. The second 30 shows that it stays there.
        const int pauses[] = {1, 2, 4, 8, 16, 30, 30};
        for (const int pause : pauses) {
            // Each attempt begins with the manifest again, even though an earlier attempt has
            // already downloaded the script. That is why manifest requests can be used to count
            // attempts.
            ASSERT_TRUE(answerHarness(own.http()));
            ASSERT_TRUE(answerPending(own.http(), "GET", bootstrapPath, 500));
            EXPECT_EQ(m.connectionStatus(), ConnectionStatus::reconnecting);
            EXPECT_EQ(m.statusMessage(),
                      c.retryPrefix + QString::number(pause) + c.retrySuffix);
            const int attempts = own.http().requestCount(manifestPath);
            // The two steps bracket the deadline. For the 1 s pause the clock stands at 0.99 s,
            // where nothing may be sent, and then at 1.01 s, where the next attempt must be out.
            // The next pause is measured from its own failure, so the extra 0.01 s does not add up
            // over the rounds.
            own.advance(pause - 0.01);
            EXPECT_EQ(own.http().requestCount(manifestPath), attempts)
                << "no attempt before the " << pause << " s pause ends";
            own.advance(0.02);
            EXPECT_EQ(own.http().requestCount(manifestPath), attempts + 1);
            EXPECT_EQ(m.statusMessage(), c.retryPrefix + QString::number(pause) + c.retrySuffix)
                << "the retry text stays while the next attempt runs";
        }

        // Seven failures are followed by an eighth attempt, already waiting after the last pause.
        // Its success clears the retry text and ends the task.
        ASSERT_TRUE(answerConnectSequence(own.http()));
        EXPECT_TRUE(running.isReady());
        EXPECT_EQ(m.connectionStatus(), ConnectionStatus::connected);
        EXPECT_EQ(m.statusMessage(), "");
        // TearDown looks after the fixture's harness only, so what this connect left running, such
        // as the heartbeat, is ended here before the case's own harness goes.
        m.reauthenticate();
        own.settle();
    }
}

TEST_F(AutoConnect, ARefusedTokenIsForgottenWhicheverRequestRefusedIt) {
    struct Case {
        const char* name;
        const char* refusingPath;
        int status;
        bool offline;
    };
    // Both refusal codes are tried on both requests. Whether a workspace is cached changes only
    // the final text.
    const Case cases[] = {
        {"bootstrap 401", bootstrapPath, 401, false},
        {"bootstrap 403", bootstrapPath, 403, true},
        {"publish 401", publishPath, 401, true},
        {"publish 403", publishPath, 403, false},
    };
    for (const Case& c : cases) {
        TestModelHarness own;
        if (c.offline) {
            giveOfflineWorkspace(own);
        }
        // The engine must report a mode for the publish cases: without an interpretation the
        // sequence goes from the bootstrap straight to the configuration, as in the themes test
        // below, and no publish would be there to refuse.
        own.engine().interpretation = QByteArray(R"({"mode":"m1"})");
        ASSERT_TRUE(own.link());
        QCoro::Task<> running = own.model().autoConnect();
        own.runPending();
        ASSERT_TRUE(answerHarness(own.http())) << c.name;
        // A refusal at the publish can only be reached through a good bootstrap, so that one is
        // answered first.
        if (QLatin1String(c.refusingPath) != QLatin1String(bootstrapPath)) {
            ASSERT_TRUE(answerPending(own.http(), "GET", bootstrapPath, 200, connectBootstrap()));
        }
        const bool atBootstrap = QLatin1String(c.refusingPath) == QLatin1String(bootstrapPath);
        ASSERT_TRUE(
            answerPending(own.http(), atBootstrap ? "GET" : "POST", c.refusingPath, c.status))
            << c.name;

        EXPECT_TRUE(running.isReady()) << c.name;
        // The token is removed from the cache for this server, so a later autoConnect would find
        // none and ask nothing.
        EXPECT_EQ(own.cache().authToken(own.model().serverURL()), std::nullopt) << c.name;
        EXPECT_EQ(own.model().connectionStatus(), ConnectionStatus::disconnected) << c.name;
        EXPECT_EQ(own.model().statusMessage(),
                  c.offline ? "Session expired — log in from Connections to sync again."
                            : "Session expired — link to cloud again.")
            << c.name;
        // The 120 s that follow are four times the longest retry pause, so a retry still scheduled
        // would show up as an additional request.
        const int made = own.http().requests().size();
        own.advance(120);
        EXPECT_EQ(own.http().requests().size(), made) << c.name << ": no further attempt";
    }
}

TEST_F(AutoConnect, OtherFailuresAreRetriedNotTreatedAsARefusal) {
    ASSERT_TRUE(harness.link());
    QCoro::Task<> running = start();
    // The harness download's own 401 is no verdict on the token.
    ASSERT_TRUE(answerPending(http(), "GET", manifestPath, 401));
    EXPECT_EQ(model().statusMessage(),
              "Couldn’t connect: Couldn’t download the engine script: the server returned HTTP "
              "401. Check the server address, or try again later. Retrying in 1s…");
    harness.advance(1);
    ASSERT_TRUE(answerHarness(http()));
    // A 200 whose body cannot be parsed counts as a failed attempt like any other.
    ASSERT_TRUE(answerPending(http(), "GET", bootstrapPath, 200, "not json"));
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::reconnecting);
    // The pause is 2 s although the first failure was of another kind: both count towards the same
    // doubling. Only the end of the text is compared, as the part before it describes the parse
    // failure.
    EXPECT_TRUE(model().statusMessage().endsWith(". Retrying in 2s…"))
        << model().statusMessage().toStdString();
    // Neither failure came from a 401 or 403 on a request that carries the token, so the token
    // stays and the task is still waiting in its pause.
    EXPECT_TRUE(harness.cache().authToken(model().serverURL()).has_value());
    EXPECT_FALSE(running.isReady());
}

TEST_F(AutoConnectOffline, ATokenRemovedDuringThePauseEndsItWithoutARequest) {
    ASSERT_TRUE(harness.link());
    QCoro::Task<> running = start();
    failAtBootstrap(503);
    (void)harness.cache().clearAuthToken(model().serverURL());
    // Counted after the failed attempt, so an equal number below means that the end of the pause
    // sent nothing.
    const int made = http().requests().size();
    // The token is looked up again when the pause ends, not just at the start of auto-connect.
    harness.advance(1.0);
    EXPECT_TRUE(running.isReady());
    EXPECT_EQ(http().requests().size(), made);
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::disconnected);
    // The text is the one for having no token. "Session expired" is kept for a token the server
    // refused.
    EXPECT_EQ(model().statusMessage(), "You’re offline — log in from Connections when you can.");
}

TEST_F(AutoConnectOffline, ASecondAutoConnectEndsTheFirstSilentlyAndStartsAfresh) {
    ASSERT_TRUE(harness.link());
    QCoro::Task<> first = start();
    failAtBootstrap(500);
    ASSERT_EQ(model().statusMessage(),
              "Couldn’t reach cloud — running from cache. Retrying in 1s…");
    // Forgets the announcements of the first task, so the single status text counted below belongs
    // to the second.
    harness.clearAnnouncements();

    QCoro::Task<> second = model().autoConnect();
    harness.runPending();
    EXPECT_TRUE(first.isReady()) << "the first task ended at its pause";
    EXPECT_EQ(model().statusMessage(), "Updating from cloud…") << "the second's own first text";
    EXPECT_EQ(harness.announcementCount(Field::statusMessage), 1) << "the first said nothing";
    // One waiting request means that the second task has begun its own attempt and the first has
    // none open beside it.
    EXPECT_EQ(http().pendingCount(), 1);
    EXPECT_TRUE(waitsFor("GET", manifestPath));

    // The first task's retry is gone: only the second's attempt waits, one pause at a time.
    failAtBootstrap(500);
    harness.advance(1.0);
    // One request came from the first task, one from the second's first attempt and one from its
    // retry after 1 s. Had the first task's retry survived, there would be four.
    EXPECT_EQ(http().requestCount(manifestPath), 3);
    ASSERT_TRUE(answerConnectSequence(http()));
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::connected);
}

TEST_F(AutoConnect, ASuccessfulConnectRunsTheSequenceInOrderThenKeepsTheAccountFresh) {
    engine().interpretation = QByteArray(R"({"mode":"m1"})");
    ASSERT_TRUE(harness.link());
    QCoro::Task<> running = start();
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::reconnecting);

    // The script is handed to the engine and written to the cache as soon as it arrives, before
    // the bootstrap is answered. It therefore stays in place even if a later step fails.
    ASSERT_TRUE(answerHarness(http(), "// engine from the cloud"));
    EXPECT_EQ(engine().harnesses.value(0), "// engine from the cloud");
    EXPECT_EQ(harness.cache().loadHarnessJS(), "// engine from the cloud");
    ASSERT_TRUE(answerPending(http(), "GET", bootstrapPath, 200, connectBootstrap()));
    // Show and mode have to be settled before the publish.
    EXPECT_EQ(model().selectedShowId(), "a");
    EXPECT_EQ(model().selectedModeId(), "m1");
    EXPECT_TRUE(harness.webSockets().sockets.empty()) << "the channel opens after the publish";
    ASSERT_TRUE(answerPending(http(), "POST", publishPath, 204));
    ASSERT_EQ(harness.webSockets().sockets.size(), 1u);
    const std::optional<QUrl> channel = harness.webSockets().sockets[0]->url;
    ASSERT_TRUE(channel.has_value());
    EXPECT_EQ(channel->path(), "/ws/show-updates");
    // Show, publish and channel are done, but the status turns to connected only with the answer
    // to the configuration request.
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::reconnecting);
    EXPECT_FALSE(model().isListening()) << "the loop waits for the configuration";

    ASSERT_TRUE(answerPending(http(), "GET", configPath, 200, connectConfig({"Rave", "Ocean"})));
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::connected);
    EXPECT_EQ(model().statusMessage(), "");
    EXPECT_TRUE(model().isListening());
    EXPECT_TRUE(model().hasOfflineWorkspace());
    EXPECT_EQ(harness.cache().loadWorkspaceUI()->selectedModeId, "m1");
    EXPECT_EQ(harness.webSockets().sockets.size(), 1u) << "not opened a second time";
    // The account is asked for after the status has turned to connected, and the task ends only
    // once that answer is in.
    ASSERT_TRUE(answerPending(http(), "GET", accountPath, 200, accountDocument()));
    EXPECT_TRUE(running.isReady());
    ASSERT_TRUE(model().sessionInfo().has_value());
    EXPECT_EQ(model().sessionInfo()->displayName, "Operator");

    EXPECT_EQ(requestedPaths(), (QStringList{manifestPath, scriptPath, bootstrapPath, publishPath,
                                             configPath, accountPath}));
    // mid(2) skips the manifest and the script, the two requests of the harness download.
    for (const URLRequest& request : http().requests().mid(2)) {
        EXPECT_EQ(request.value("Authorization"), "Bearer device-token")
            << request.url.path().toStdString();
    }
    EXPECT_FALSE(http().requests()[0].value("Authorization").has_value())
        << "the harness download carries no token";

    // The heartbeat: every 30 s, the first 30 s after the connect.
    harness.advance(29.9);
    EXPECT_EQ(http().requestCount(accountPath), 1);
    // 29.9 s plus 0.2 s passes the 30 s mark, so exactly one firing falls between the two counts.
    harness.advance(0.2);
    EXPECT_EQ(http().requestCount(accountPath), 2);
    ASSERT_TRUE(answerPending(http(), "GET", accountPath, 500));
    EXPECT_EQ(model().sessionInfo()->displayName, "Operator") << "a failed refresh keeps it";
    // The clock is now at 60.1 s. This third request is left unanswered on purpose, and the next
    // firing is expected to send another one all the same.
    harness.advance(30);
    EXPECT_EQ(http().requestCount(accountPath), 3) << "overlapping firings do not wait";
    // Starting an already running heartbeat must not add a second one: with two of them the next
    // 30 s would bring the count to 5 instead of 4.
    model().startHeartbeat();
    harness.advance(30);
    EXPECT_EQ(http().requestCount(accountPath), 4) << "still one heartbeat";

    // While no token is stored, firings do nothing.
    (void)harness.cache().clearAuthToken(model().serverURL());
    // Two firings fall into these 60 s, and the count stays as it was.
    harness.advance(60);
    EXPECT_EQ(http().requestCount(accountPath), 4);
}

TEST_F(AutoConnect, TheConfigurationsThemesKeepTheSelectedThemeOnlyWhenTheyListIt) {
    struct Case {
        const char* name;
        int status;
        QByteArray config;
        QStringList expectedThemes; // empty: unchanged
        QString expectedSelection;
    };
    // The selection before the configuration is "Rave". A list that contains it keeps it, and
    // otherwise the first entry is taken. The comparison is case-sensitive: "rave" does not match
    // "Rave" and is chosen because it comes first. An empty list, a body of the wrong shape and a
    // failed request all leave the themes and the selection alone.
    const Case cases[] = {
        {"listed", 200, connectConfig({"Ocean", "Rave"}), {"Ocean", "Rave"}, "Rave"},
        {"not listed: the first", 200, connectConfig({"Ocean", "Dusk"}), {"Ocean", "Dusk"},
         "Ocean"},
        {"same text only", 200, connectConfig({"rave", "Ocean"}), {"rave", "Ocean"}, "rave"},
        {"no themes", 200, connectConfig({}), {}, "Rave"},
        {"unreadable", 200, "[]", {}, "Rave"},
        {"failed", 502, {}, {}, "Rave"},
    };
    for (const Case& c : cases) {
        TestModelHarness own;
        // Set again here because the fixture's constructor prepares only its own harness.
        own.engine().loadShowResult = QByteArray(R"({"subset":"a"})");
        ASSERT_TRUE(own.link());
        QCoro::Task<> running = own.model().autoConnect();
        own.runPending();
        ASSERT_TRUE(answerHarness(own.http()));
        ASSERT_TRUE(answerPending(own.http(), "GET", bootstrapPath, 200, connectBootstrap()));
        // Taken just before the configuration arrives, so that control messages sent while the
        // show was loading are not mistaken for the theme push.
        const std::size_t controlsBefore = own.engine().controls.size();
        ASSERT_TRUE(answerPending(own.http(), "GET", configPath, c.status, c.config)) << c.name;

        QStringList names;
        for (const ThemeOption& theme : own.model().themes()) {
            names.append(theme.name);
        }
        EXPECT_EQ(names, c.expectedThemes) << c.name;
        EXPECT_EQ(own.model().selectedThemeName(), c.expectedSelection) << c.name;
        // The last control counts as a push only if it is new and carries a non-empty theme list.
        // A control may have no themes field at all, which value_or turns into an empty list.
        const bool pushed = own.engine().controls.size() > controlsBefore &&
                            !own.engine().controls.back().themes.value_or(QList<QJsonObject>{})
                                 .isEmpty();
        EXPECT_EQ(pushed, !c.expectedThemes.isEmpty()) << c.name;
        EXPECT_TRUE(own.model().isListening()) << c.name << ": the loop starts regardless";
        EXPECT_EQ(own.cache().loadWorkspaceUI()->selectedThemeName, c.expectedSelection)
            << c.name << ": the workspace is saved regardless";
        ASSERT_TRUE(answerPending(own.http(), "GET", accountPath, 200, accountDocument()));
        EXPECT_TRUE(running.isReady()) << c.name;
        EXPECT_EQ(own.model().connectionStatus(), ConnectionStatus::connected) << c.name;
        own.model().reauthenticate();
        own.settle();
    }
}

TEST_F(AutoConnect, AShowSwitchDuringTheBootstrapFetchStopsTheSequenceButNotTheConnect) {
    engine().interpretation = QByteArray(R"({"mode":"m1"})");
    ASSERT_TRUE(harness.link());
    QCoro::Task<> running = start();
    ASSERT_TRUE(answerHarness(http()));
    // The bootstrap must still be unanswered at this point, so that the switch below happens while
    // it is on its way.
    ASSERT_TRUE(waitsFor("GET", bootstrapPath));

    QCoro::Task<> switching = model().selectShow("b");
    ASSERT_TRUE(answerPending(http(), "POST", "api/shows/b/activate", 200,
                              document(showSnapshot("b", {}, 4))));
    EXPECT_TRUE(switching.isReady());
    ASSERT_EQ(model().selectedShowId(), "b");

    // The older bootstrap, whose show is "a", arrives after the switch: it is not applied.
    const int publishesBefore = http().requestCount(publishPath);
    // This answer gives "a" revision 9, above the 4 that the activation of "b" brought. A check
    // for an older revision would therefore let it through; it is dropped because the selection
    // has changed since the request.
    ASSERT_TRUE(answerPending(
        http(), "GET", bootstrapPath, 200,
        document({{"shows", QJsonArray{QJsonObject{
                                {"id", "a"}, {"name", "A"}, {"active", true}, {"revision", 9}}}},
                  {"active_show", showSnapshot("a")}})));
    EXPECT_EQ(model().selectedShowId(), "b");
    // Compared with the count before the answer and not with zero, because the switch itself may
    // have published.
    EXPECT_EQ(http().requestCount(publishPath), publishesBefore) << "the sequence publishes nothing";
    EXPECT_EQ(http().requestCount(configPath), 0);
    harness.runPending();
    EXPECT_EQ(http().requestCount("api/shows/a"), 0) << "not used for the prefetch";

    // The connect itself still comes up: the channel, the loop, the account and the heartbeat.
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::connected);
    EXPECT_EQ(harness.webSockets().sockets.size(), 1u) << "opened once, by the connect";
    EXPECT_TRUE(model().isListening());
    ASSERT_TRUE(answerPending(http(), "GET", accountPath, 200, accountDocument()));
    EXPECT_TRUE(running.isReady());
    EXPECT_TRUE(model().sessionInfo().has_value());
    // The heartbeat's first firing comes 30 s after the connect and adds a second account request
    // to the one answered above.
    harness.advance(30.1);
    EXPECT_EQ(http().requestCount(accountPath), 2) << "the heartbeat runs";
}

TEST_F(AutoConnectOffline, AConnectThatFailsAfterTheNewScriptKeepsTheCachedShowLit) {
    ASSERT_TRUE(harness.link());
    QCoro::Task<> running = start();
    // Forgets the calls made while the model came up and the attempt began, so that index 0 below
    // is the loading of the newly downloaded script.
    engine().calls.clear();
    failAtBootstrap(500);
    // The new script starts without a show: the engine goes back to the cached one, with the
    // operator's mode.
    ASSERT_GE(engine().calls.size(), 2);
    EXPECT_EQ(engine().calls[0], "loadHarness");
    EXPECT_EQ(engine().calls[1], "loadCachedShow");
    // The show comes from the cached snapshot: this connect got no bootstrap from which a newer
    // one could be taken.
    EXPECT_EQ(engine().cachedShows.value(0), R"({"subset":"cached"})");
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::reconnecting);
}

} // namespace
} // namespace harlune
