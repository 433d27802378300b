#pragma once
// Writes a recording as a run of WAV parts of `segmentSeconds` each. The audio input thread hands
// every callback's samples over with `capture`, which never touches the disk; the serial queue
// "Vantrel.wav-writer" appends them to the open part, closes a full part and opens the next one.
// When the samples waiting for the queue would exceed `maximumPendingSamples`, the writer stops
// taking samples and ends the recording cleanly instead of growing without bound.
//
// Threads: `start` and `stop` from the main thread (each waits for the queue); `capture` from the
// audio input thread only. The failure callback runs on the queue and must not wait for it.
// `lock_` guards `accepting_`, `pendingSamples_` and `recording_` only, and is held for a check,
// never for the copy or the hand-off; everything else is touched on the queue.

#include "audio/AudioBufferList.h"
#include "audio/RecordingError.h"
#include "audio/WAVRecordingFile.h"
#include "core/SerialQueue.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace harlune {

class AudioRecordingWriter final {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using FailureHandler = std::function<void(const QString& description)>;

    static constexpr std::int64_t maximumPendingSamples = 4'000'000;

    // `now` gives each part's start time (its name); the system clock when not given.
    explicit AudioRecordingWriter(double segmentSeconds, WallClock now = {});
    // Waits for queued work, then closes the open part.
    ~AudioRecordingWriter();
    AudioRecordingWriter(const AudioRecordingWriter&) = delete;
    AudioRecordingWriter& operator=(const AudioRecordingWriter&) = delete;

    // Opens the first part in `directory` and starts taking samples; returns that part's URL.
    // `failure` is called on the queue with the description of the first failure while recording.
    [[nodiscard]] RecordingResult<QUrl> start(const QUrl& directory, std::int64_t sampleRate,
                                              std::int64_t channels, FailureHandler failure);

    // Audio thread; never blocks on the disk. Copies `frames` frames of `channels` interleaved
    // channels out of `buffers` (buffer by buffer, channel offset growing by each buffer's channel
    // count; missing channels are silent) and queues them. Does nothing unless recording.
    // @warning call from one thread at a time: the queue keeps the callbacks in calling order.
    void capture(AudioBufferList buffers, std::int64_t frames, std::int64_t channels) noexcept;

    // Stops taking samples, lets every queued task finish and closes the last part. Fails with the
    // close's error, or else with the recording's first failure when there was one.
    [[nodiscard]] RecordingStatus stop();

private:
    [[nodiscard]] RecordingStatus openPart(std::int64_t sampleRate, std::int64_t channels);
    [[nodiscard]] RecordingStatus append(const std::vector<float>& samples);
    void fail(const RecordingFailure& error);
    void write(const std::vector<float>& samples, std::int64_t count, std::uint64_t recording);
    void failOverloaded(std::uint64_t recording);

    std::mutex lock_;
    bool accepting_ = false;          // guarded by lock_
    std::int64_t pendingSamples_ = 0; // guarded by lock_
    // Counts the recordings started; a task handed over for one recording never writes into a
    // later one.
    std::uint64_t recording_ = 0; // guarded by lock_

    // Queue only (or code that waits for the queue):
    std::unique_ptr<WAVRecordingFile> file_;
    QUrl directory_;
    std::int64_t segmentFrames_ = 1;
    FailureHandler failure_;
    std::optional<RecordingFailure> firstError_;
    std::uint64_t queueRecording_ = 0; // the recording the open part belongs to

    const double segmentSeconds_;
    const WallClock now_;
    // Declared last so it is destroyed first: queued work finishes while the fields it touches
    // still exist.
    SerialQueue queue_{"Vantrel.wav-writer"};
};

} // namespace harlune
