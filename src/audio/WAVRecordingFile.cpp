#include "audio/WAVRecordingFile.h"

#include "core/AtomicFile.h"
#include "core/JsonRead.h"
#include "core/StoredJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harlune {

namespace {

constexpr std::int32_t maximumSample = 8'388'607;
// A part whose data would exceed this after the 44-byte header is not a part this system wrote.
constexpr std::uint64_t maximumRecoverableDataBytes = 4'294'967'250;
// A recovery record is a few hundred bytes; anything far larger is not one.
constexpr off_t maximumRecordBytes = 64 * 1024;

// One float to one 24-bit sample; kept inline because it runs for every sample recorded.
inline std::int32_t toSample24(float sample) {
    if (!std::isfinite(sample)) {
        return 0;
    }
    if (sample >= 1.0F) {
        return maximumSample;
    }
    const double x = std::max(static_cast<double>(sample), -1.0) * 8'388'607.0;
    // x + 0.5 is exact at this magnitude, so truncating it rounds halves away from zero.
    return x >= 0.0 ? static_cast<std::int32_t>(x + 0.5) : -static_cast<std::int32_t>(-x + 0.5);
}

bool validFormat(std::int64_t sampleRate, std::int64_t channels) {
    return channels >= 1 && channels <= WAVRecordingFile::maximumChannels && sampleRate >= 1 &&
           sampleRate <= WAVRecordingFile::maximumSampleRate;
}

// Writes all of `data` at `offset`, retrying short writes and interrupted calls. Returns 0 or the
// errno value of the failure.
int writeAllAt(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return 0;
}

void putLE(std::uint8_t* out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Closes a descriptor when the scope ends unless it was released.
class FdGuard final {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result: 0 or the errno value.
    int closeNow() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

struct RecoveryMetadata {
    QString fileName;
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
};

std::optional<RecoveryMetadata> decodeRecoveryMetadata(const QByteArray& bytes) {
    const auto document = JsonRead::parseDocument(bytes);
    const QJsonObject* object = document ? std::get_if<QJsonObject>(&*document) : nullptr;
    if (object == nullptr) {
        return std::nullopt;
    }
    const auto fileName = StoredJson::requiredString(*object, u"fileName");
    const auto sampleRate = StoredJson::requiredInteger(*object, u"sampleRate");
    const auto channels = StoredJson::requiredInteger(*object, u"channels");
    if (!fileName || !sampleRate || !channels) {
        return std::nullopt;
    }
    return RecoveryMetadata{*fileName, *sampleRate, *channels};
}

// Reads a record without ever blocking (a FIFO) or reading without bound (a huge file). Anything
// that is not a small regular file counts as unreadable.
std::optional<QByteArray> readRecord(int folderFd, const std::string& name) {
    FdGuard fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > maximumRecordBytes) {
        return std::nullopt;
    }
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        bytes.append(chunk, count);
        if (bytes.size() > maximumRecordBytes) {
            return std::nullopt;
        }
    }
    return bytes;
}

bool nameIsRecord(const std::string& name) {
    const std::string suffix = ".wav.recovery.json";
    const bool prefixed = name.starts_with(".REC_") || name.starts_with(".Vantrel_");
    return prefixed && name.size() >= suffix.size() && name.ends_with(suffix);
}

bool recordIsValid(const RecoveryMetadata& record, const std::string& recordName) {
    const QString& name = record.fileName;
    const bool nameOk =
        (name.startsWith(QLatin1String("REC_")) || name.startsWith(QLatin1String("Vantrel_"))) &&
        name.endsWith(QLatin1String(".wav")) && !name.contains(QLatin1Char('/'));
    return nameOk && validFormat(record.sampleRate, record.channels) &&
           WAVRecordingFile::recoveryFileName(name).toUtf8().toStdString() == recordName;
}

} // namespace

WAVRecordingFile::WAVRecordingFile(QString path, std::int64_t sampleRate, std::int64_t channels,
                                   int handle, const Clock& clock)
    : path_(std::move(path)), sampleRate_(sampleRate), channels_(channels), handle_(handle),
      lastSync_(clock.now()), clock_(clock) {
    const QFileInfo info(path_);
    recoveryPath_ = info.dir().filePath(recoveryFileName(info.fileName()));
}

RecordingResult<std::unique_ptr<WAVRecordingFile>> WAVRecordingFile::create(const QUrl& url,
                                                                            std::int64_t sampleRate,
                                                                            std::int64_t channels,
                                                                            const Clock& clock) {
    if (!validFormat(sampleRate, channels)) {
        return RecordingError::invalidFormat;
    }
    const QString path = url.toLocalFile();
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return RecordingFailure::platform(errno, path);
    }
    std::unique_ptr<WAVRecordingFile> part(
        new WAVRecordingFile(path, sampleRate, channels, fd, clock));

    // From here on, releasing `part` finalises whatever exists as an empty WAV file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        part.reset();
        return RecordingFailure::platform(EBUSY, path);
    }
    if (RecordingStatus failed = part->writeRecoveryRecord()) {
        part.reset();
        return *failed;
    }
    if (RecordingStatus failed = part->checkpoint(true)) {
        part.reset();
        return *failed;
    }
    return part;
}

