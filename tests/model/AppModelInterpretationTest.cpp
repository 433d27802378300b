// The engine's interpretation: the tree the interpretation screen follows while it is visible,
// the payload sent to the cloud, and the shift that asks the engine for a new one.

#include "model/AppModel.h"
#include "support/TestModelHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace harlune {
namespace {

using test::TestModelHarness;
using Field = AppModel::Field;

// An interpretation payload with one group and one row, named after `interpreter`.
QByteArray payload(const char* interpreter) {
    // The label is spliced in unescaped, so `interpreter` must hold nothing that JSON would need
    // escaped. Equal names give equal bytes, which lets a test compare a sent body or a decoded
    // tree with a fresh call.
    return QByteArray(R"({"mode":"m1","tree":{"children":[{"kind":"group","label":"Front",)"
                      R"("children":[{"kind":"interpreter","label":")") +
           interpreter + R"(","category":"Movement","fixtures":["f1"]}]}]}})";
}

constexpr char publishPath[] = "api/runtime/interpretation-tree";

// Keeps what `task` ends with in `out`, so a test can look before and after answering.
QCoro::Task<> keep(QCoro::Task<CloudResult<void>> task,
                   std::shared_ptr<std::optional<CloudResult<void>>> out) {
    // Both parameters are taken by value, so the coroutine frame owns them while it is suspended.
    // `out` is filled after the awaited task has ended, so an empty optional means the publish is
    // still in flight.
    out->emplace(co_await task);
}

class AppModelInterpretation : public ::testing::Test {
protected:
    AppModel& model() { return harness.model(); }
    test::ScriptedEngineHost& engine() { return harness.engine(); }
    test::PendingURLSession& http() { return harness.http(); }
    void link() {
        // The token is saved under the model's current server URL. A failed ASSERT in this helper
        // ends the helper, not the test that called it.
        ASSERT_EQ(harness.cache().saveAuthToken("device-token", model().serverURL()), std::nullopt);
    }

    TestModelHarness harness;
};

// The announcement count runs through the whole test: 1 for the first tree, 2 when it goes absent,
// 3 when it returns and 4 when the payload no longer decodes. A step added in between shifts the
// later numbers.
TEST_F(AppModelInterpretation, TheTreeFollowsTheEngineOnlyWhileTheScreenIsVisible) {
    engine().interpretation = payload("Sweep");
    model().refreshInterpretationTree();
    EXPECT_FALSE(model().interpretationTree().has_value()) << "the screen is hidden";
    EXPECT_EQ(harness.announcementCount(Field::interpretationTree), 0);

    model().setInterpretationScreenVisible(true);
    model().refreshInterpretationTree();
    model().refreshInterpretationTree();
    ASSERT_TRUE(model().interpretationTree().has_value());
    EXPECT_EQ(model().interpretationTree(), InterpretationTree::decode(payload("Sweep")));
    EXPECT_EQ(harness.announcementCount(Field::interpretationTree), 1)
        << "an unchanged payload is published once";

    // Hidden again: the engine's new interpretation is not followed; the old tree stays.
    model().setInterpretationScreenVisible(false);
    engine().interpretation = payload("Chase");
    model().refreshInterpretationTree();
    EXPECT_EQ(model().interpretationTree(), InterpretationTree::decode(payload("Sweep")));

    // Visible, and the engine loses its show: absent once, then no more announcements.
    model().setInterpretationScreenVisible(true);
    engine().interpretation.reset();
    // The first pass takes the tree from "Sweep" to absent and raises the count to 2; the other
    // two find it absent already and announce nothing.
    for (int i = 0; i < 3; ++i) {
        model().refreshInterpretationTree();
    }
    EXPECT_FALSE(model().interpretationTree().has_value());
    EXPECT_EQ(harness.announcementCount(Field::interpretationTree), 2);

    // A payload of another shape decodes to no tree.
    engine().interpretation = payload("Sweep");
    // This refresh puts a tree back first. Without it the undecodable payload would go from absent
    // to absent, and the count could not show that it was noticed.
    model().refreshInterpretationTree();
    engine().interpretation = QByteArray(R"({"mode":"m1"})");
    model().refreshInterpretationTree();
    EXPECT_FALSE(model().interpretationTree().has_value());
    EXPECT_EQ(harness.announcementCount(Field::interpretationTree), 4);
}

