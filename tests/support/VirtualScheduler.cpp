/*
 * Keeps jobs in a table by id and their firing times in a separate ordered queue, both in a shared
 * `Core`. Posting or scheduling adds to both, and `runUntil` does the running for `runPending`,
 * `advance` and `runNext`: it takes the earliest queue entry, moves the clock up to it, books any
 * repeat and then calls the function. A timer handle cancels by erasing its table row, which
 * leaves a stale queue entry to be skipped later.
 */
#include "support/VirtualScheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace harlune::test {

struct VirtualScheduler::Core {
    struct Job {
        Kind kind = Kind::posted;
        double origin = 0; // deadline of the first firing
        std::optional<double> interval;
        std::int64_t firings = 0;
        double deadline = 0;
        std::shared_ptr<const std::function<void()>> fire;
        std::uint64_t order = 0; // creation order, for `timers()`
    };

    // Breaks ties between equal deadlines in queueing order; a requeued job takes a fresh number
    // and so goes behind those already waiting for that instant.
    std::uint64_t nextSequence = 0;
    std::uint64_t nextId = 1;
    // (deadline, sequence) → job id; a job id that is gone from `jobs` was cancelled.
    std::map<std::pair<double, std::uint64_t>, std::uint64_t> queue;
    std::unordered_map<std::uint64_t, Job> jobs;

    std::uint64_t add(Job job) {
        const std::uint64_t id = nextId++;
        job.order = id;
        queue.emplace(std::make_pair(job.deadline, nextSequence++), id);
        jobs.emplace(id, std::move(job));
        return id;
    }
    void requeue(std::uint64_t id, double deadline) {
        queue.emplace(std::make_pair(deadline, nextSequence++), id);
    }
};

namespace {

class VirtualTimer final : public Timer {
public:
    VirtualTimer(std::weak_ptr<VirtualScheduler::Core> core, std::uint64_t id)
        : core_(std::move(core)), id_(id) {}
    // The weak pointer lets a handle outlive the scheduler, in which case there is nothing left to
    // cancel.
    ~VirtualTimer() override {
        if (auto core = core_.lock()) {
            core->jobs.erase(id_);
        }
    }

private:
    std::weak_ptr<VirtualScheduler::Core> core_;
    std::uint64_t id_;
};

} // namespace

VirtualScheduler::VirtualScheduler(double start) : clock_(start), core_(std::make_shared<Core>()) {}

VirtualScheduler::~VirtualScheduler() = default;

void VirtualScheduler::post(std::function<void()> job) {
    Core::Job entry;
    entry.kind = Kind::posted;
    entry.origin = entry.deadline = clock_.now();
    entry.fire = std::make_shared<const std::function<void()>>(std::move(job));
    core_->add(std::move(entry));
}

std::unique_ptr<Timer> VirtualScheduler::schedule(double delay, std::optional<double> interval,
                                                  std::function<void()> fire) {
    Core::Job entry;
    entry.kind = Kind::timer;
    entry.origin = entry.deadline = clock_.now() + (delay > 0 ? delay : 0.0);
    if (interval) {
        // The interval must stay above zero: `runUntil` divides by it and steps along it to get
        // past the present.
        entry.interval = *interval > 0 ? *interval : 0.001;
    }
    entry.fire = std::make_shared<const std::function<void()>>(std::move(fire));
    return std::make_unique<VirtualTimer>(core_, core_->add(std::move(entry)));
}

std::unique_ptr<Timer> VirtualScheduler::scheduleFrames(double interval,
                                                        std::function<void()> fire) {
    Core::Job entry;
    entry.kind = Kind::frames;
    // The first frame is due at once, not one interval from now.
    entry.origin = entry.deadline = clock_.now();
    entry.interval = interval > 0 ? interval : 1.0 / 60.0;
    entry.fire = std::make_shared<const std::function<void()>>(std::move(fire));
    return std::make_unique<VirtualTimer>(core_, core_->add(std::move(entry)));
}

