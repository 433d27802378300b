// Engine loop, recording start and forced-drop hold.

#include "core/MainThread.h"
#include "model/AppModel.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace harlune {

namespace {

constexpr double kDropResendInterval = 1.0;
constexpr double kMenuDropSeconds = 1.0;

const QString kMicrophoneAccessRequired =
    QStringLiteral("Microphone access is required. Enable Vantrel in System Settings → "
                   "Privacy & Security → Microphone.");
const QString kRecordingNeedsInput = QStringLiteral("Recording needs an available audio input.");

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
    // The tick itself runs on the output loop, on its own deadline.
    setTickTimer(output_->startTicking());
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
    output_->replaceDropDetector();
    mic_.stop();
}

void AppModel::refreshDropDiagnostics() {
    output_->ask<std::optional<DropDiagnostics>>(
        [](EngineHosting& engine) { return std::optional(engine.dropDiagnostics()); },
        [model = QPointer<AppModel>(this)](std::optional<DropDiagnostics> diagnostics) {
            if (model && diagnostics) {
                model->setDropDiagnostics(std::move(*diagnostics));
            }
        },
        std::nullopt);
}

void AppModel::tick() {
    output_->tickNow();
}

void AppModel::applyOutputSnapshot(const OutputSnapshot& snapshot) {
    // Plain state first, so a screen woken by an announcement below reads it current.
    lastEngineBuffers_ = snapshot.engineBuffers;
    enttecPort_ = snapshot.enttec;

    if (snapshot.steppedTicks != seenSteppedTicks_) {
        seenSteppedTicks_ = snapshot.steppedTicks;
        setMicTrace(snapshot.trace);
        // The dashboard redraws on every announcement; the beat changes far less often.
        if (snapshot.beat != beatReadout_) {
            setBeatReadout(snapshot.beat);
        }
    }
    if (snapshot.refreshedTicks != seenRefreshedTicks_) {
        seenRefreshedTicks_ = snapshot.refreshedTicks;
        setLightingPlot(snapshot.plot);
        setLiveScheme(snapshot.scheme);
    }
    if (snapshot.interpretationReads != seenInterpretationReads_) {
        seenInterpretationReads_ = snapshot.interpretationReads;
        if (interpretationScreenVisible_) {
            showInterpretationPayload(snapshot.interpretationPayload);
        }
    }
    if (snapshot.sends != seenSends_) {
        seenSends_ = snapshot.sends;
        setDmxPreview(snapshot.preview);
    }
    emit outputSnapshotApplied();
}

void AppModel::beginForcedDrop(DropHoldSource source) {
    dropHoldSources_.insert(source);
    if (isDropHeld_) {
        return;
    }
    setIsDropHeld(true);
    output_->setForcedDrop(true);
    // A Qt timer keeps firing while a menu is open or a window is being resized.
    dropHoldTimer_ = services_.scheduler->every(kDropResendInterval, kDropResendInterval,
                                                [model = QPointer<AppModel>(this)] {
                                                    if (model && model->isDropHeld_) {
                                                        model->output_->setForcedDrop(true);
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
        output_->setForcedDrop(false);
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