TEST_F(AppModelInterpretation, PublishingSendsThePayloadUnchangedOrNothingWithoutAShow) {
    // No realised show, no payload: nothing is sent and nothing fails.
    auto result = std::make_shared<std::optional<CloudResult<void>>>();
    // The lambda is no coroutine: it reads its captures at once and hands keep() its own copy of
    // the shared pointer.
    const auto publish = [&] { return keep(model().publishInterpretation("tok"), result); };
    QCoro::Task<> idle = publish();
    // Nothing has run the event loop, so a filled result here means the publish ended without
    // suspending.
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE((*result)->ok());
    EXPECT_EQ(http().requests().size(), 0);

    // A payload the tree cannot read is still sent as it is.
    engine().interpretation = QByteArray(R"({"not":"a tree"})");
    // The arrow empties the optional; `result.reset()` would drop the shared pointer itself, and
    // keep() would then write through null.
    result->reset();
    QCoro::Task<> sent = publish();
    const std::optional<int> id = http().findPending("POST", publishPath);
    ASSERT_TRUE(id.has_value());
    const URLRequest request = *http().pendingRequest(*id);
    EXPECT_EQ(request.httpBody, engine().interpretation);
    EXPECT_EQ(request.value("Authorization"), "Bearer tok");
    EXPECT_EQ(request.value("Content-Type"), "application/json");
    EXPECT_FALSE(result->has_value()) << "the publish waits for the answer";
    ASSERT_TRUE(http().answer(*id, 204));
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE((*result)->ok());

    // An answer outside 200…299 is the caller's error.
    result->reset();
    QCoro::Task<> refused = publish();
    const std::optional<int> refusedId = http().findPending("POST", publishPath);
    ASSERT_TRUE(refusedId.has_value());
    ASSERT_TRUE(http().answer(*refusedId, 500));
    ASSERT_TRUE(result->has_value());
    // An ASSERT, since error() on the next line needs a failed result.
    ASSERT_FALSE((*result)->ok());
    EXPECT_EQ((*result)->error().httpStatus(), 500);
}

TEST_F(AppModelInterpretation, ALinkedBridgePublishesInTheBackgroundAndIgnoresTheOutcome) {
    engine().interpretation = payload("Sweep");
    model().publishInterpretationIfLinked();
    // Pending work is run before counting, so zero means that no request comes of the call, rather
    // than one that has not started yet.
    harness.runPending();
    EXPECT_EQ(http().requests().size(), 0) << "no device token: nothing is sent";

    link();
    model().publishInterpretationIfLinked();
    EXPECT_EQ(http().requests().size(), 0) << "the task starts on a later turn";
    // The payload changes after the first call but before its task has run. Both bodies are
    // therefore "Chase": the payload is read when the task starts, not when the publish is asked
    // for.
    engine().interpretation = payload("Chase");
    model().publishInterpretationIfLinked();
    harness.runPending();

    // Two publishes in flight at once, each with the payload of the moment it started.
    const std::vector<int> ids = http().pendingIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(http().pendingRequest(ids[0])->httpBody, payload("Chase"));
    EXPECT_EQ(http().pendingRequest(ids[1])->httpBody, payload("Chase"));
    // The two are ended in reverse order and in different ways, one by a lost connection and one
    // by a 500. Neither may reach the status message, which is read after runPending() has let the
    // tasks resume.
    ASSERT_TRUE(http().fail(ids[1]));
    ASSERT_TRUE(http().answer(ids[0], 500));
    harness.runPending();
    EXPECT_TRUE(model().statusMessage().isEmpty()) << "a failed refresh shows nothing";
    EXPECT_EQ(http().pendingCount(), 0);
}

