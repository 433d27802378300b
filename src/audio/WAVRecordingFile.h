#pragma once
// One part of a recording: a 24-bit PCM WAV file that is a valid WAV file after every write. Its
// 44-byte header always describes the frames written so far, and the data reaches the disk about
// once a second while audio keeps arriving. While the part is open it holds an exclusive advisory
// lock, and a hidden recovery record lies beside it; when the process dies the record stays, and
// `recoverInterrupted` later trims such a part to whole frames and rewrites its header from the
// record.
//
// Threads: a part is not synchronised; all calls on one part come from one thread at a time (the
// recording writer's queue). `recoverInterrupted` runs on its caller's thread and touches only
// parts whose lock it holds, so it may run while another writer records into the same folder.

#include "audio/RecordingError.h"
#include "core/Clock.h"

#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace harlune {

class WAVRecordingFile final {
public:
    using WallTime = std::chrono::system_clock::time_point;

    static constexpr std::int64_t maximumSampleRate = 768000;
    static constexpr std::int64_t maximumChannels = 32;
    // The most data bytes a part may hold, so that the RIFF size (data + 36 + pad) fits 32 bits.
    static constexpr std::uint64_t maximumDataBytes = 4'294'967'231;
    static constexpr int headerSize = 44;

    // Creates the part (never opening an existing file), locks it, writes its recovery record and
    // an empty header, and flushes both to the disk. A name that is taken fails with the platform
    // error EEXIST; a format outside 1–32 channels or 1–768000 Hz fails with `invalidFormat` and
    // creates nothing. When a later step fails, the part stays behind as an empty WAV file.
    [[nodiscard]] static RecordingResult<std::unique_ptr<WAVRecordingFile>>
    create(const QUrl& url, std::int64_t sampleRate, std::int64_t channels,
           const Clock& clock = SteadyClock::shared());

    // Releasing a part that was never closed closes it and drops the error.
    ~WAVRecordingFile();
    WAVRecordingFile(const WAVRecordingFile&) = delete;
    WAVRecordingFile& operator=(const WAVRecordingFile&) = delete;

    // Appends whole frames of interleaved samples. A count that is not a whole number of frames,
    // a closed part, or data beyond the 32-bit size limit fails with `invalidFormat` and writes
    // nothing. On a write failure the frames written before stay and the record stays for recovery.
    [[nodiscard]] RecordingStatus append(std::span<const float> samples);

    // Finalises the header, flushes, closes the descriptor and deletes the recovery record. The
    // part is closed whatever happens; when the header or flush failed the record stays, so a later
    // recovery repairs the part. Closing twice is allowed; the second call does nothing.
    [[nodiscard]] RecordingStatus close();

    // Repairs the interrupted parts in `folder` that no live writer holds, and deletes their
    // records. Records that cannot be read or decoded, and parts that are missing, too short,
    // symbolic links or not regular files, are left alone and retried at every later run.
    [[nodiscard]] static RecordingStatus recoverInterrupted(const QUrl& folder);

    // "REC_yyyy-MM-dd_HH-mm-ss.wav" for a part opened at `start` (local time), or, when that name
    // is taken, "REC_yyyy-MM-dd_HH-mm-ss.uuuuuu.wav" with the start time's microseconds.
    static QString partFileName(WallTime start, bool withMicroseconds);
    // The hidden record beside a part: "." + part file name + ".recovery.json".
    static QString recoveryFileName(const QString& partFileName);

    // The 24-bit sample for one float: NaN and infinities are silent, the range is clamped to
    // ±8,388,607 (symmetric), halves round away from zero.
    static std::int32_t convertSample(float sample);

    QUrl url() const { return QUrl::fromLocalFile(path_); }
    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }

private:
    WAVRecordingFile(QString path, std::int64_t sampleRate, std::int64_t channels, int handle,
                     const Clock& clock);

    [[nodiscard]] RecordingStatus writeRecoveryRecord();
    [[nodiscard]] RecordingStatus checkpoint(bool sync);
    static std::array<std::uint8_t, headerSize> header(std::int64_t sampleRate,
                                                       std::int64_t channels, std::uint64_t bytes);

    QString path_;
    std::int64_t sampleRate_;
    std::int64_t channels_;
    int handle_;
    QString recoveryPath_;
    std::int64_t frames_ = 0;
    double lastSync_;
    bool closed_ = false;
    const Clock& clock_;
    std::vector<std::uint8_t> buffer_; // converted samples, kept between appends
};

} // namespace harlune
