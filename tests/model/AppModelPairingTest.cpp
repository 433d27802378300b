// Device pairing in virtual time: approval after several polls two seconds apart, every way a
// pairing fails (in both status forms), the 600 s limit, approval pages that must not open, a
// pairing replaced while it waits, a connect that fails after approval, and a keyring that
// cannot keep the token.

#include "model/AppModel.h"
#include "support/CloudLinkScript.h"
#include "support/TestModelHarness.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using namespace test;

// Runs AppModel's pairing coroutine against scripted HTTP, with the tests supplying both the
// answers and the passing of time. Control alternates: the model queues a request or starts a
// pause, and the test then answers the request or advances the clock. A start answer brings the
// code and the approval page, status polls follow until one ends the pairing, and an approval
// stores the token before the connect sequence begins. Answers must be given in that order,
// because an answer helper returns false when no matching request is waiting.
QByteArray pairingStart(const QString& browserUrl = "https://cloud.example/pair/ABC") {
    return document({{"code", "ABC"}, {"browser_url", browserUrl}, {"expires_at", "later"}});
}

// Without a token the key is left out of the body altogether, while an empty string sends the key
// with an empty value. The failure table needs both, as "complete" must be refused in either
// shape.
QByteArray pairingStatus(const QString& status, std::optional<QString> token = std::nullopt) {
    QJsonObject body{{"status", status}};
    if (token) {
        body.insert("device_token", *token);
    }
    return document(body);
}

// Serves the tests that follow a single model. The table-driven tests build a new harness for
// every row instead, so that no token, request count or status text carries over from one row to
// the next.
class Pairing : public ::testing::Test {
protected:
    void SetUp() override {
        harness.audioHardware().addSource(
            fakeSource(7, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
                       QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("pci"), 2,
                       48000));
        // Harnesses built inside a test do not get this scripted result; none of them is taken
        // past the bootstrap request.
        engine().loadShowResult = QByteArray(R"({"subset":"a"})");
    }
    // A pairing that is still waiting would otherwise outlive the test body. Reauthenticating ends
    // it, and settling lets the model finish that work while the harness it depends on still
    // exists.
    void TearDown() override {
        model().reauthenticate();
        harness.settle();
    }

    AppModel& model() { return harness.model(); }
    ScriptedEngineHost& engine() { return harness.engine(); }
    PendingURLSession& http() { return harness.http(); }
    // Starts pairing and lets it ask for a code.
    QCoro::Task<> start() {
        QCoro::Task<> task = model().startPairing();
        // Gives the coroutine the event-loop turn it needs, so that callers can answer the start
        // request straight away.
        harness.runPending();
        return task;
    }
    // Counts the polls made since the harness was created, answered or not, so a new poll shows up
    // as soon as it is sent.
    int polls() { return http().requestCount(pairingStatusPath); }
    // Returns false when no poll is waiting. The 600 s test relies on this to end its loop.
    bool answerPoll(const QByteArray& body) {
        return answerPending(http(), "GET", pairingStatusPath, 200, body);
    }

    TestModelHarness harness;
};

