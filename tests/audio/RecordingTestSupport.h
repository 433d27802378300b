#pragma once
// Helpers for the recording tests: reading WAV parts back byte by byte, a generated tone, and a
// time-zone guard so part names can be checked against a fixed stamp.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace harlune::test {

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline std::uint32_t le32(const QByteArray& bytes, int offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    }
    return value;
}

inline std::uint16_t le16(const QByteArray& bytes, int offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(offset)) |
                                      (static_cast<std::uint8_t>(bytes.at(offset + 1)) << 8));
}

// The signed 24-bit sample at `index` (counted across all channels) of a part's data.
inline std::int32_t sample24(const QByteArray& bytes, std::int64_t index) {
    const auto at = static_cast<int>(44 + index * 3);
    std::uint32_t value = static_cast<std::uint8_t>(bytes.at(at)) |
                          (static_cast<std::uint8_t>(bytes.at(at + 1)) << 8) |
                          (static_cast<std::uint8_t>(bytes.at(at + 2)) << 16);
    if ((value & 0x800000U) != 0) {
        value |= 0xFF000000U;
    }
    return static_cast<std::int32_t>(value);
}

// A recovery record as the part file writes it.
inline QByteArray recoveryRecord(const QString& fileName, std::int64_t sampleRate,
                                 std::int64_t channels) {
    return QStringLiteral(R"({"channels":%1,"fileName":"%2","sampleRate":%3})")
        .arg(channels)
        .arg(fileName)
        .arg(sampleRate)
        .toUtf8();
}

// Every entry of a folder, hidden ones included, sorted.
inline QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A two-tone test signal that differs on every frame and channel, inside ±1.
inline float toneSample(std::int64_t frame, std::int64_t channel) {
    const double t = static_cast<double>(frame) / 48000.0;
    return static_cast<float>(0.5 * std::sin(2.0 * M_PI * (440.0 + 110.0 * channel) * t) +
                              0.25 * std::sin(2.0 * M_PI * 3.0 * t));
}

// Sets TZ for one scope (and restores it), so local-time stamps are predictable.
class TimeZoneGuard final {
public:
    explicit TimeZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneGuard() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace harlune::test
