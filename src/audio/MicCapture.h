#pragma once
// The one live audio capture of the process. A start binds the chosen input to a fresh record
// stream; the stream's frames go, callback by callback, first to the recorder's writer and then
// through the mono mixer and band analysis. Completed hops are posted to the main thread, where
// only hops of the stream the capture still holds are queued in `pendingHops` and shown in
// `bandLevels`; hops of a stopped or replaced stream are dropped. The application model takes the
// queue whole with `drainPendingHops` at its ticks.
//
// The capture stops itself when its stream stops under it (the input went away or changed) and
// never restarts itself: choosing and restarting the input is the application model's job. Every
// stop, including the one at the head of each start, ends a running recording with
// `inputStoppedReason`.
//
// With a `HopQueue` set, the hops skip the main thread: the receiver pushes them into the queue,
// whose consumer (the output thread) takes them at its ticks; `pendingHops` and `bandLevels`
// then stay empty.
//
// Threads: main thread only. The stream's receiver runs on the audio input thread; it touches
// nothing of this object but the recorder's writer, its own start's chunker and the hop queue,
// and reaches the capture only through a task posted to the main thread.

#include "audio/AudioBands.h"
#include "audio/AudioInputDeviceConfigurator.h"
#include "audio/AudioInputDeviceError.h"
#include "audio/AudioRecordingController.h"
#include "audio/BandEnergyExtractor.h"
#include "audio/HopChunker.h"
#include "audio/HopQueue.h"
#include "platform/AudioHardware.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace harlune {

// Why a capture did not start: the input could not be bound, or its stream did not start.
class MicCaptureError {
public:
    using Case = std::variant<AudioInputDeviceError, AudioStreamError>;

    MicCaptureError(AudioInputDeviceError error) : value_(std::move(error)) {}
    MicCaptureError(AudioStreamError error) : value_(std::move(error)) {}

    const Case& value() const { return value_; }
    // The sentence shown to the user.
    QString description() const;

    bool operator==(const MicCaptureError&) const = default;

private:
    Case value_;
};

class MicCapture final : public QObject {
    Q_OBJECT

public:
    // Hops kept for the application model at most; the oldest go first. The model drains only
    // once the engine runs a show, so before that the queue would otherwise grow for ever.
    static constexpr std::size_t maximumPendingHops = 256;

    static inline const QString inputStoppedReason =
        QStringLiteral("Recording saved in Downloads. Audio input stopped or changed.");

    // `environment` is what the input binding works with. Without an `extractor` the chunker
    // analyses over a new one at `sampleRate` with the capture's band edges. Nothing runs until
    // `start`.
    MicCapture(AudioInputDeviceConfigurator::Environment environment,
               std::optional<BandEnergyExtractor> extractor, double sampleRate,
               QObject* parent = nullptr);
    // Silences the stream, so its receiver never runs against a capture that is gone; does not
    // touch the recorder's state or the published levels.
    ~MicCapture() override;

    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    // Stops, then captures the input `deviceUID` (absent: the system default input), mixing its
    // leading `channelCount` channels to mono (absent or below 1: all of them). On failure the
    // capture is left stopped and the error says why. May block for up to about 1.5 s while the
    // input's clock is aligned (the run loop keeps turning) and for a few seconds while the
    // stream connects.
    [[nodiscard]] std::optional<MicCaptureError>
    start(const std::optional<QString>& deviceUID = std::nullopt,
          std::optional<std::int64_t> channelCount = std::nullopt);
    // Ends the capture and a running recording; safe when already stopped.
    void stop();

    // Hops of the starts from now on go to `queue` instead of the main thread; none: back to
    // the main thread.
    void setHopQueue(std::shared_ptr<HopQueue> queue) { hopQueue_ = std::move(queue); }

    // Queues a batch of hops and shows the last one's levels (one `bandLevelsChanged` per
    // batch); an empty batch changes nothing. The capture's own hand-off calls it.
    void publish(std::vector<MicHop> hops);
    // Every queued hop, oldest first; the queue is left empty.
    std::vector<MicHop> drainPendingHops();

    AudioRecordingController& recording() { return recording_; }
    std::int64_t recordingChannels() const { return recordingChannels_; }
    const BandDecibelLevels& bandLevels() const { return bandLevels_; }
    const std::vector<MicHop>& pendingHops() const { return pendingHops_; }
    std::optional<QString> activeDeviceUID() const { return activeDeviceUID_; }
    double sampleRate() const { return sampleRate_; }
    bool isCapturing() const { return isCapturing_; }

signals:
    // `bandLevels` was set (after every accepted batch and every stop).
    void bandLevelsChanged();

private:
    // Whether `engine` is the very stream this capture holds now.
    bool isCurrentEngine(const std::weak_ptr<AudioRecordStream>& engine) const;
    void handleConfigurationChange(const std::weak_ptr<AudioRecordStream>& engine);
    void setBandLevels(const BandDecibelLevels& levels);

    AudioRecordingController recording_;
    const AudioInputDeviceConfigurator::Environment environment_;
    std::int64_t recordingChannels_ = 1;
    BandDecibelLevels bandLevels_;
    std::vector<MicHop> pendingHops_;
    std::shared_ptr<AudioRecordStream> engine_;
    bool configurationObserver_ = false;
    // Handed to the receiver of each start; after that only the audio input thread uses it.
    std::shared_ptr<HopChunker> chunker_;
    std::shared_ptr<HopQueue> hopQueue_;
    std::optional<QString> activeDeviceUID_;
    double sampleRate_;
    bool isCapturing_ = false;
};

} // namespace harlune