void VirtualScheduler::runPending() {
    runUntil(clock_.now());
}

void VirtualScheduler::advance(double seconds) {
    const double target = clock_.now() + (seconds > 0 ? seconds : 0.0);
    runUntil(target);
    // `runUntil` leaves the clock at the last deadline it reached, so the rest is added here. If a
    // callback stalled past `target`, the clock is not turned back.
    if (clock_.now() < target) {
        clock_.set(target);
    }
}

bool VirtualScheduler::runNext() {
    const std::optional<double> next = nextDeadline();
    if (!next) {
        return false;
    }
    // After a stall the next deadline may lie in the past; running up to the present then also
    // covers everything else overdue.
    runUntil(std::max(*next, clock_.now()));
    return true;
}

void VirtualScheduler::stall(double seconds) {
    clock_.advance(seconds > 0 ? seconds : 0.0);
}

void VirtualScheduler::runUntil(double target) {
    // Jobs may queue, cancel or replace jobs while they run: every round looks again.
    const std::shared_ptr<Core> core = core_;
    for (;;) {
        auto head = core->queue.begin();
        // Work queued for the present during this loop is picked up by the same call, so a job
        // that always reposts itself would keep it from returning.
        if (head == core->queue.end() || head->first.first > target) {
            return;
        }
        const double deadline = head->first.first;
        const std::uint64_t id = head->second;
        core->queue.erase(head);
        auto found = core->jobs.find(id);
        if (found == core->jobs.end()) {
            continue; // cancelled
        }
        if (clock_.now() < deadline) {
            clock_.set(deadline);
        }
        Core::Job& job = found->second;
        // The callback may destroy its own timer, which erases the row `job` refers to; this copy
        // keeps the function alive until it returns.
        const std::shared_ptr<const std::function<void()>> fire = job.fire;
        job.firings += 1;
        if (job.interval) {
            // The next deadline after now on the job's own grid: a missed one is not made up.
            const double now = clock_.now();
            // With origin 1000, interval 0.5 and a stall to 1001.2, floor(2.4) + 1 = 3, so the
            // next deadline is 1001.5 and the points passed over share this one firing.
            double steps = std::floor((now - job.origin) / *job.interval) + 1;
            while (job.origin + steps * *job.interval <= now) {
                steps += 1; // the division may round just below a grid point
            }
            job.deadline = job.origin + steps * *job.interval;
            // Booked before the callback runs, so that the callback can already see the next
            // firing or cancel it.
            core->requeue(id, job.deadline);
        } else if (job.kind == Kind::posted) {
            core->jobs.erase(found);
        } else {
            // The row stays in `jobs` without a queue entry until its handle is destroyed;
            // infinity is what makes `timers()` leave it out.
            job.deadline = std::numeric_limits<double>::infinity(); // fired; the handle remains
        }
        (*fire)();
    }
}

std::vector<VirtualScheduler::Entry> VirtualScheduler::timers() const {
    std::vector<std::pair<std::uint64_t, Entry>> ordered;
    for (const auto& [id, job] : core_->jobs) {
        if (job.kind == Kind::posted || !std::isfinite(job.deadline)) {
            continue;
        }
        ordered.push_back({job.order, {job.kind, job.deadline, job.interval, job.firings}});
    }
    // `jobs` is unordered, so creation order has to be restored here.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> entries;
    for (auto& [order, entry] : ordered) {
        entries.push_back(entry);
    }
    return entries;
}

int VirtualScheduler::postedCount() const {
    int count = 0;
    for (const auto& [id, job] : core_->jobs) {
        count += job.kind == Kind::posted ? 1 : 0;
    }
    return count;
}

std::optional<double> VirtualScheduler::nextDeadline() const {
    // Cancelled entries linger in the queue, so the first key is not enough: with 1001 cancelled
    // and 1002 live, the answer is 1002.
    for (const auto& [key, id] : core_->queue) {
        if (core_->jobs.contains(id)) {
            return key.first;
        }
    }
    return std::nullopt;
}

} // namespace harlune::test
