#include "audio/AudioRecordingWriter.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace harlune {

AudioRecordingWriter::AudioRecordingWriter(double segmentSeconds, WallClock now)
    : segmentSeconds_(segmentSeconds),
      now_(now ? std::move(now) : WallClock([] { return std::chrono::system_clock::now(); })) {}

AudioRecordingWriter::~AudioRecordingWriter() {
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
    }
    queue_.sync([this] {
        queue_.stopRepeating();
        drain();
        file_.reset(); // closes the part
        failure_ = nullptr;
    });
}

RecordingResult<QUrl> AudioRecordingWriter::start(const QUrl& directory, std::int64_t sampleRate,
                                                  std::int64_t channels, FailureHandler failure) {
    // The ring is made here, before the first part exists and outside every lock. Its pages are
    // touched as it is made, so no callback pays for a page fault. A channel count that cannot
    // be recorded gets none: opening the part fails for it.
    PageArray<float> ring;
    PageArray<std::uint32_t> callbacks;
    if (channels >= 1 && channels <= WAVRecordingFile::maximumChannels) {
        const std::int64_t frames = (maximumPendingSamples + channels - 1) / channels;
        std::optional<PageArray<float>> madeRing =
            PageArray<float>::make(static_cast<std::size_t>(frames * channels));
        std::optional<PageArray<std::uint32_t>> madeCallbacks =
            PageArray<std::uint32_t>::make(maximumPendingCallbacks);
        if (!madeRing || !madeCallbacks) {
            return RecordingFailure::platform(ENOMEM);
        }
        ring = std::move(*madeRing);
        callbacks = std::move(*madeCallbacks);
    }

    std::optional<RecordingResult<QUrl>> result;
    queue_.sync([&] {
        // A recording that was never stopped ends here: what it took still goes to its own part.
        {
            std::lock_guard guard(lock_);
            accepting_ = false;
        }
        drain();
        queue_.stopRepeating();

        directory_ = directory;
        failure_ = std::move(failure);
        firstError_.reset();
        if (RecordingStatus failed = openPart(sampleRate, channels)) {
            result.emplace(*failed);
            return;
        }
        {
            std::lock_guard guard(lock_);
            ring_.swap(ring);
            callbacks_.swap(callbacks);
            head_ = 0;
            callbackHead_ = 0;
            callbackTail_ = 0;
            pendingSamples_ = 0;
            refused_.reset();
            channels_ = channels;
            accepting_ = true;
        }
        tail_ = 0;
        queue_.startRepeating(drainInterval, [this] { drain(); });
        result.emplace(file_->url());
    });
    return std::move(*result);
}

RecordingStatus AudioRecordingWriter::stop() {
    // Once this is false no callback is taken; one that holds the lock now finishes its copy
    // first, so the drain below sees it.
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
    }
    RecordingStatus result;
    PageArray<float> ring; // given back to the system once the queue is done with it
    PageArray<std::uint32_t> callbacks;
    queue_.sync([&] {
        queue_.stopRepeating();
        drain(); // every sample taken, then a refusal that ended the recording
        {
            std::lock_guard guard(lock_);
            ring.swap(ring_);
            callbacks.swap(callbacks_);
            head_ = 0;
            callbackHead_ = 0;
            callbackTail_ = 0;
        }
        tail_ = 0;
        joined_ = {};
        if (file_) {
            RecordingStatus closed = file_->close();
            file_.reset();
            if (closed) {
                failure_ = nullptr;
                result = std::move(closed);
                return;
            }
        }
        failure_ = nullptr;
        result = firstError_;
    });
    return result;
}

