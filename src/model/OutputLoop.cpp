#include "model/OutputLoop.h"

#include "audio/HopQueue.h"
#include "audio/MicCapture.h"
#include "core/InheritingMutex.h"
#include "dmx/LiveDmxOutput.h"
#include "platform/ThreadPriority.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace harlune {

namespace {

constexpr double kFrameInterval = 1.0 / 60.0;
constexpr long kFrameIntervalNanoseconds = 16'666'667;
// A tick that follows the previous one at once still moves the show on.
constexpr double kShortestTickSeconds = 0.001;
// Every fifth tick refreshes the plot, the live scheme and the interpretation payload.
constexpr std::int64_t kVisualRefreshTicks = 5;
// The rate a silent stand-in hop claims.
constexpr double kSilentHopSampleRate = 44100.0;
// How often a real-time loop raises the script engine's helper threads that appeared since: once
// a second.
constexpr std::int64_t kHelperRaiseTicks = 60;

// What the engine hears while no capture runs: every band at the floor.
MicHop silentHop(double dt) {
    MicHop hop;
    hop.levels = BandDecibelLevels{};
    hop.dt = dt;
    hop.sampleRate = kSilentHopSampleRate;
    return hop;
}

} // namespace

// Jobs from the output thread for the main thread, behind a mutex of their own, with at most one
// wake-up of the main thread waiting; the wake-up carries no data, so everything a job needs
// crosses under the mutex. The wake-up is one write to an eventfd that the main thread's event
// loop watches: no event object is made and no lock of Qt's is taken on the output thread.
class OutputLoopMailbox final : public QObject {
public:
    // Main thread.
    OutputLoopMailbox() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wakeFd_ < 0) {
            // Without it the main thread would never hear of a tick: the screens would freeze.
            qFatal("OutputLoop: no eventfd for the main thread (%d)", errno);
        }
        notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                         &OutputLoopMailbox::deliver);
    }
    ~OutputLoopMailbox() override {
        notifier_.reset();
        ::close(wakeFd_);
    }
    OutputLoopMailbox(const OutputLoopMailbox&) = delete;
    OutputLoopMailbox& operator=(const OutputLoopMailbox&) = delete;

    // Any thread.
    void post(std::function<void()> job) {
        bool wake = false;
        {
            const std::lock_guard lock(lock_);
            jobs_.push_back(std::move(job));
            wake = !wakePosted_;
            wakePosted_ = true;
        }
        if (wake) {
            const std::uint64_t one = 1;
            (void)!::write(wakeFd_, &one, sizeof one);
        }
    }

    // Main thread.
    void deliver() {
        std::uint64_t count = 0;
        (void)!::read(wakeFd_, &count, sizeof count);
        {
            const std::lock_guard lock(lock_);
            running_.swap(jobs_); // both keep their storage from one delivery to the next
            wakePosted_ = false;
        }
        for (std::function<void()>& job : running_) {
            job();
        }
        running_.clear();
    }

private:
    const int wakeFd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    InheritingMutex lock_;
    std::vector<std::function<void()>> jobs_; // guarded by lock_
    bool wakePosted_ = false;                 // guarded by lock_
    std::vector<std::function<void()>> running_;
};

bool CaptureHopSource::isCapturing() const {
    return capture_.isCapturing();
}

void CaptureHopSource::drain(std::vector<MicHop>& out) {
    std::vector<MicHop> hops = capture_.drainPendingHops();
    out.insert(out.end(), std::make_move_iterator(hops.begin()),
               std::make_move_iterator(hops.end()));
}

bool QueueHopSource::isCapturing() const {
    return queue_->isCapturing();
}

void QueueHopSource::drain(std::vector<MicHop>& out) {
    queue_->drain(out);
}

// Output thread only (the caller's thread with the inline executor).
struct OutputLoop::State {
    State(std::unique_ptr<EngineHosting> engine, Environment environment)
        : engine(std::move(engine)), scheduler(environment.scheduler),
          clock(environment.scheduler.clock()), output(environment.output), hops(environment.hops) {
        hopScratch.reserve(HopQueue::capacity);
    }

