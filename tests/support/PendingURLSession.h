#pragma once
// A URLRequestPerforming whose requests wait until the test answers them, in any order: each
// request is recorded exactly as the client built it and stays pending until `answer` (or
// `fail`) resumes the code that awaits it, inside that call. A cancelled request ends with
// TransportError::Code::cancelled on the scheduler's next turn, as an aborted transfer would,
// and is no longer pending; `setCancellation` plays other transports (see there).
//
// Main thread only.

#include "cloud/URLRequestPerforming.h"
#include "core/Completion.h"
#include "platform/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace harlune::test {

class PendingURLSession final : public URLRequestPerforming {
public:
    explicit PendingURLSession(Scheduler& scheduler) : scheduler_(scheduler) {}

    QCoro::Task<CloudResult<URLData>> data(URLRequest request, CancelToken cancel) override;

    // Every request made so far, oldest first, answered or not.
    const QList<URLRequest>& requests() const { return requests_; }
    // The waiting requests' ids, oldest first.
    std::vector<int> pendingIds() const;
    int pendingCount() const { return static_cast<int>(pending_.size()); }
    // The waiting request `id`.
    std::optional<URLRequest> pendingRequest(int id) const;
    // The oldest waiting request with this method whose URL path ends with `pathSuffix`
    // ("api/runtime/bootstrap").
    std::optional<int> findPending(const QByteArray& method, const QString& pathSuffix) const;
    // How many requests so far, answered or not, went to a URL path ending with `pathSuffix`.
    int requestCount(const QString& pathSuffix) const;
    // How many requests were cancelled while they waited.
    int cancelledCount() const { return cancelled_; }
    // How a request that is cancelled while it waits ends: on the scheduler's next turn (the
    // default); inside the cancel() call, as a Qt network reply does when it is aborted, so the
    // awaiting code resumes before the canceller goes on; or not at all, as a transfer whose
    // answer was already on its way: the cancellation is counted, and the request stays pending
    // until the test answers it.
    enum class Cancellation { endsNextTurn, endsAtOnce, answerStillComes };
    void setCancellation(Cancellation how) { cancellation_ = how; }

    // Resumes the code awaiting request `id` with `result`; false when it is not waiting.
    bool answer(int id, CloudResult<URLData> result);
    // An HTTP answer from the request's own URL.
    bool answer(int id, int status, QByteArray body = {});
    bool fail(int id, QString description = QStringLiteral("The network connection was lost."));
    // Answers every waiting request with `status`, oldest first, so no awaiting code is left
    // behind at the end of a test; returns how many were answered.
    int answerAll(int status);

private:
    struct Pending {
        URLRequest request;
        Completion<CloudResult<URLData>> completion;
        CancelToken::Subscription onCancel;
    };

    Scheduler& scheduler_;
    QList<URLRequest> requests_;
    std::map<int, Pending> pending_;
    int nextId_ = 1;
    int cancelled_ = 0;
    Cancellation cancellation_ = Cancellation::endsNextTurn;
};

} // namespace harlune::test