RecordingStatus AudioRecordingWriter::openPart(std::int64_t sampleRate, std::int64_t channels) {
    const auto start = now_();
    const QDir folder(directory_.toLocalFile());
    auto created = WAVRecordingFile::create(
        QUrl::fromLocalFile(folder.filePath(WAVRecordingFile::partFileName(start, false))),
        sampleRate, channels);
    if (!created.ok() && created.failure().platformCode() == EEXIST) {
        created = WAVRecordingFile::create(
            QUrl::fromLocalFile(folder.filePath(WAVRecordingFile::partFileName(start, true))),
            sampleRate, channels);
    }
    if (!created.ok()) {
        return created.failure();
    }
    file_ = std::move(created.value());

    // One part per segment, but never more data than the 32-bit WAV size fields can describe.
    const std::int64_t cap =
        static_cast<std::int64_t>(WAVRecordingFile::maximumDataBytes) / (channels * 3);
    const double wanted = static_cast<double>(sampleRate) * segmentSeconds_;
    if (!(wanted >= 1.0)) { // also NaN
        segmentFrames_ = 1;
    } else if (wanted >= static_cast<double>(cap)) {
        segmentFrames_ = cap;
    } else {
        segmentFrames_ = static_cast<std::int64_t>(wanted);
    }
    segmentFrames_ = std::min(segmentFrames_, cap);
    return std::nullopt;
}

RecordingStatus AudioRecordingWriter::append(std::span<const float> samples) {
    const auto count = static_cast<std::int64_t>(samples.size());
    std::int64_t position = 0;
    while (position < count) {
        if (!file_) {
            return std::nullopt; // nothing to write into
        }
        if (file_->frames() < segmentFrames_) {
            const std::int64_t take =
                std::min((segmentFrames_ - file_->frames()) * file_->channels(), count - position);
            if (RecordingStatus failed = file_->append(samples.subspan(
                    static_cast<std::size_t>(position), static_cast<std::size_t>(take)))) {
                return failed;
            }
            position += take;
        } else {
            // A full part is closed only when more samples arrive, so the next part is named
            // after the time of its first samples and a stop at a boundary leaves no empty part.
            const std::int64_t sampleRate = file_->sampleRate();
            const std::int64_t channels = file_->channels();
            RecordingStatus closed = file_->close();
            file_.reset();
            if (closed) {
                return closed;
            }
            if (RecordingStatus failed = openPart(sampleRate, channels)) {
                return failed;
            }
        }
    }
    return std::nullopt;
}

void AudioRecordingWriter::fail(const RecordingFailure& error) {
    if (firstError_) {
        return;
    }
    firstError_ = error;
    // The recording is over: every sample still in the ring is dropped unwritten, and the ring
    // goes back to the system, as at a stop (nothing stops the writer after a failure).
    PageArray<float> ring;
    PageArray<std::uint32_t> callbacks;
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        pendingSamples_ = 0;
        ring.swap(ring_);
        callbacks.swap(callbacks_);
        head_ = 0;
        callbackHead_ = 0;
        callbackTail_ = 0;
        refused_.reset();
    }
    tail_ = 0;
    joined_ = {};
    queue_.stopRepeating();
    if (file_) {
        (void)file_->close(); // the audio written so far stays a valid file
        file_.reset();
    }
    // Given back before the failure is told, so whoever hears of it finds the memory free.
    ring = {};
    callbacks = {};
    if (failure_) {
        failure_(error.description());
    }
}

void AudioRecordingWriter::drain() {
    std::optional<RecordingError> refusal;
    for (;;) {
        std::int64_t count = 0;
        {
            std::lock_guard guard(lock_);
            if (callbackTail_ == callbackHead_) {
                // Read only once the ring is empty: every sample taken before the refusal has
                // been written by now.
                refusal = std::exchange(refused_, std::nullopt);
                break;
            }
            count = callbacks_[callbackTail_ % callbacks_.size()];
            ++callbackTail_;
        }
        writeCallback(count);
    }
    if (refusal) {
        fail(*refusal); // does nothing when a write failure came first
    }
}

void AudioRecordingWriter::writeCallback(std::int64_t count) {
    if (firstError_) {
        release(count);
        return;
    }
    const auto capacity = static_cast<std::int64_t>(ring_.size());
    std::span<const float> samples;
    if (tail_ + count <= capacity) {
        samples = std::span<const float>(ring_.data() + tail_, static_cast<std::size_t>(count));
    } else {
        // Appended in one piece, like every other callback, so a failing write keeps or loses
        // the callback whole.
        const float* const ringStart = ring_.data();
        try {
            joined_.resize(static_cast<std::size_t>(count));
            const auto first = std::copy(ringStart + tail_, ringStart + capacity, joined_.begin());
            std::copy(ringStart, ringStart + (count - (capacity - tail_)), first);
        } catch (const std::bad_alloc&) {
            fail(RecordingFailure::platform(ENOMEM));
            return;
        }
        samples = joined_;
    }
    if (RecordingStatus failed = append(samples)) {
        fail(*failed); // drops what the ring holds, this callback too
        return;
    }
    // Only now, with the whole callback written, do its samples stop counting as pending: a part
    // opened half-way through it holds them back like a stalled disk would.
    release(count);
}