    std::unique_ptr<EngineHosting> engine;
    Scheduler& scheduler; // the inline executor's frame timer only
    const Clock& clock;
    LiveDmxOutput& output;
    HopSource& hops;

    OutputSettings settings;
    bool interpretationVisible = false;
    bool ticking = false;
    std::optional<double> lastTickTime;
    std::vector<MicHop> hopScratch;
    DmxBuffers lastEngineBuffers;
    DmxBuffers preview;
    OutputSnapshot snapshot;
    // The inline executor's frame timer.
    std::unique_ptr<Timer> frameTimer;

    void tick();
    void sendMerged(const DmxBuffers& engineBuffers);
    // The inline executor's snapshot: `snapshot` made complete.
    void fillSnapshot();
    // The own thread's: `to`, a snapshot handed back by the main thread (or a fresh one),
    // becomes the current one; its buffers' storage is reused.
    void fillInto(OutputSnapshot& to) const;
};

// Between the threads.
struct OutputLoop::Shared {
    // The locks the output thread shares with the main thread raise a preempted holder.
    InheritingMutex queueLock;
    std::vector<Command> queue; // guarded by queueLock
    bool ticking = false;       // guarded by queueLock: whether a command may wait for a tick
    bool stopping = false;      // guarded by queueLock

    InheritingMutex slotLock;
    std::unique_ptr<OutputSnapshot> slot;  // guarded by slotLock
    std::unique_ptr<OutputSnapshot> spare; // guarded by slotLock: one the main thread is done with
    std::atomic<bool> wakePending{false};

    std::atomic<long> threadId{0};
    std::atomic<bool> realtime{false};
    int eventFd = -1;
    int timerFd = -1;
    std::thread thread;

