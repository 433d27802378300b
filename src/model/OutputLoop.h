#pragma once
// Everything between an analysed hop and the wire, on a thread of its own ("harlune-output"), so
// that painting, layout, cloud answers or a stalled event loop never hold the lights back.
//
// Which state lives where:
// - Output thread only: the engine session (`EngineHosting`; the script context is created, used
//   and destroyed on this thread), the tick's clock reading, dt and tick count, the engine's last
//   buffers, the band trace, the loop's copy of the desk, routes and output switches, the desk
//   merge, `LiveDmxOutput` with its Art-Net sends and Enttec writes, the 60 Hz deadline (a
//   timerfd on CLOCK_MONOTONIC) and whether the interpretation screen wants a tree.
// - Main thread only: the application model and everything it publishes; the copy of the newest
//   snapshot it was handed; the answers still owed to it.
// - Shared: the command queue (a mutex held only to push or to swap the queue out), the
//   latest-wins snapshot slot (a mutex held only to swap one pointer) with its one pending
//   wake-up flag, and the hop queue from the audio thread (lock-free).
//
// Commands (main → output), applied in the order posted, all of them at the start of the next
// tick at the latest: start and stop ticking; load the script, a cached show, a show (answers the
// subset); control (mode, blend, theme, themes, dimmer), forced drop, a new drop detector and the
// session's shift methods, each skipped without a session; the output settings (desk, routes,
// switches, host); whether the interpretation screen is shown; close the serial port; and
// questions the model awaits (the interpretation payload, whether a show is realised). A command
// whose effect must be seen at once — an edit of the desk or the routes sends the merged frame —
// wakes the loop, still in order with the rest; so does any command while the loop is not
// ticking.
//
// Snapshot (output → main), after each tick and each batch of commands: tick count and the
// counts of stepped, refreshed and sent ticks (so a model that skipped snapshots still knows
// what changed), the band trace, the beat, the lighting plot and live scheme of the last refresh,
// the interpretation payload read on that refresh while its screen is shown, the merged preview,
// the engine's own last buffers and the serial port's state. It goes into the latest-wins slot and
// at most one wake-up is posted to the main thread; the loop never waits for it, and a slow main
// thread simply takes the newest one.
//
// The tick follows the model's rules unchanged: dt from the previous tick (1/60 s first, at
// least 1 ms), every fifth tick refreshes the visuals, the frame from the hops since the previous
// tick (the engine's latest frame without new hops, one silent hop without a capture, nothing
// analysed before a show is realised), the step, and on every tick the merge with the desk and
// the sends along the routes in order, with or without a new frame.
//
// Two executors. `ownThread` is the program's. `inlineOnCaller` runs everything on the calling
// thread — commands when posted, ticks from the scheduler's frame timer, snapshots and answers
// handed over at once — so model tests keep running the loop in virtual time.
//
// Neither thread blocks on the other, except at shutdown: stop, then join (every call into the
// engine is bounded by the script's time limit, every serial write by the port's).

#include "audio/AudioBands.h"
#include "dmx/DmxOutputRouter.h"
#include "dmx/SerialPortError.h"
#include "dmx/UniverseRoute.h"
#include "model/DeskMerge.h"
#include "model/EngineHosting.h"
#include "platform/Scheduler.h"
#include "show/DropDiagnostics.h"
#include "show/LightingPlot.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace harlune {

class HopQueue;
class LiveDmxOutput;
class MicCapture;
class OutputLoopMailbox;

// Where the tick takes the audio analysed since the previous tick.
class HopSource {
public:
    virtual ~HopSource() = default;
    virtual bool isCapturing() const = 0;
    // Appends the hops queued since the last drain to `out`, oldest first.
    virtual void drain(std::vector<MicHop>& out) = 0;
};

// The capture's own main-thread queue (the inline executor's source).
class CaptureHopSource final : public HopSource {
public:
    explicit CaptureHopSource(MicCapture& capture) : capture_(capture) {}
    bool isCapturing() const override;
    void drain(std::vector<MicHop>& out) override;

private:
    MicCapture& capture_;
};

// The hop queue the capture fills from the audio thread (the output thread's source).
class QueueHopSource final : public HopSource {
public:
    explicit QueueHopSource(std::shared_ptr<HopQueue> queue) : queue_(std::move(queue)) {}
    bool isCapturing() const override;
    void drain(std::vector<MicHop>& out) override;

private:
    std::shared_ptr<HopQueue> queue_;
};

// What the merge reads: the desk, the routes in send order and the output switches and host.
struct OutputSettings {
    DeskState desk;
    std::vector<UniverseRoute> routes;
    DmxOutputSettings dmx;
};

struct EnttecPortState {
    bool isOpen = false;
    std::optional<QString> path;
    std::optional<SerialPortError> openFailure;

    bool operator==(const EnttecPortState&) const = default;
};