TEST_F(Pairing, ApprovalAfterSeveralPollsStoresTheTokenAndLinksTheBridge) {
    QCoro::Task<> pairing = start();
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::pairing);
    EXPECT_EQ(model().statusMessage(), "");
    ASSERT_TRUE(answerPending(http(), "POST", pairingStartPath, 200, pairingStart()));
    EXPECT_EQ(model().statusMessage(), "Approve this bridge in your browser…");
    EXPECT_EQ(harness.urlOpener().opened, QList<QUrl>{QUrl("https://cloud.example/pair/ABC")});
    ASSERT_EQ(polls(), 1) << "the first poll goes at once";
    // The code from the start answer has to come back in the poll's query, since it is what ties
    // the poll to this pairing.
    EXPECT_EQ(http().pendingRequest(*http().findPending("GET", pairingStatusPath))->url.query(),
              "code=ABC");

    // Odd rounds answer "pending" and even ones "waiting_for_approval"; both must keep the polling
    // going. In round 1 the count is still 1 after 1.99 s and becomes 2 at 2.01 s, so the five
    // rounds leave a sixth poll waiting.
    for (int waiting = 1; waiting <= 5; ++waiting) {
        ASSERT_TRUE(answerPoll(pairingStatus(waiting % 2 ? "pending" : "waiting_for_approval")));
        harness.advance(1.99);
        EXPECT_EQ(polls(), waiting) << "two seconds between polls";
        harness.advance(0.02);
        EXPECT_EQ(polls(), waiting + 1);
    }
    ASSERT_TRUE(answerPoll(pairingStatus("complete", "fresh-token")));
    EXPECT_EQ(polls(), 6);
    // The token is already in the cache while the status is still pairing: it is stored before the
    // connect starts, not after it succeeds.
    EXPECT_EQ(harness.cache().authToken(model().serverURL()), "fresh-token");
    EXPECT_EQ(model().statusMessage(), "Paired — fetching show…");
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::pairing);

    ASSERT_TRUE(answerConnectSequence(http()));
    EXPECT_TRUE(pairing.isReady());
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::connected);
    EXPECT_EQ(model().statusMessage(), "");
    EXPECT_TRUE(model().sessionInfo().has_value());
    EXPECT_TRUE(model().isListening());
    EXPECT_EQ(harness.webSockets().sockets.size(), 1u);
    EXPECT_EQ(http().findPending("GET", bootstrapPath), std::nullopt);
    for (const URLRequest& request : http().requests()) {
        if (request.url.path().contains(u"pairing")) {
            EXPECT_EQ(request.value("Authorization"), std::nullopt)
                << "pairing requests carry no token";
        }
    }
    // The request count covers the whole run, so the two include whatever the connect itself asked
    // for.
    harness.advance(30.1);
    EXPECT_EQ(http().requestCount(accountPath), 2) << "the heartbeat runs";
}

TEST_F(Pairing, EveryFailureUnlinksAndSaysWhyInBothForms) {
    struct Case {
        const char* name;
        int waitingPolls;    // answered "pending" before the failing one; -1: the start fails
        int status;          // of the failing answer
        QByteArray body;     // of the failing answer
        QString error;       // its text in the status line (the start of it, for a decoder's)
    };
    // The rows fail at different depths: the HTTP status, a body that lacks the expected field,
    // and well-formed answers whose status word or missing token ends the pairing.
    const Case cases[] = {
        {"the start request fails", -1, 500, {}, "Server returned HTTP 500"},
        {"expired at once", 0, 200, pairingStatus("expired"), "Pairing code expired"},
        {"unknown code", 1, 200, pairingStatus("unknown"), "Pairing code unknown"},
        {"complete without a token", 2, 200, pairingStatus("complete"),
         "Server did not return a device token"},
        {"complete with an empty token", 0, 200, pairingStatus("complete", ""),
         "Server did not return a device token"},
        {"HTTP 502 mid-poll", 2, 502, {}, "Server returned HTTP 502"},
        {"an answer that does not decode", 1, 200, "{\"state\":1}",
         "Could not read the server’s answer: "},
    };
    for (const bool offline : {false, true}) {
        for (const Case& c : cases) {
            TestModelHarness own;
            // A cached engine script and show snapshot are what give the model something to run
            // from offline. They have to be in place before pairing starts, because the first
            // status text already depends on them.
            if (offline) {
                own.cache().saveHarnessJS("// engine", harnessManifest());
                own.cache().saveShowSnapshot("{}");
            }
            QCoro::Task<> pairing = own.model().startPairing();
            own.runPending();
            EXPECT_EQ(own.model().statusMessage(),
                      offline ? "Approve this bridge in your browser to sync…" : "");
            if (c.waitingPolls < 0) {
                ASSERT_TRUE(answerPending(own.http(), "POST", pairingStartPath, c.status));
            } else {
                ASSERT_TRUE(answerPending(own.http(), "POST", pairingStartPath, 200,
                                          pairingStart()));
                // With waitingPolls at 2, the polls at 0 s and 2 s are answered "pending" and the
                // one at 4 s gets the failing answer. With 0, the very first poll fails.
                for (int i = 0; i < c.waitingPolls; ++i) {
                    ASSERT_TRUE(answerPending(own.http(), "GET", pairingStatusPath, 200,
                                              pairingStatus("pending")));
                    // Moves past the pause so that the next poll is waiting; otherwise the
                    // following answer would find no request.
                    own.advance(2.0);
                }
                ASSERT_TRUE(
                    answerPending(own.http(), "GET", pairingStatusPath, c.status, c.body));
            }
            EXPECT_TRUE(pairing.isReady()) << c.name;
            EXPECT_EQ(own.model().connectionStatus(), ConnectionStatus::disconnected) << c.name;
            const QString shown = own.model().statusMessage();
            // A trailing space marks an error whose remaining words come from the decoder. Only
            // the beginning is compared then, so the "Still running from cache." ending is left
            // out of the comparison for that row.
            if (c.error.endsWith(u' ')) {
                EXPECT_TRUE(shown.startsWith((offline ? "Login failed: " : "Link failed: ") +
                                             c.error))
                    << c.name << ": " << shown.toStdString();
            } else {
                EXPECT_EQ(shown, offline ? "Login failed: " + c.error + ". Still running from cache."
                                         : "Link failed: " + c.error)
                    << c.name;
            }
            // Ten seconds would hold five more polls at the two-second pace, so an unchanged total
            // shows that the polling has really stopped.
            const int made = own.http().requests().size();
            own.advance(10);
            EXPECT_EQ(own.http().requests().size(), made) << c.name << ": nothing is retried";
            EXPECT_EQ(own.cache().authToken(own.model().serverURL()), std::nullopt) << c.name;
        }
    }
}

