#include "audio/AudioRecordingWriter.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    // pendingSamples_ is not reset: on the serial queue every task of an earlier recording has
    // finished, and given its count back, before this runs.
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
        }
        result.emplace(file_->url());
    });
    return std::move(*result);
}

RecordingStatus AudioRecordingWriter::stop() {
    // Once this is false no task is queued after the final close below.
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

void AudioRecordingWriter::write(const std::vector<float>& samples, std::int64_t count) {
    // After a failure every task still queued only gives its count back.
    if (!firstError_) {
        if (RecordingStatus failed = append(samples)) {
            fail(*failed);
        }
    }
    std::lock_guard guard(lock_);
    pendingSamples_ -= count;
}

void AudioRecordingWriter::capture(AudioBufferList buffers, std::int64_t frames,
                                   std::int64_t channels) noexcept {
    std::lock_guard guard(lock_);
    if (!accepting_ || frames <= 0 || channels <= 0) {
        return;
    }
    std::int64_t count = 0;
    if (__builtin_mul_overflow(frames, channels, &count) ||
        count > maximumPendingSamples - pendingSamples_) {
        // The disk has fallen behind: stop taking samples and end the recording on the queue.
        accepting_ = false;
        try {
            queue_.async([this] { fail(RecordingError::writerOverloaded); });
        } catch (...) {
            // No memory to queue the report; samples are no longer taken either way.
        }
        return;
    }

    try {
        std::vector<float> samples(static_cast<std::size_t>(count), 0.0F);
        if (buffers.size() == 1 && buffers[0].channelCount == channels && buffers[0].data &&
            buffers[0].byteSize >= samples.size() * sizeof(float)) {
            std::memcpy(samples.data(), buffers[0].data, samples.size() * sizeof(float));
        } else {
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
        // Queued under the lock, so the queue's order is the callbacks' order and nothing is
        // queued once `stop` has cleared `accepting_`.
        queue_.async([this, samples = std::move(samples), count] { write(samples, count); });
        pendingSamples_ += count;
    } catch (...) {
        // Out of memory: stop cleanly rather than leave a silent gap in the recording.
        accepting_ = false;
        try {
            queue_.async([this] { fail(RecordingError::writerOverloaded); });
        } catch (...) {
        }
    }
}

} // namespace harlune
