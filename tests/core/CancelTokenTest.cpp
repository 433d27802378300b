/*
 * Checks how cancellation reaches handlers through a token, its copies and the subscriptions that
 * keep handlers registered.
 */
#include "core/CancelToken.h"

#include <vector>

#include <gtest/gtest.h>

namespace harlune {
namespace {

TEST(CancelToken, RunsEachLiveHandlerOnceInOrderAndSharesTheFlagWithCopies) {
    CancelToken token;
    const CancelToken copy = token;
    std::vector<int> calls;
    auto first = token.onCancel([&calls] { calls.push_back(1); });
    auto dropped = token.onCancel([&calls] { calls.push_back(2); });
    auto third = copy.onCancel([&calls] { calls.push_back(3); });
    // Assigning an empty subscription releases the old one and unregisters handler 2, so calls
    // ends as {1, 3}.
    dropped = CancelToken::Subscription(); // the work it stopped has finished

    EXPECT_FALSE(copy.isCancelled());
    copy.cancel();
    // The second cancel, made through the other copy, must not run the handlers again.
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(CancelToken, AHandlerRegisteredAfterCancellationRunsAtOnce) {
    CancelToken token;
    token.cancel();
    bool ran = false;
    auto subscription = token.onCancel([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(CancelToken, ASubscriptionMayOutliveItsToken) {
    CancelToken::Subscription subscription;
    {
        CancelToken token;
        // The subscription leaves the block still registered, while its token is destroyed there.
        subscription = token.onCancel([] {});
    }
    SUCCEED(); // destroying the subscription now touches nothing
}

} // namespace
} // namespace harlune
