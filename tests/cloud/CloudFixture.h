#pragma once
// Shared set-up of the cloud client tests: a local test cloud, the production session and a
// way to await an operation from plain test code.

#include "cloud/BridgeAPIClient.h"
#include "cloud/NetworkURLSession.h"
#include "support/AwaitTask.h"
#include "support/TestCloud.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace harlune::test {

// The operation's result; a test failure (and a transport error) when it never completes.
template <class T> CloudResult<T> complete(QCoro::Task<CloudResult<T>> task) {
    std::optional<CloudResult<T>> result = awaitTask(std::move(task));
    if (!result) {
        ADD_FAILURE() << "the cloud operation did not complete";
        return TransportError{TransportError::Code::failed, QStringLiteral("did not complete")};
    }
    return std::move(*result);
}

// Turns any operation into "its error, if it failed", for tables over different operations.
template <class T>
QCoro::Task<std::optional<CloudError>> failureOf(QCoro::Task<CloudResult<T>> task) {
    CloudResult<T> result = co_await task;
    if (result) {
        co_return std::nullopt;
    }
    co_return result.error();
}

inline std::optional<CloudError> failureOfCompleted(QCoro::Task<std::optional<CloudError>> task) {
    auto result = awaitTask(std::move(task));
    if (!result) {
        ADD_FAILURE() << "the cloud operation did not complete";
        return CloudError(TransportError{TransportError::Code::failed, QStringLiteral("hung")});
    }
    return *result;
}

class CloudFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cloud.start()) << "the local test cloud did not start"; }

    BridgeAPIClient client() const { return BridgeAPIClient(cloud.baseUrl(), session); }
    BridgeAPIClient client(const QUrl& base) const { return BridgeAPIClient(base, session); }
    QString token() const { return cloud.deviceToken(); }

    TestCloud cloud;
    std::shared_ptr<NetworkURLSession> session = std::make_shared<NetworkURLSession>();
};

} // namespace harlune::test
