#pragma once
// A URLRequestPerforming for tests: records every request exactly as the client built it
// (timeout and cache policy included, which a server cannot see), then forwards it to an inner
// session, or, without one, answers with the scripted result.

#include "cloud/URLRequestPerforming.h"

#include <QList>

#include <memory>
#include <optional>
#include <utility>

namespace harlune::test {

class RecordingURLSession final : public URLRequestPerforming {
public:
    explicit RecordingURLSession(std::shared_ptr<URLRequestPerforming> inner = nullptr)
        : inner_(std::move(inner)) {}

    // What data() answers when there is no inner session.
    void setScriptedResult(CloudResult<URLData> result) { scripted_.emplace(std::move(result)); }

    const QList<URLRequest>& requests() const { return requests_; }

    QCoro::Task<CloudResult<URLData>> data(URLRequest request, CancelToken cancel) override {
        requests_.append(request);
        if (inner_) {
            co_return co_await inner_->data(std::move(request), std::move(cancel));
        }
        if (scripted_) {
            co_return *scripted_;
        }
        co_return TransportError{TransportError::Code::failed,
                                 QStringLiteral("No answer scripted")};
    }

private:
    std::shared_ptr<URLRequestPerforming> inner_;
    std::optional<CloudResult<URLData>> scripted_;
    QList<URLRequest> requests_;
};

} // namespace harlune::test