WAVRecordingFile::~WAVRecordingFile() {
    if (!closed_) {
        (void)close();
    }
}

RecordingStatus WAVRecordingFile::writeRecoveryRecord() {
    QJsonObject record;
    record.insert(QLatin1String("fileName"), QFileInfo(path_).fileName());
    record.insert(QLatin1String("sampleRate"), static_cast<double>(sampleRate_));
    record.insert(QLatin1String("channels"), static_cast<double>(channels_));

    const auto written = AtomicFile::writeFileAtomically(
        recoveryPath_, QJsonDocument(record).toJson(QJsonDocument::Compact));
    if (!written) {
        return RecordingFailure::fileError(written.error().reason, recoveryPath_);
    }

    // The atomic rename does not flush the new file's data; do it so the record survives a
    // power cut together with the part.
    FdGuard fd(::open(QFile::encodeName(recoveryPath_).constData(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return RecordingFailure::platform(errno, recoveryPath_);
    }
    if (::fsync(fd.get()) != 0) {
        return RecordingFailure::platform(errno, recoveryPath_);
    }
    (void)fd.closeNow();
    return std::nullopt;
}

std::array<std::uint8_t, WAVRecordingFile::headerSize>
WAVRecordingFile::header(std::int64_t sampleRate, std::int64_t channels, std::uint64_t bytes) {
    std::array<std::uint8_t, headerSize> out{};
    const auto data = static_cast<std::uint32_t>(bytes);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    const auto frameBytes = static_cast<std::uint32_t>(channels * 3);
    std::copy_n("RIFF", 4, out.begin());
    putLE(&out[4], data + 36 + (data & 1U), 4);
    std::copy_n("WAVE", 4, out.begin() + 8);
    std::copy_n("fmt ", 4, out.begin() + 12);
    putLE(&out[16], 16, 4);
    putLE(&out[20], 1, 2); // PCM
    putLE(&out[22], static_cast<std::uint32_t>(channels), 2);
    putLE(&out[24], rate, 4);
    putLE(&out[28], rate * frameBytes, 4);
    putLE(&out[32], frameBytes, 2);
    putLE(&out[34], 24, 2);
    std::copy_n("data", 4, out.begin() + 36);
    putLE(&out[40], data, 4);
    return out;
}

std::int32_t WAVRecordingFile::convertSample(float sample) {
    return toSample24(sample);
}

RecordingStatus WAVRecordingFile::append(std::span<const float> samples) {
    if (closed_) {
        return RecordingError::invalidFormat;
    }
    const auto count = static_cast<std::int64_t>(samples.size());
    if (count % channels_ != 0) {
        return RecordingError::invalidFormat;
    }
    const std::int64_t newFrames = count / channels_;
    const auto dataBytes = static_cast<std::uint64_t>(frames_ + newFrames) *
                           static_cast<std::uint64_t>(channels_) * 3U;
    if (dataBytes > maximumDataBytes) {
        return RecordingError::invalidFormat;
    }

    buffer_.resize(samples.size() * 3);
    std::uint8_t* out = buffer_.data();
    for (const float sample : samples) {
        const auto value = static_cast<std::uint32_t>(toSample24(sample));
        out[0] = static_cast<std::uint8_t>(value);
        out[1] = static_cast<std::uint8_t>(value >> 8);
        out[2] = static_cast<std::uint8_t>(value >> 16);
        out += 3;
    }
    if (!buffer_.empty()) {
        // Starts at the end of the data, over a pad byte when there is one.
        const auto offset = static_cast<off_t>(headerSize + frames_ * channels_ * 3);
        if (const int error = writeAllAt(handle_, buffer_.data(), buffer_.size(), offset)) {
            // Cut off what a short write left, so the file stays exactly what its header
            // describes (best effort: the error that matters is the write's).
            if (::ftruncate(handle_, offset) == 0 && (offset & 1) != 0) {
                const std::uint8_t pad = 0;
                (void)writeAllAt(handle_, &pad, 1, offset);
            }
            return RecordingFailure::platform(error, path_);
        }
    }
    frames_ += newFrames;
    return checkpoint(clock_.now() - lastSync_ >= 1.0);
}

RecordingStatus WAVRecordingFile::checkpoint(bool sync) {
    const auto bytes = static_cast<std::uint64_t>(frames_ * channels_ * 3);
    if ((bytes & 1U) != 0) {
        const std::uint8_t pad = 0;
        if (const int error =
                writeAllAt(handle_, &pad, 1, static_cast<off_t>(headerSize + bytes))) {
            return RecordingFailure::platform(error, path_);
        }
    }
    const auto bytesOut = header(sampleRate_, channels_, bytes);
    if (const int error = writeAllAt(handle_, bytesOut.data(), bytesOut.size(), 0)) {
        return RecordingFailure::platform(error, path_);
    }
    if (sync) {
        if (::fsync(handle_) != 0) {
            return RecordingFailure::platform(errno, path_);
        }
        lastSync_ = clock_.now();
    }
    return std::nullopt;
}

RecordingStatus WAVRecordingFile::close() {
    if (closed_) {
        return std::nullopt;
    }
    closed_ = true;
    RecordingStatus result = checkpoint(true);
    if (!result) {
        const int fd = handle_;
        handle_ = -1;
        if (::close(fd) != 0) {
            result = RecordingFailure::platform(errno, path_);
        }
    }
    if (!result) {
        // A record that is already gone is what closing wants.
        if (::unlink(QFile::encodeName(recoveryPath_).constData()) != 0 && errno != ENOENT) {
            result = RecordingFailure::platform(errno, recoveryPath_);
        }
    }
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
    return result;
}

RecordingStatus WAVRecordingFile::recoverInterrupted(const QUrl& folder) {
    const QString folderPath = folder.toLocalFile();
    const int folderFd =
        ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return RecordingFailure::platform(errno, folderPath);
    }
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        const int error = errno;
        ::close(folderFd);
        return RecordingFailure::platform(error, folderPath);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> listingGuard(listing, ::closedir);

    std::vector<std::string> records;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) {
                return RecordingFailure::platform(errno, folderPath);
            }
            break;
        }
        std::string name(entry->d_name);
        if (nameIsRecord(name)) {
            records.push_back(std::move(name));
        }
    }

    for (const std::string& recordName : records) {
        // A record that cannot be read or decoded is skipped like an invalid one: one bad hidden
        // file must not stop every later recording from starting.
        const std::optional<QByteArray> bytes = readRecord(folderFd, recordName);
        if (!bytes) {
            continue;
        }
        const std::optional<RecoveryMetadata> record = decodeRecoveryMetadata(*bytes);
        if (!record || !recordIsValid(*record, recordName)) {
            continue;
        }
        const QByteArray partName = record->fileName.toUtf8();
        const QString partPath = QDir(folderPath).filePath(record->fileName);

        FdGuard part(::openat(folderFd, partName.constData(),
                              O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (part.get() < 0) {
            continue; // missing, a symbolic link, or no permission
        }
        struct stat info {};
        if (::fstat(part.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue; // a FIFO or device cannot be a part; leave it alone
        }
        if (::flock(part.get(), LOCK_EX | LOCK_NB) != 0) {
            continue; // a live writer holds it
        }
        const off_t length = ::lseek(part.get(), 0, SEEK_END);
        if (length < 0) {
            return RecordingFailure::platform(errno, partPath);
        }
        // Unsigned on purpose: a part shorter than its header counts as huge and is left alone.
        const std::uint64_t available = static_cast<std::uint64_t>(length) - headerSize;
        if (available > maximumRecoverableDataBytes) {
            continue;
        }
        // Whole frames only: a torn frame and a stray pad byte are dropped. The sizes come from
        // the record, so a header that was never updated after its last write is repaired in full.
        const auto frameBytes = static_cast<std::uint64_t>(record->channels) * 3U;
        const std::uint64_t data = available / frameBytes * frameBytes;
        if (::ftruncate(part.get(), static_cast<off_t>(headerSize + data)) != 0) {
            return RecordingFailure::platform(errno, partPath);
        }
        if ((data & 1U) != 0) {
            const std::uint8_t pad = 0;
            if (const int error =
                    writeAllAt(part.get(), &pad, 1, static_cast<off_t>(headerSize + data))) {
                return RecordingFailure::platform(error, partPath);
            }
        }
        const auto bytesOut = header(record->sampleRate, record->channels, data);
        if (const int error = writeAllAt(part.get(), bytesOut.data(), bytesOut.size(), 0)) {
            return RecordingFailure::platform(error, partPath);
        }
        if (::fsync(part.get()) != 0) {
            return RecordingFailure::platform(errno, partPath);
        }
        if (const int error = part.closeNow()) {
            return RecordingFailure::platform(error, partPath);
        }
        if (::unlinkat(folderFd, recordName.c_str(), 0) != 0) {
            return RecordingFailure::platform(
                errno, QDir(folderPath)
                           .filePath(QFile::decodeName(QByteArray::fromStdString(recordName))));
        }
    }
    return std::nullopt;
}

QString WAVRecordingFile::partFileName(WallTime start, bool withMicroseconds) {
    using namespace std::chrono;
    const auto wholeSeconds = floor<seconds>(start);
    const auto fraction =
        static_cast<long>(duration_cast<microseconds>(start - wholeSeconds).count());
    const auto stamp = static_cast<std::time_t>(wholeSeconds.time_since_epoch().count());
    ::tzset(); // follow a change of the system's time zone while the program runs
    std::tm local{};
    ::localtime_r(&stamp, &local);
    char text[64];
    if (withMicroseconds) {
        std::snprintf(text, sizeof text, "REC_%04d-%02d-%02d_%02d-%02d-%02d.%06ld.wav",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, fraction);
    } else {
        std::snprintf(text, sizeof text, "REC_%04d-%02d-%02d_%02d-%02d-%02d.wav",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
    }
    return QString::fromLatin1(text);
}

QString WAVRecordingFile::recoveryFileName(const QString& partFileName) {
    return QLatin1Char('.') + partFileName + QStringLiteral(".recovery.json");
}

} // namespace harlune
