// Engine loop, recording start and forced-drop hold.

#include "core/MainThread.h"
#include "model/AppModel.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace harlune {

namespace {

constexpr double kFrameInterval = 1.0 / 60.0;
// A tick that follows the previous one at once still moves the show on.
constexpr double kShortestTickSeconds = 0.001;
// Every fifth tick refreshes the plot, the live scheme and the interpretation tree.
constexpr std::int64_t kVisualRefreshTicks = 5;
constexpr double kDropResendInterval = 1.0;
constexpr double kMenuDropSeconds = 1.0;
// The rate a silent stand-in hop claims.
constexpr double kSilentHopSampleRate = 44100.0;

const QString kMicrophoneAccessRequired =
    QStringLiteral("Microphone access is required. Enable Vantrel in System Settings → "
                   "Privacy & Security → Microphone.");
const QString kRecordingNeedsInput = QStringLiteral("Recording needs an available audio input.");

// What the engine hears while no capture runs: every band at the floor.
MicHop silentHop(double dt) {
    MicHop hop;
    hop.levels = BandDecibelLevels{};
    hop.dt = dt;
    hop.sampleRate = kSilentHopSampleRate;
    return hop;
}

} // namespace

void AppModel::startEngineLoop() {
    if (tickTimer_) {
        return;
    }
    switch (services_.microphone->status()) {
    case MicrophoneAuthorization::notDetermined: {
        if (requestingAudioPermission_) {
            return;
        }
        requestingAudioPermission_ = true;
        // The answer may come on any thread. The application object outlives the model, so the
        // hand-off never targets an object being destroyed; the weak pointer is read only on
        // the main thread.
        const QPointer<AppModel> model(this);
        services_.microphone->requestAccess([model](bool granted) {
            postToMainThread(QCoreApplication::instance(), [model, granted] {
                if (model) {
                    model->answerMicrophonePrompt(granted);
                }
            });
        });
        return;
    }
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied:
        setStatusMessage(kMicrophoneAccessRequired);
        return;
    case MicrophoneAuthorization::authorized:
        break;
    }

    applyAudioInputSelection(false);
    if (!startCaptureOnActiveInput()) {
        return;
    }
    setTickTimer(
        services_.scheduler->scheduleFrames(kFrameInterval, [model = QPointer<AppModel>(this)] {
            if (model) {
                model->tick();
            }
        }));
}

void AppModel::answerMicrophonePrompt(bool granted) {
    requestingAudioPermission_ = false;
    if (granted) {
        if (pendingRecordingStart_) {
            toggleAudioRecording();
        } else {
            startEngineLoop();
        }
        return;
    }
    pendingRecordingStart_ = false;
    setStatusMessage(kMicrophoneAccessRequired);
    mic_.recording().setErrorMessage(kMicrophoneAccessRequired);
}

void AppModel::stopEngineLoop() {
    dropHoldSources_.clear();
    endForcedDrop(DropHoldSource::pointer);
    // The menu's hold went with the others; its timer has nothing left to end.
    menuDropTimer_.reset();
    ++menuDropGeneration_;
    setTickTimer(nullptr);
    lastTickTime_.reset();
    engine_.replaceDropDetector();
    mic_.stop();
}

void AppModel::tick() {
    const double now = services_.scheduler->clock().now();
    const double dt =
        lastTickTime_ ? std::max(now - *lastTickTime_, kShortestTickSeconds) : kFrameInterval;
    lastTickTime_ = now;
    tickCount_ += 1;
    const bool refreshVisuals = tickCount_ % kVisualRefreshTicks == 0;

    if (!engine_.hasRealizedShow()) {
        // Audio heard before there is a show to light is stale by the time one appears: it is
        // let go every tick instead of reaching the engine in one burst later.
        (void)mic_.drainPendingHops();
        outputMergedDmx(lastEngineBuffers_);
        return;
    }

    std::optional<QString> frame;
    if (mic_.isCapturing()) {
        const std::vector<MicHop> hops = mic_.drainPendingHops();
        frame = hops.empty() ? engine_.latestFrameJSON() : engine_.updateClassical(hops);
    } else {
        const MicHop silent = silentHop(dt);
        frame = engine_.updateClassical(std::span<const MicHop>(&silent, 1));
    }
    std::optional<UniverseBuffers> buffers;
    if (frame) {
        buffers = engine_.step(*frame, dt, refreshVisuals);
    }
    if (!buffers) {
        outputMergedDmx(lastEngineBuffers_);
        return;
    }

    MicBandTrace trace = micTrace_;
    trace.push(engine_.lastNormalizedBands());
    setMicTrace(std::move(trace));
    if (engine_.lastBeat() != beatReadout_) {
        setBeatReadout(engine_.lastBeat());
    }
    if (refreshVisuals) {
        setLightingPlot(engine_.lightingPlot());
        setLiveScheme(engine_.liveScheme());
        if (interpretationScreenVisible_) {
            refreshInterpretationTree();
        }
    }

    lastEngineBuffers_ = std::move(*buffers);
    outputMergedDmx(lastEngineBuffers_);
}

void AppModel::beginForcedDrop(DropHoldSource source) {
    dropHoldSources_.insert(source);
    if (isDropHeld_) {
        return;
    }
    setIsDropHeld(true);
    engine_.setForcedDrop(true);
    // A Qt timer keeps firing while a menu is open or a window is being resized.
    dropHoldTimer_ = services_.scheduler->every(kDropResendInterval, kDropResendInterval,
                                                [model = QPointer<AppModel>(this)] {
                                                    if (model && model->isDropHeld_) {
                                                        model->engine_.setForcedDrop(true);
                                                    }
                                                });
}

void AppModel::endForcedDrop(DropHoldSource source) {
    dropHoldSources_.erase(source);
    if (!dropHoldSources_.empty()) {
        return;
    }
    dropHoldTimer_.reset();
    if (isDropHeld_) {
        setIsDropHeld(false);
        engine_.setForcedDrop(false);
    }
}

void AppModel::triggerMenuDrop() {
    if (dropHoldSources_.contains(DropHoldSource::menu)) {
        return;
    }
    beginForcedDrop(DropHoldSource::menu);
    const std::int64_t generation = ++menuDropGeneration_;
    menuDropTimer_ = services_.scheduler->after(
        kMenuDropSeconds, [model = QPointer<AppModel>(this), generation] {
            if (model && model->menuDropGeneration_ == generation) {
                model->endForcedDrop(DropHoldSource::menu);
            }
        });
}

void AppModel::toggleAudioRecording() {
    AudioRecordingController& recording = mic_.recording();
    if (recording.isRecording()) {
        recording.stop();
        return;
    }
    if (!mic_.isCapturing()) {
        // The loop may run without a capture (a failed input restart): it starts afresh.
        stopEngineLoop();
    }
    pendingRecordingStart_ = true;
    startEngineLoop();
    if (requestingAudioPermission_) {
        return;
    }
    pendingRecordingStart_ = false;
    if (mic_.isCapturing()) {
        recording.start(static_cast<std::int64_t>(mic_.sampleRate()), mic_.recordingChannels());
        return;
    }
    setStatusMessage(kRecordingNeedsInput);
    recording.setErrorMessage(kRecordingNeedsInput);
}

} // namespace harlune
