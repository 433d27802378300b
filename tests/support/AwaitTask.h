#pragma once
// Waits for a QCoro task from plain test code by turning the event loop, with a deadline, so a
// task that never completes fails the test instead of hanging it. Works for result types that
// have no default value (QCoro::waitFor needs one).

#include "support/EventLoop.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace harlune::test {

namespace detail {

template <class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    out->emplace(co_await task);
}

} // namespace detail

// The task's result, or nothing when it did not complete within `timeoutMs`.
template <class T> std::optional<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 15000) {
    auto out = std::make_shared<std::optional<T>>();
    detail::storeResult(std::move(task), out);
    processEventsUntil([&out] { return out->has_value(); }, timeoutMs);
    return *out;
}

} // namespace harlune::test