void AudioRecordingWriter::release(std::int64_t count) {
    const auto capacity = static_cast<std::int64_t>(ring_.size());
    if (capacity > 0) {
        tail_ = (tail_ + count) % capacity;
    }
    std::lock_guard guard(lock_);
    pendingSamples_ -= count;
}

namespace {

// Frames `first` to `first + count - 1` of one callback, interleaved into `to`.
void copyFrames(AudioBufferList buffers, std::int64_t first, std::int64_t count,
                std::int64_t channels, float* to) noexcept {
    if (count <= 0) {
        return;
    }
    const auto samples = static_cast<std::size_t>(count * channels);
    if (buffers.size() == 1 && buffers[0].channelCount == channels && buffers[0].data != nullptr &&
        buffers[0].byteSize / sizeof(float) >=
            static_cast<std::size_t>((first + count) * channels)) {
        std::memcpy(to, buffers[0].data + first * channels, samples * sizeof(float));
        return;
    }
    std::fill_n(to, samples, 0.0F);
    std::int64_t offset = 0;
    for (const AudioBuffer& buffer : buffers) {
        if (offset >= channels) {
            break;
        }
        const std::int64_t width = buffer.channelCount;
        if (width <= 0) {
            continue;
        }
        if (buffer.data != nullptr) {
            const std::int64_t copied = std::min(channels - offset, width);
            // Never read past the buffer, whatever frame count the callback claims.
            const auto held = static_cast<std::int64_t>(
                buffer.byteSize / (sizeof(float) * static_cast<std::size_t>(width)));
            const std::int64_t end = std::min(first + count, held);
            for (std::int64_t frame = first; frame < end; ++frame) {
                const float* from = buffer.data + frame * width;
                float* into = to + (frame - first) * channels + offset;
                for (std::int64_t channel = 0; channel < copied; ++channel) {
                    into[channel] = from[channel];
                }
            }
        }
        offset += width;
    }
}

} // namespace

void AudioRecordingWriter::capture(AudioBufferList buffers, std::int64_t frames,
                                   std::int64_t channels) noexcept {
    // The lock is held for the check and one callback's copy into the ring; the queue holds it
    // only for a few assignments, so this never waits long, and nothing here allocates, blocks
    // or wakes another thread.
    std::lock_guard guard(lock_);
    if (!accepting_ || frames <= 0 || channels <= 0 || ring_.empty()) {
        return;
    }
    if (channels != channels_) {
        accepting_ = false;
        refused_ = RecordingError::invalidFormat;
        return;
    }
    std::int64_t count = 0;
    if (__builtin_mul_overflow(frames, channels, &count) ||
        count > maximumPendingSamples - pendingSamples_) {
        // The disk has fallen behind: stop taking samples; the queue ends the recording once
        // it has written the samples taken before.
        accepting_ = false;
        refused_ = RecordingError::writerOverloaded;
        return;
    }

    // Both the ring and every callback are whole frames, so a callback wraps at a frame.
    const auto capacity = static_cast<std::int64_t>(ring_.size());
    const std::int64_t beforeEnd = std::min(frames, (capacity - head_) / channels);
    copyFrames(buffers, 0, beforeEnd, channels, ring_.data() + head_);
    copyFrames(buffers, beforeEnd, frames - beforeEnd, channels, ring_.data());
    head_ = (head_ + count) % capacity;
    pendingSamples_ += count;

    const auto callbackSlots = static_cast<std::uint64_t>(callbacks_.size());
    if (callbackHead_ - callbackTail_ < callbackSlots) {
        callbacks_[callbackHead_ % callbackSlots] = static_cast<std::uint32_t>(count);
        ++callbackHead_;
    } else {
        // Every slot is taken (a great many small callbacks): this one joins the newest, which
        // the queue has not taken yet.
        callbacks_[(callbackHead_ - 1) % callbackSlots] += static_cast<std::uint32_t>(count);
    }
}

} // namespace harlune
