/*
 * Parks each request in a map under a rising id, next to the completion its coroutine awaits.
 * Whatever ends a request, an answer or a cancellation, takes it out of the map before completing
 * it, so it ends once and the code resumed finds it gone. Every answering method ends in the
 * overload that takes a whole result.
 */
#include "support/PendingURLSession.h"

#include <algorithm>

namespace harlune::test {

namespace {

// What an aborted transfer ends with.
[[gnu::noinline]] CloudResult<URLData> cancelledTransfer() {
    return CloudError(TransportError{TransportError::Code::cancelled, QStringLiteral("cancelled")});
}

} // namespace

QCoro::Task<CloudResult<URLData>> PendingURLSession::data(URLRequest request, CancelToken cancel) {
    requests_.append(request);
    // A token cancelled beforehand ends the request here: it is in `requests_`, but gets no id and
    // does not add to `cancelled_`.
    if (cancel.isCancelled()) {
        co_return cancelledTransfer();
    }
    const int id = nextId_++;
    Completion<CloudResult<URLData>> completion;
    Pending& entry = pending_[id];
    entry.request = std::move(request);
    entry.completion = completion;
    entry.onCancel = cancel.onCancel([this, id, completion] {
        if (pending_.count(id) == 0) {
            return;
        }
        ++cancelled_;
        switch (cancellation_) {
        case Cancellation::answerStillComes:
            return;
        case Cancellation::endsAtOnce:
            // The handler runs from cancel()'s own copy: dropping its subscription here is safe.
            pending_.erase(id);
            completion.complete(cancelledTransfer());
            return;
        case Cancellation::endsNextTurn:
            // Erased now, completed later: until the scheduler's turn an `answer` for this id
            // returns false. The lambda holds its own completion, as the entry is gone.
            pending_.erase(id);
            scheduler_.post([completion] { completion.complete(cancelledTransfer()); });
            return;
        }
    });
    co_return co_await completion;
}

std::vector<int> PendingURLSession::pendingIds() const {
    std::vector<int> ids;
    for (const auto& [id, entry] : pending_) {
        ids.push_back(id);
    }
    return ids;
}

std::optional<URLRequest> PendingURLSession::pendingRequest(int id) const {
    const auto found = pending_.find(id);
    if (found == pending_.end()) {
        return std::nullopt;
    }
    return found->second.request;
}

std::optional<int> PendingURLSession::findPending(const QByteArray& method,
                                                  const QString& pathSuffix) const {
    // Ids only rise and the map is sorted by them, so the first match is the oldest.
    for (const auto& [id, entry] : pending_) {
        if (entry.request.httpMethod == method && entry.request.url.path().endsWith(pathSuffix)) {
            return id;
        }
    }
    return std::nullopt;
}

int PendingURLSession::requestCount(const QString& pathSuffix) const {
    return static_cast<int>(
        std::count_if(requests_.cbegin(), requests_.cend(), [&pathSuffix](const URLRequest& r) {
            return r.url.path().endsWith(pathSuffix);
        }));
}

bool PendingURLSession::answer(int id, CloudResult<URLData> result) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) {
        return false;
    }
    // Copied out and erased first, because `complete` runs the awaiting code, which may itself
    // add, cancel or answer requests.
    const Completion<CloudResult<URLData>> completion = found->second.completion;
    pending_.erase(found);
    completion.complete(std::move(result));
    return true;
}

bool PendingURLSession::answer(int id, int status, QByteArray body) {
    const std::optional<URLRequest> request = pendingRequest(id);
    if (!request) {
        return false;
    }
    return answer(id, URLData{std::move(body), URLResponse{status, request->url}});
}

int PendingURLSession::answerAll(int status) {
    int answered = 0;
    // Walks a copy of the ids, since each answer changes the map. Requests that resumed code makes
    // meanwhile stay pending.
    for (const int id : pendingIds()) {
        answered += answer(id, status) ? 1 : 0;
    }
    return answered;
}

bool PendingURLSession::fail(int id, QString description) {
    return answer(id, TransportError{TransportError::Code::failed, std::move(description)});
}

} // namespace harlune::test
