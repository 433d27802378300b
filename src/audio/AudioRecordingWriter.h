#pragma once
// Writes a recording as a run of WAV parts of `segmentSeconds` each. The audio input thread hands
// every callback's samples over with `capture`, which never touches the disk and never wakes
// another thread: it copies them into a ring preallocated at `start`. The serial queue
// "Vantrel.wav-writer" takes them from the ring every `drainInterval`, callback by callback and
// in order, appends them to the open part, closes a full part and opens the next one. When the
// samples waiting for the queue would exceed `maximumPendingSamples`, the writer stops taking
// samples and ends the recording cleanly instead of growing without bound.
//
// Threads: `start` and `stop` from the main thread (each waits for the queue); `capture` from the
// audio input thread only (a single producer). The failure callback runs on the queue and must
// not wait for it. `lock_` guards the hand-off state below; `capture` holds it while it copies
// one callback into the ring, and the queue only for a few assignments, never across a disk
// operation. Everything else is touched on the queue.

#include "audio/AudioBufferList.h"
#include "audio/RecordingError.h"
#include "audio/WAVRecordingFile.h"
#include "core/PageArray.h"
#include "core/SerialQueue.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace harlune {

class AudioRecordingWriter final {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using FailureHandler = std::function<void(const QString& description)>;

    static constexpr std::int64_t maximumPendingSamples = 4'000'000;
    // How often the queue takes what the ring holds: about two 512-frame callbacks at 48 kHz.
    static constexpr std::chrono::milliseconds drainInterval{20};
    // Callbacks told apart in the ring; when more are waiting, a new one joins the newest.
    static constexpr std::size_t maximumPendingCallbacks = 16384;

    // `now` gives each part's start time (its name); the system clock when not given.
    explicit AudioRecordingWriter(double segmentSeconds, WallClock now = {});
    // Writes what the ring still holds, then closes the open part.
    ~AudioRecordingWriter();
    AudioRecordingWriter(const AudioRecordingWriter&) = delete;
    AudioRecordingWriter& operator=(const AudioRecordingWriter&) = delete;

    // Opens the first part in `directory` and starts taking samples; returns that part's URL.
    // `failure` is called on the queue with the description of the first failure while recording.
    [[nodiscard]] RecordingResult<QUrl> start(const QUrl& directory, std::int64_t sampleRate,
                                              std::int64_t channels, FailureHandler failure);

    // Audio thread; never blocks on the disk, never allocates. Copies `frames` frames of
    // `channels` interleaved channels out of `buffers` (buffer by buffer, channel offset growing
    // by each buffer's channel count; missing channels are silent) into the ring. Does nothing
    // unless recording. A channel count other than the recording's stops the recording with
    // `invalidFormat`.
    // @warning call from one thread at a time: the ring keeps the callbacks in calling order.
    void capture(AudioBufferList buffers, std::int64_t frames, std::int64_t channels) noexcept;

    // Stops taking samples, writes every sample taken and closes the last part. Fails with the
    // close's error, or else with the recording's first failure when there was one.
    [[nodiscard]] RecordingStatus stop();

private:
    [[nodiscard]] RecordingStatus openPart(std::int64_t sampleRate, std::int64_t channels);
    [[nodiscard]] RecordingStatus append(std::span<const float> samples);
    void fail(const RecordingFailure& error);
    void drain();
    void writeCallback(std::int64_t count);
    void release(std::int64_t count);

    std::mutex lock_;
    bool accepting_ = false; // guarded by lock_
    // Guarded by lock_: taken into the ring and not yet given back; a callback counts whole until
    // all of it is written, also while a part is opened half-way through it.
    std::int64_t pendingSamples_ = 0;
    // Why `capture` stopped taking samples, for the queue to report after the samples before.
    std::optional<RecordingError> refused_; // guarded by lock_
    std::int64_t channels_ = 0;             // guarded by lock_: the recording's channel count
    std::int64_t head_ = 0;                 // guarded by lock_: where the next callback goes
    // Samples per callback in the ring, oldest at `callbackTail_` (positions modulo the size).
    PageArray<std::uint32_t> callbacks_; // guarded by lock_
    std::uint64_t callbackHead_ = 0;     // guarded by lock_
    std::uint64_t callbackTail_ = 0;     // guarded by lock_
    // The samples: a whole number of frames long and at least `maximumPendingSamples`, so a
    // callback never overwrites one not yet written. `capture` writes at `head_` under the lock;
    // the queue reads from `tail_`, behind it. Made by `start` and given back to the system when
    // the recording ends (stopped or failed), swapped only while nothing is taken: the capture
    // thread never allocates, and a bridge that recorded once does not hold the ring for hours.
    PageArray<float> ring_;

    // Queue only (or code that waits for the queue):
    std::int64_t tail_ = 0;     // the oldest sample not yet written
    std::vector<float> joined_; // a callback that wraps round the ring's end, in one piece
    std::unique_ptr<WAVRecordingFile> file_;
    QUrl directory_;
    std::int64_t segmentFrames_ = 1;
    FailureHandler failure_;
    std::optional<RecordingFailure> firstError_;

    const double segmentSeconds_;
    const WallClock now_;
    // Declared last so it is destroyed first: queued work finishes while the fields it touches
    // still exist.
    SerialQueue queue_{"Vantrel.wav-writer"};
};

} // namespace harlune