struct OutputSnapshot {
    std::int64_t tickCount = 0;
    std::int64_t steppedTicks = 0;   // ticks whose step gave buffers
    std::int64_t refreshedTicks = 0; // of those, the ones that refreshed the visuals
    std::int64_t sends = 0;          // merges sent: every tick and every at-once send
    MicBandTrace trace;
    BeatReadout beat;
    LightingPlot plot;
    QList<ThemePaletteColor> scheme;
    // Read on the latest refresh tick while the interpretation screen was shown.
    std::int64_t interpretationReads = 0;
    std::optional<QByteArray> interpretationPayload;
    DmxBuffers preview;       // the merged buffers of the latest send
    DmxBuffers engineBuffers; // the engine's own buffers of the latest step
    EnttecPortState enttec;
};

class OutputLoop final {
public:
    enum class Executor { inlineOnCaller, ownThread };

    struct Environment {
        // The inline executor's frame timer and clock; the own thread keeps its own deadline on
        // the monotonic clock and uses only this scheduler's clock for dt.
        Scheduler& scheduler;
        LiveDmxOutput& output;
        HopSource& hops;
    };

    // Nothing runs yet: the own thread starts with the first command.
    OutputLoop(Executor executor, std::unique_ptr<EngineHosting> engine, Environment environment);
    // `shutdown`.
    ~OutputLoop();

    OutputLoop(const OutputLoop&) = delete;
    OutputLoop& operator=(const OutputLoop&) = delete;

    Executor executor() const { return executor_; }

    // Receives each snapshot the main thread takes (main thread).
    void setSnapshotReceiver(std::function<void(const OutputSnapshot&)> receiver);

    // --- Commands (main thread)

    // Ticks every 1/60 s, the first at once, until the handle is destroyed; then no more ticks,
    // and the next start measures dt from scratch. The handle must not outlive the loop.
    [[nodiscard]] std::unique_ptr<Timer> startTicking();
    // One tick now, in order with the commands (the inline executor runs it within the call).
    void tickNow();
    void loadHarness(QString script);
    void loadCachedShow(QByteArray subsetJSON);
    // Skipped while the engine has no session.
    void applyControl(EngineHost::ControlArguments arguments);
    void setForcedDrop(bool active);
    void replaceDropDetector();
    // Calls the session's method `name` (a literal) with no arguments; skipped without a session.
    void invokeSessionMethod(const char* name);
    // Any other engine work, in order with the commands above.
    void run(std::function<void(EngineHosting&)> command);
    void setOutputSettings(OutputSettings settings);
    void setInterpretationVisible(bool visible);
    // Merges the desk into `engineBuffers` (none: the engine's own last buffers) and sends every
    // route now, without waiting for the tick.
    void sendMergedNow(std::optional<DmxBuffers> engineBuffers);
    void disconnectEnttec();

    // Asks the engine `question` on the output thread; `answer` receives the result on the main
    // thread, or `abandoned` when the loop shuts down first. The inline executor answers within
    // the call.
    template <class T>
    void ask(std::function<T(EngineHosting&)> question, std::function<void(T)> answer,
             T abandoned) {
        auto deliver = [answer = std::move(answer),
                        abandoned = std::move(abandoned)](std::shared_ptr<void> box) mutable {
            if (box) {
                answer(std::move(*static_cast<T*>(box.get())));
            } else {
                answer(std::move(abandoned));
            }
        };
        postQuestion(std::move(deliver), [question = std::move(question)](EngineHosting& engine) {
            return std::shared_ptr<void>(std::make_shared<T>(question(engine)));
        });
    }

    // Stops the thread (after the commands posted so far) and waits for it; the script context
    // is released on it. Answers still owed are given as abandoned. Later commands are dropped.
    void shutdown();

    // The newest snapshot the main thread took.
    const OutputSnapshot& snapshot() const { return latest_; }
    // The kernel id of the output thread once it runs (0 before).
    long threadId() const;

    // What the output thread runs at: asked for when it starts (real time where the system
    // grants it to this user, else a raised nice level through RealtimeKit), normal otherwise.
    enum class Priority { pending, realtime, raisedNice, normal };
    Priority priority() const { return priority_; }

private:
    struct State;
    struct Shared;
    using Command = std::function<void(State&)>;
    using Deliver = std::function<void(std::shared_ptr<void>)>;
    using Question = std::function<std::shared_ptr<void>(EngineHosting&)>;

    void post(Command command, bool wake);
    void stopTicking();
    void postQuestion(Deliver deliver, Question question);
    void startThread();
    void threadMain();
    // Main thread: takes the newest snapshot from the slot and hands it on.
    void takeSnapshot();
    void deliverAnswer(std::uint64_t id, std::shared_ptr<void> box);
    void receive(OutputSnapshot snapshot);

    const Executor executor_;
    std::unique_ptr<State> state_;
    std::unique_ptr<Shared> shared_;
    // Lives on the main thread: takes the jobs the output thread hands over (snapshots,
    // answers); those still waiting are dropped once the loop is gone.
    std::unique_ptr<OutputLoopMailbox> mailbox_;
    std::function<void(const OutputSnapshot&)> receiver_;
    OutputSnapshot latest_;
    std::map<std::uint64_t, Deliver> pendingAnswers_;
    std::uint64_t nextAnswerId_ = 0;
    bool shutDown_ = false;
    Priority priority_ = Priority::pending;
};

} // namespace harlune