TEST_F(Pairing, NoApprovalWithinSixHundredSecondsExpiresWithoutAnotherPoll) {
    // Without an offline workspace a failure is worded "Link failed", which is the form expected
    // at the end.
    model().setHasOfflineWorkspace(false);
    QCoro::Task<> pairing = start();
    ASSERT_TRUE(answerPending(http(), "POST", pairingStartPath, 200, pairingStart()));
    // Polls go out at 0 s, 2 s and so on up to 598 s, which makes 598 / 2 + 1 = 300. At 600 s the
    // pairing ends instead of polling, so answerPoll finds nothing and returns false. The loop has
    // no other exit: if the limit were lost, it would not end.
    while (answerPoll(pairingStatus("pending"))) {
        harness.advance(2.0);
    }
    EXPECT_TRUE(pairing.isReady());
    EXPECT_EQ(polls(), 300) << "one poll every 2 s from 0 s to 598 s";
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::disconnected);
    EXPECT_EQ(model().statusMessage(), "Link failed: Pairing code expired");
}

TEST_F(Pairing, AnApprovalPageThatIsNotAWebAddressIsNotOpenedButPollingGoesOn) {
    const QString pages[] = {"not a url at all", "javascript:alert(1)", "file:///etc/passwd",
                             "ftp://cloud.example/pair", "https://", "", "http:///pair"};
    for (const QString& page : pages) {
        TestModelHarness own;
        QCoro::Task<> pairing = own.model().startPairing();
        own.runPending();
        ASSERT_TRUE(answerPending(own.http(), "POST", pairingStartPath, 200, pairingStart(page)));
        EXPECT_TRUE(own.urlOpener().requested.isEmpty()) << page.toStdString();
        EXPECT_EQ(own.model().statusMessage(), "Approve this bridge in your browser…");
        ASSERT_TRUE(answerPending(own.http(), "GET", pairingStatusPath, 200,
                                  pairingStatus("pending")))
            << page.toStdString() << ": polling runs";
        // The pairing would go on polling until its time limit, so it is ended here, before this
        // row's harness is destroyed.
        own.model().reauthenticate();
        own.settle();
        EXPECT_TRUE(pairing.isReady());
    }
}