TEST_F(AppModelInterpretation, AShiftShiftsTheEngineRefreshesTheTreeAndPublishes) {
    link();
    model().setInterpretationScreenVisible(true);
    engine().interpretation = payload("Chase");

    // The call runs synchronously up to the wait for the cloud, so the flag, the engine call, the
    // tree and the request can be checked with no runPending() between. The test itself refreshes
    // nothing after setting the payload, so the tree must come from the shift.
    QCoro::Task<> shift = model().shiftLightingInterpretation();
    EXPECT_TRUE(model().isShiftingInterpretation());
    EXPECT_EQ(engine().sessionMethods, QStringList{"shiftLighting"});
    EXPECT_EQ(model().interpretationTree(), InterpretationTree::decode(payload("Chase")));
    const std::optional<int> id = http().findPending("POST", publishPath);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(http().pendingRequest(*id)->httpBody, payload("Chase"));

    // A second shift while the first publishes returns at once and leaves the engine alone.
    QCoro::Task<> second = model().shiftLightingInterpretation();
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(engine().sessionMethods, QStringList{"shiftLighting"});
    EXPECT_EQ(http().pendingCount(), 1);

    ASSERT_TRUE(http().answer(*id, 200));
    // answer() resumes the waiting shift directly, so it is finished here without a turn of the
    // event loop.
    EXPECT_TRUE(shift.isReady());
    EXPECT_FALSE(model().isShiftingInterpretation());
    EXPECT_TRUE(model().statusMessage().isEmpty());
}

TEST_F(AppModelInterpretation, AShiftWhosePublishFailsSaysSoAndEnds) {
    struct Case {
        const char* name;
        std::function<void(test::PendingURLSession&, int)> answer;
        // The status is a fixed prefix followed by the error's own text: a 503 gives "Server
        // returned HTTP 503", while a lost connection passes on the message given to fail().
        QString status;
    };
    const Case cases[] = {
        {"refused", [](auto& http, int id) { ASSERT_TRUE(http.answer(id, 503)); },
         "Couldn’t publish interpretation: Server returned HTTP 503"},
        {"no connection",
         [](auto& http, int id) { ASSERT_TRUE(http.fail(id, "The network connection was lost.")); },
         "Couldn’t publish interpretation: The network connection was lost."},
    };
    for (const Case& c : cases) {
        // A fresh harness per case, since the status message and the recorded engine calls would
        // otherwise carry over. link() works on the fixture's harness, so the token is saved by
        // hand here.
        TestModelHarness own;
        ASSERT_EQ(own.cache().saveAuthToken("device-token", own.model().serverURL()), std::nullopt);
        own.engine().interpretation = payload("Sweep");
        // The screen was not made visible, and the payload goes out all the same: publishing does
        // not depend on the tree being followed.
        QCoro::Task<> shift = own.model().shiftLightingInterpretation();
        const std::optional<int> id = own.http().findPending("POST", publishPath);
        ASSERT_TRUE(id.has_value()) << c.name;
        c.answer(own.http(), *id);
        EXPECT_TRUE(shift.isReady()) << c.name;
        EXPECT_EQ(own.model().statusMessage(), c.status) << c.name;
        EXPECT_FALSE(own.model().isShiftingInterpretation()) << c.name;
        EXPECT_EQ(own.engine().sessionMethods, QStringList{"shiftLighting"})
            << c.name << ": the engine keeps its shifted interpretation";
    }
}

TEST_F(AppModelInterpretation, AnUnlinkedShiftShiftsAndRefreshesWithoutARequest) {
    struct Case {
        const char* name;
        bool session;
        // What the engine must have recorded. Without a session the list stays empty, yet the tree
        // is still refreshed from the engine's current payload.
        QStringList shifted;
    };
    const Case cases[] = {
        {"with an engine session", true, {"shiftLighting"}},
        {"without one", false, {}},
    };
    for (const Case& c : cases) {
        TestModelHarness own;
        own.engine().session = c.session;
        own.engine().interpretation = payload("Sweep");
        own.model().setInterpretationScreenVisible(true);
        QCoro::Task<> shift = own.model().shiftLightingInterpretation();
        // No device token means no request to wait for, so the shift is over when the call
        // returns.
        EXPECT_TRUE(shift.isReady()) << c.name;
        EXPECT_EQ(own.engine().sessionMethods, c.shifted) << c.name;
        EXPECT_TRUE(own.model().interpretationTree().has_value()) << c.name;
        EXPECT_FALSE(own.model().isShiftingInterpretation()) << c.name;
        EXPECT_EQ(own.http().requests().size(), 0) << c.name;
        // The flag was raised and lowered, so the Shift buttons flicker but end enabled.
        EXPECT_EQ(own.announcementCount(Field::isShiftingInterpretation), 2) << c.name;
    }
}

} // namespace
} // namespace harlune
