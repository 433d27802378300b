#pragma once
// One result that a coroutine waits for and some other code delivers later: a timer, a finished
// task, a test that answers a request. `co_await completion` suspends until `complete` is called
// (or goes on at once when it already was) and yields the value. Copies share one state.
//
// One thread: complete and await on the thread that runs the coroutine. `complete` resumes the
// waiting coroutine inside the call, so the caller must be ready for that code to run there;
// code that must not be re-entered posts the call to a later turn instead.

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace harlune {

template <class T> class Completion final {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    Completion() : state_(std::make_shared<State>()) {}

    // Delivers `value` and resumes the waiter; false (and nothing happens) when a value was
    // delivered before.
    bool complete(T value) const {
        if (state_->value) {
            return false;
        }
        state_->value.emplace(std::move(value));
        if (auto waiter = std::exchange(state_->waiter, {})) {
            waiter.resume();
        }
        return true;
    }

    bool isCompleted() const { return state_->value.has_value(); }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        T await_resume() { return std::move(*state->value); }
    };

    // One coroutine at a time may wait.
    Awaiter operator co_await() const noexcept { return Awaiter{state_}; }

private:
    std::shared_ptr<State> state_;
};

} // namespace harlune
