#include "audio/AudioRecordingWriter.h"

#include <QDir>

#include <algorithm>
#include <cerrno>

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
        file_.reset(); // closes the part
        failure_ = nullptr;
    });
}

RecordingResult<QUrl> AudioRecordingWriter::start(const QUrl& directory, std::int64_t sampleRate,
                                                  std::int64_t channels, FailureHandler failure) {
    // pendingSamples_ is not reset: a task of an earlier recording that is still queued gives its
    // count back when it runs, and skips its samples because it belongs to another recording.
    std::optional<RecordingResult<QUrl>> result;
    queue_.sync([&] {
        directory_ = directory;
        failure_ = std::move(failure);
        firstError_.reset();
        if (RecordingStatus failed = openPart(sampleRate, channels)) {
            result.emplace(*failed);
            return;
        }
        {
            std::lock_guard guard(lock_);
            accepting_ = true;
            recording_ += 1;
            queueRecording_ = recording_;
        }
        result.emplace(file_->url());
    });
    return std::move(*result);
}

RecordingStatus AudioRecordingWriter::stop() {
    // Once this is false no callback is taken. One that was past its check already may still be
    // handed over after the final close below; it finds no part and writes nothing.
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
    }
    RecordingStatus result;
    queue_.sync([&] {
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

RecordingStatus AudioRecordingWriter::append(const std::vector<float>& samples) {
    const auto count = static_cast<std::int64_t>(samples.size());
    std::int64_t position = 0;
    while (file_ && position < count) {
        if (file_->frames() < segmentFrames_) {
            const std::int64_t take =
                std::min((segmentFrames_ - file_->frames()) * file_->channels(), count - position);
            if (RecordingStatus failed = file_->append(std::span<const float>(
                    samples.data() + position, static_cast<std::size_t>(take)))) {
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
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
    }
    if (file_) {
        (void)file_->close(); // the audio written so far stays a valid file
        file_.reset();
    }
    if (failure_) {
        failure_(error.description());
    }
}

void AudioRecordingWriter::write(const std::vector<float>& samples, std::int64_t count,
                                 std::uint64_t recording) {
    // After a failure every task still queued only gives its count back, and so does a task that
    // was handed over while its recording was being stopped.
    if (recording == queueRecording_ && !firstError_) {
        if (RecordingStatus failed = append(samples)) {
            fail(*failed);
        }
    }
    std::lock_guard guard(lock_);
    pendingSamples_ -= count;
}

void AudioRecordingWriter::failOverloaded(std::uint64_t recording) {
    if (recording == queueRecording_) {
        fail(RecordingError::writerOverloaded);
    }
}

void AudioRecordingWriter::capture(AudioBufferList buffers, std::int64_t frames,
                                   std::int64_t channels) noexcept {
    // Only the check and the reservation hold the lock; the copy and the hand-off to the queue
    // (which may wake its thread) run after it. Callbacks come from one thread at a time, so the
    // queue still receives them in order.
    std::int64_t count = 0;
    std::uint64_t recording = 0;
    bool overloaded = false;
    {
        std::lock_guard guard(lock_);
        if (!accepting_ || frames <= 0 || channels <= 0) {
            return;
        }
        recording = recording_;
        if (__builtin_mul_overflow(frames, channels, &count) ||
            count > maximumPendingSamples - pendingSamples_) {
            // The disk has fallen behind: stop taking samples and end the recording.
            accepting_ = false;
            overloaded = true;
        } else {
            pendingSamples_ += count;
        }
    }
    if (overloaded) {
        try {
            queue_.async([this, recording] { failOverloaded(recording); });
        } catch (...) {
            // No memory to queue the report; samples are no longer taken either way.
        }
        return;
    }

    try {
        std::vector<float> samples;
        if (buffers.size() == 1 && buffers[0].channelCount == channels && buffers[0].data &&
            buffers[0].byteSize >= static_cast<std::size_t>(count) * sizeof(float)) {
            samples.assign(buffers[0].data, buffers[0].data + count);
        } else {
            samples.assign(static_cast<std::size_t>(count), 0.0F);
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
                    const std::int64_t rows = std::min(frames, held);
                    for (std::int64_t frame = 0; frame < rows; ++frame) {
                        const float* from = buffer.data + frame * width;
                        float* to = samples.data() + frame * channels + offset;
                        for (std::int64_t channel = 0; channel < copied; ++channel) {
                            to[channel] = from[channel];
                        }
                    }
                }
                offset += width;
            }
        }
        queue_.async([this, samples = std::move(samples), count, recording] {
            write(samples, count, recording);
        });
    } catch (...) {
        // Out of memory: stop cleanly rather than leave a silent gap in the recording.
        {
            std::lock_guard guard(lock_);
            pendingSamples_ -= count;
            accepting_ = false;
        }
        try {
            queue_.async([this, recording] { failOverloaded(recording); });
        } catch (...) {
        }
    }
}

} // namespace harlune