TEST_F(Pairing, ANewPairingReplacesOneThatWaitsAndAutoConnectStops) {
    ASSERT_TRUE(harness.link("old-token"));
    QCoro::Task<> connecting = model().autoConnect();
    harness.runPending();
    // The 503 sends auto-connect into its pause before a retry, which is the state the new pairing
    // has to interrupt.
    ASSERT_TRUE(answerPending(http(), "GET", manifestPath, 503));
    ASSERT_EQ(model().connectionStatus(), ConnectionStatus::reconnecting);

    QCoro::Task<> first = model().startPairing();
    harness.runPending();
    EXPECT_TRUE(connecting.isReady()) << "auto-connect ended at its pause";
    ASSERT_TRUE(answerPending(http(), "POST", pairingStartPath, 200, pairingStart()));
    // Answering the poll puts the first pairing into its two-second pause, so the second one
    // replaces a waiting coroutine and not one with a request in flight.
    ASSERT_TRUE(answerPoll(pairingStatus("pending")));
    ASSERT_EQ(polls(), 1);

    QCoro::Task<> second = model().startPairing();
    harness.runPending();
    EXPECT_TRUE(first.isReady()) << "the first ended at its pause";
    EXPECT_FALSE(second.isReady());
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::pairing);
    EXPECT_EQ(model().statusMessage(), "") << "the second's own text; the first said nothing";
    ASSERT_TRUE(answerPending(http(), "POST", pairingStartPath, 200,
                              pairingStart("https://cloud.example/pair/DEF")));
    EXPECT_EQ(harness.urlOpener().opened.size(), 2);

    // The second pairing's own first poll stays unanswered for this minute, so it sends no more.
    // Further polls could only come from the first pairing, and further manifest requests only
    // from auto-connect. The total of 2 checked below is one poll from each pairing.
    harness.advance(60);
    EXPECT_EQ(http().requestCount(manifestPath), 1) << "no auto-connect retry";
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::pairing);
    ASSERT_TRUE(answerPoll(pairingStatus("complete", "new-token")));
    EXPECT_EQ(polls(), 2) << "the first never polled again";
    ASSERT_TRUE(answerConnectSequence(http()));
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::connected);
    // The new token has taken the place of "old-token", which the cache held when the test began.
    EXPECT_EQ(harness.cache().authToken(model().serverURL()), "new-token");
}

TEST_F(Pairing, AConnectThatFailsAfterApprovalKeepsTheTokenForTheNextStart) {
    QCoro::Task<> pairing = start();
    ASSERT_TRUE(answerPending(http(), "POST", pairingStartPath, 200, pairingStart()));
    ASSERT_TRUE(answerPoll(pairingStatus("complete", "kept-token")));
    // Answers what the connect asks for before the bootstrap, so that the failure falls in the
    // middle of the connect, when the token has already been stored.
    ASSERT_TRUE(answerHarness(http()));
    ASSERT_TRUE(answerPending(http(), "GET", bootstrapPath, 500));
    EXPECT_TRUE(pairing.isReady());
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::disconnected);
    EXPECT_EQ(model().statusMessage(), "Link failed: Server returned HTTP 500");
    EXPECT_EQ(harness.cache().authToken(model().serverURL()), "kept-token");

    // The next start over the same cache connects with it.
    TestModelHarness::Options options;
    // Sharing the storage stands for a restart on the same machine: the model is new, but the kept
    // token can still be read.
    options.storage = harness.sharedStorage();
    TestModelHarness restarted(options);
    QCoro::Task<> connecting = restarted.model().autoConnect();
    restarted.runPending();
    ASSERT_TRUE(answerHarness(restarted.http()));
    const std::optional<int> bootstrap = restarted.http().findPending("GET", bootstrapPath);
    ASSERT_TRUE(bootstrap.has_value());
    EXPECT_EQ(restarted.http().pendingRequest(*bootstrap)->value("Authorization"),
              "Bearer kept-token");
    // The bootstrap request is deliberately left unanswered, as its header was all that mattered.
    // Auto-connect must still be ended before the second harness goes out of scope.
    restarted.model().reauthenticate();
    restarted.settle();
    EXPECT_TRUE(connecting.isReady());
}

TEST_F(Pairing, AKeyringThatCannotKeepTheTokenIsNamedOnceLinked) {
    // Has to be set before the approval, because the token is written as soon as the "complete"
    // answer arrives.
    harness.storage().memoryCredentials()->setRefusesWrites(true);
    QCoro::Task<> pairing = start();
    ASSERT_TRUE(answerPending(http(), "POST", pairingStartPath, 200, pairingStart()));
    ASSERT_TRUE(answerPoll(pairingStatus("complete", "memory-token")));
    ASSERT_TRUE(answerConnectSequence(http()));
    EXPECT_TRUE(pairing.isReady());
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::connected);
    // A connected model normally shows an empty status line. Here the keyring's message takes that
    // place, and it must survive the connect, which otherwise clears the "fetching show" text.
    EXPECT_EQ(model().statusMessage(), CredentialStoreError::description());
    EXPECT_EQ(harness.cache().authToken(model().serverURL()), "memory-token")
        << "held for this run";
}

} // namespace
} // namespace harlune
