#pragma once
// A cancellation flag shared by a task and the work it awaits. The task that owns the work calls
// cancel(); the work (an HTTP transfer, a download) registers a handler that stops what is in
// flight, and checks isCancelled() between its steps. Copies share one flag.
//
// One thread: a token is cancelled and watched on the thread that runs the work it cancels (the
// main thread for the model's tasks). Handlers run on that thread, inside cancel().

#include <functional>
#include <map>
#include <memory>

namespace harlune {

class CancelToken final {
    struct State {
        bool cancelled = false;
        int nextId = 0;
        std::map<int, std::function<void()>> handlers;
    };

public:
    // Removes its handler when destroyed, so a handler never outlives the work it stops.
    class Subscription final {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}
        Subscription(Subscription&& other) noexcept
            : state_(std::move(other.state_)), id_(other.id_) {
            other.state_.reset();
        }
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
                id_ = other.id_;
                other.state_.reset();
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { release(); }

    private:
        void release() {
            if (auto state = state_.lock()) {
                state->handlers.erase(id_);
            }
            state_.reset();
        }

        std::weak_ptr<State> state_;
        int id_ = 0;
    };

    CancelToken() : state_(std::make_shared<State>()) {}

    // Marks the token cancelled and runs every registered handler once, in registration order.
    // Later calls do nothing.
    void cancel() const {
        if (state_->cancelled) {
            return;
        }
        state_->cancelled = true;
        auto handlers = std::move(state_->handlers);
        state_->handlers.clear();
        for (auto& [id, handler] : handlers) {
            handler();
        }
    }

    bool isCancelled() const { return state_->cancelled; }

    // Runs `handler` when the token is cancelled, at once when it already is. The handler stays
    // registered while the returned subscription lives.
    [[nodiscard]] Subscription onCancel(std::function<void()> handler) const {
        if (state_->cancelled) {
            handler();
            return {};
        }
        const int id = state_->nextId++;
        state_->handlers.emplace(id, std::move(handler));
        return Subscription(state_, id);
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace harlune