    ~Shared() {
        for (const int fd : {eventFd, timerFd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

void OutputLoop::State::tick() {
    const double now = clock.now();
    const double dt =
        lastTickTime ? std::max(now - *lastTickTime, kShortestTickSeconds) : kFrameInterval;
    lastTickTime = now;
    snapshot.tickCount += 1;
    const bool refreshVisuals = snapshot.tickCount % kVisualRefreshTicks == 0;

    hopScratch.clear();
    if (!engine->hasRealizedShow()) {
        // Audio heard before there is a show to light is stale by the time one appears: it is
        // let go every tick instead of reaching the engine in one burst later.
        hops.drain(hopScratch);
        hopScratch.clear();
        sendMerged(lastEngineBuffers);
        return;
    }

    std::optional<QString> frame;
    if (hops.isCapturing()) {
        hops.drain(hopScratch);
        frame =
            hopScratch.empty() ? engine->latestFrameJSON() : engine->updateClassical(hopScratch);
        hopScratch.clear();
    } else {
        const MicHop silent = silentHop(dt);
        frame = engine->updateClassical(std::span<const MicHop>(&silent, 1));
    }
    std::optional<UniverseBuffers> buffers;
    if (frame) {
        // The show was found realised at the top of this tick; asking again costs a script call.
        buffers = engine->stepRealizedShow(*frame, dt, refreshVisuals);
    }
    if (!buffers) {
        sendMerged(lastEngineBuffers);
        return;
    }

    snapshot.steppedTicks += 1;
    snapshot.trace.push(engine->lastNormalizedBands());
    snapshot.beat = engine->lastBeat();
    if (refreshVisuals) {
        snapshot.refreshedTicks += 1;
        snapshot.plot = engine->lightingPlot();
        snapshot.scheme = engine->liveScheme();
        if (interpretationVisible) {
            snapshot.interpretationReads += 1;
            snapshot.interpretationPayload = engine->interpretationPayload();
        }
    }
    lastEngineBuffers = std::move(*buffers);
    sendMerged(lastEngineBuffers);
}

void OutputLoop::State::sendMerged(const DmxBuffers& engineBuffers) {
    DeskMerge::mergeInto(preview, engineBuffers, settings.desk);
    DmxOutputRouter::sendAlongRoutes(output, preview, settings.routes, settings.dmx);
    snapshot.sends += 1;
}

void OutputLoop::State::fillSnapshot() {
    snapshot.preview = preview;
    snapshot.engineBuffers = lastEngineBuffers;
    snapshot.enttec = EnttecPortState{output.enttecPortIsOpen(), output.enttecPortPath(),
                                      output.enttecOpenFailure()};
}

void OutputLoop::State::fillInto(OutputSnapshot& to) const {
    DmxBuffers keptPreview = std::move(to.preview);
    DmxBuffers keptEngineBuffers = std::move(to.engineBuffers);
    to = snapshot; // its own buffer maps stay empty on this executor
    to.preview = std::move(keptPreview);
    to.engineBuffers = std::move(keptEngineBuffers);
    DeskMerge::assignBuffers(to.preview, preview);
    DeskMerge::assignBuffers(to.engineBuffers, lastEngineBuffers);
    to.enttec = EnttecPortState{output.enttecPortIsOpen(), output.enttecPortPath(),
                                output.enttecOpenFailure()};
}

OutputLoop::OutputLoop(Executor executor, std::unique_ptr<EngineHosting> engine,
                       Environment environment)
    : executor_(executor), state_(std::make_unique<State>(std::move(engine), environment)),
      shared_(std::make_unique<Shared>()), mailbox_(std::make_unique<OutputLoopMailbox>()) {}

OutputLoop::~OutputLoop() {
    shutdown();
}

void OutputLoop::setSnapshotReceiver(std::function<void(const OutputSnapshot&)> receiver) {
    receiver_ = std::move(receiver);
}

long OutputLoop::threadId() const {
    return shared_->threadId.load(std::memory_order_acquire);
}

// --- Commands

namespace {

class TickingHandle final : public Timer {
public:
    explicit TickingHandle(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~TickingHandle() override { stop_(); }

private:
    std::function<void()> stop_;
};

} // namespace

std::unique_ptr<Timer> OutputLoop::startTicking() {
    post(
        [this](State& state) {
            if (state.ticking) {
                return;
            }
            state.ticking = true;
            if (executor_ == Executor::inlineOnCaller) {
                state.frameTimer = state.scheduler.scheduleFrames(kFrameInterval, [this] {
                    state_->tick();
                    state_->fillSnapshot();
                    receive(state_->snapshot);
                });
                return;
            }
            {
                const std::lock_guard lock(shared_->queueLock);
                shared_->ticking = true;
            }
            // Absolute deadlines from now on, so the rate never drifts; the first is now.
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            itimerspec spec{};
            spec.it_value = now;
            spec.it_interval.tv_nsec = kFrameIntervalNanoseconds;
            ::timerfd_settime(shared_->timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
        },
        true);
    return std::make_unique<TickingHandle>([this] { stopTicking(); });
}

void OutputLoop::tickNow() {
    post([](State& state) { state.tick(); }, true);
}

void OutputLoop::stopTicking() {
    post(
        [this](State& state) {
            state.ticking = false;
            state.lastTickTime.reset();
            state.frameTimer.reset();
            if (executor_ == Executor::ownThread) {
                const itimerspec disarmed{};
                ::timerfd_settime(shared_->timerFd, 0, &disarmed, nullptr);
                const std::lock_guard lock(shared_->queueLock);
                shared_->ticking = false;
            }
        },
        true);
}

void OutputLoop::loadHarness(QString script) {
    post([script = std::move(script)](State& state) { state.engine->loadHarness(script); }, false);
}

void OutputLoop::loadCachedShow(QByteArray subsetJSON) {
    post([subset = std::move(subsetJSON)](State& state) { state.engine->loadCachedShow(subset); },
         false);
}

void OutputLoop::applyControl(EngineHost::ControlArguments arguments) {
    post(
        [arguments = std::move(arguments)](State& state) {
            if (state.engine->hasSession()) {
                state.engine->applyControl(arguments);
            }
        },
        false);
}

void OutputLoop::setForcedDrop(bool active) {
    post([active](State& state) { state.engine->setForcedDrop(active); }, false);
}

void OutputLoop::replaceDropDetector() {
    post([](State& state) { state.engine->replaceDropDetector(); }, false);
}

void OutputLoop::invokeSessionMethod(const char* name) {
    post(
        [name](State& state) {
            if (state.engine->hasSession()) {
                state.engine->invokeSessionMethod(name);
            }
        },
        false);
}

void OutputLoop::run(std::function<void(EngineHosting&)> command) {
    post([command = std::move(command)](State& state) { command(*state.engine); }, false);
}

void OutputLoop::setOutputSettings(OutputSettings settings) {
    post([settings =
              std::move(settings)](State& state) mutable { state.settings = std::move(settings); },
         false);
}

void OutputLoop::setInterpretationVisible(bool visible) {
    post([visible](State& state) { state.interpretationVisible = visible; }, false);
}

void OutputLoop::sendMergedNow(std::optional<DmxBuffers> engineBuffers) {
    post([buffers = std::move(engineBuffers)](
             State& state) { state.sendMerged(buffers ? *buffers : state.lastEngineBuffers); },
         true);
}

void OutputLoop::disconnectEnttec() {
    post([](State& state) { state.output.disconnectEnttec(); }, false);
}

void OutputLoop::postQuestion(Deliver deliver, Question question) {
    if (shutDown_) {
        deliver(nullptr);
        return;
    }
    if (executor_ == Executor::inlineOnCaller) {
        std::shared_ptr<void> box = question(*state_->engine);
        deliver(std::move(box));
        return;
    }
    const std::uint64_t id = ++nextAnswerId_;
    pendingAnswers_.emplace(id, std::move(deliver));
    post(
        [this, id, question = std::move(question)](State& state) {
            std::shared_ptr<void> box = question(*state.engine);
            mailbox_->post(
                [this, id, box = std::move(box)]() mutable { deliverAnswer(id, std::move(box)); });
        },
        true);
}

void OutputLoop::deliverAnswer(std::uint64_t id, std::shared_ptr<void> box) {
    const auto found = pendingAnswers_.find(id);
    if (found == pendingAnswers_.end()) {
        return;
    }
    Deliver deliver = std::move(found->second);
    pendingAnswers_.erase(found);
    deliver(std::move(box));
}

// --- Executors

void OutputLoop::post(Command command, bool wake) {
    if (shutDown_) {
        return;
    }
    if (executor_ == Executor::inlineOnCaller) {
        command(*state_);
        state_->fillSnapshot();
        receive(state_->snapshot);
        return;
    }
    if (!shared_->thread.joinable()) {
        startThread();
    }
    bool wakeUp = wake;
    {
        const std::lock_guard lock(shared_->queueLock);
        shared_->queue.push_back(std::move(command));
        wakeUp = wakeUp || !shared_->ticking;
    }
    if (wakeUp) {
        const std::uint64_t one = 1;
        (void)!::write(shared_->eventFd, &one, sizeof one);
    }
}

void OutputLoop::startThread() {
    shared_->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    shared_->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (shared_->eventFd < 0 || shared_->timerFd < 0) {
        // Without these the thread could neither wake nor tick: the program cannot light.
        qFatal("OutputLoop: no eventfd or timerfd (%d)", errno);
    }
    shared_->thread = std::thread([this] { threadMain(); });
}

void OutputLoop::threadMain() {
    ::pthread_setname_np(::pthread_self(), "harlune-output");
    const bool realtime = ThreadPriority::makeCurrentThreadRealtime();
    shared_->realtime.store(realtime, std::memory_order_relaxed);
    shared_->threadId.store(static_cast<long>(::syscall(SYS_gettid)), std::memory_order_release);
    State& state = *state_;
    std::vector<Command> batch;
    std::unique_ptr<OutputSnapshot> unsent;
    bool running = true;
    while (running) {
        pollfd fds[2] = {{shared_->eventFd, POLLIN, 0}, {shared_->timerFd, POLLIN, 0}};
        bool pending = false;
        {
            const std::lock_guard lock(shared_->queueLock);
            pending = !shared_->queue.empty() || shared_->stopping;
        }
        const int ready = ::poll(fds, 2, pending ? 0 : -1);
        if (ready < 0 && errno != EINTR) {
            qFatal("OutputLoop: poll failed (%d)", errno);
        }
        std::uint64_t count = 0;
        if (fds[0].revents & POLLIN) {
            (void)!::read(shared_->eventFd, &count, sizeof count);
        }
        bool tickDue = false;
        if (fds[1].revents & POLLIN) {
            // Missed deadlines after a stall fire once; the next keeps to the schedule.
            tickDue = ::read(shared_->timerFd, &count, sizeof count) == sizeof count;
        }

        // Whatever was posted before this tick applies in it, in the order posted.
        {
            const std::lock_guard lock(shared_->queueLock);
            batch.swap(shared_->queue);
            running = !shared_->stopping;
        }
        const bool worked = !batch.empty() || tickDue;
        for (Command& command : batch) {
            command(state);
        }
        batch.clear();
        if (tickDue && state.ticking) {
            state.tick();
            // The engine's helpers start at normal priority; a tick waits for them during a
            // collection, so they keep the loop's own priority.
            if (realtime && state.snapshot.tickCount % kHelperRaiseTicks == 1) {
                (void)ThreadPriority::raiseScriptEngineHelpers();
            }
        }
        if (!worked) {
            continue;
        }
        // Two snapshots go round between the threads, so the hand-over allocates nothing.
        if (!unsent) {
            const std::lock_guard lock(shared_->slotLock);
            unsent = std::move(shared_->spare);
        }
        if (!unsent) {
            unsent = std::make_unique<OutputSnapshot>();
        }
        state.fillInto(*unsent);
        {
            const std::lock_guard lock(shared_->slotLock);
            std::swap(shared_->slot, unsent); // one the main thread skipped comes back
        }
        if (!shared_->wakePending.exchange(true, std::memory_order_acq_rel)) {
            mailbox_->post([this] { takeSnapshot(); });
        }
    }
    // The script context was made on this thread and goes with it.
    state.frameTimer.reset();
    state.engine.reset();
}

void OutputLoop::takeSnapshot() {
    shared_->wakePending.store(false, std::memory_order_release);
    if (priority_ == Priority::pending) {
        // The thread has run: it knows whether the scheduler granted it real time.
        if (shared_->realtime.load(std::memory_order_relaxed)) {
            priority_ = Priority::realtime;
        } else {
            priority_ = Priority::normal;
            ThreadPriority::requestHighPriority(
                threadId(), ThreadPriority::highPriorityNice,
                [context = QPointer<QObject>(mailbox_.get()), this](bool granted) {
                    if (context && granted) {
                        priority_ = Priority::raisedNice;
                    }
                });
        }
    }
    std::unique_ptr<OutputSnapshot> snapshot;
    {
        const std::lock_guard lock(shared_->slotLock);
        snapshot = std::move(shared_->slot);
    }
    if (!snapshot) {
        return;
    }
    std::swap(latest_, *snapshot);
    if (receiver_) {
        receiver_(latest_);
    }
    // The one just replaced goes back to be filled again, its buffers already the right size.
    const std::lock_guard lock(shared_->slotLock);
    if (!shared_->spare) {
        shared_->spare = std::move(snapshot);
    }
}

void OutputLoop::receive(OutputSnapshot snapshot) {
    latest_ = std::move(snapshot);
    if (receiver_) {
        receiver_(latest_);
    }
}

void OutputLoop::shutdown() {
    if (shutDown_) {
        return;
    }
    if (executor_ == Executor::ownThread && shared_->thread.joinable()) {
        {
            const std::lock_guard lock(shared_->queueLock);
            shared_->stopping = true;
        }
        const std::uint64_t one = 1;
        (void)!::write(shared_->eventFd, &one, sizeof one);
        shared_->thread.join();
    } else {
        state_->frameTimer.reset();
    }
    shutDown_ = true;
    // Answers that never came: their waiters go on with the abandoned value.
    std::map<std::uint64_t, Deliver> owed = std::move(pendingAnswers_);
    pendingAnswers_.clear();
    for (auto& [id, deliver] : owed) {
        deliver(nullptr);
    }
    // Jobs for this loop still queued on the main thread are dropped with their context.
    mailbox_ = std::make_unique<OutputLoopMailbox>();
}

} // namespace harlune
