#pragma once
// The most memory this process held at once since a starting point, from the kernel's own
// figures: resident set size now, and its high-water mark, which writing "5" to
// /proc/self/clear_refs resets. No timing and no allocator hooks: a check of what a hostile
// peer can make the bridge hold, with a margin for what the rest of the process does meanwhile.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>

namespace harlune::test {

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); nothing when it cannot be read.
inline std::optional<qint64> statusKiB(const char* field,
                                       const QString& pid = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            const qint64 kib =
                line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? std::optional<qint64>(kib) : std::nullopt;
        }
    }
    return std::nullopt;
}

// AddressSanitizer keeps freed memory aside to catch its later use, so what such a build holds
// says nothing of what the program holds: there, bounds are reported, not checked.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool memoryBoundsApply = false;
#else
inline constexpr bool memoryBoundsApply = true;
#endif

class PeakMemory final {
public:
    // Resets the high-water mark to what is resident now; false when the kernel refuses.
    [[nodiscard]] bool start() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
            return false;
        }
        clear.close();
        start_ = statusKiB("VmRSS");
        return start_.has_value();
    }

    // How far the high-water mark rose above the start, in MiB; nothing when unknown.
    std::optional<double> growthMiB() const {
        const std::optional<qint64> peak = statusKiB("VmHWM");
        if (!start_ || !peak) {
            return std::nullopt;
        }
        return double(*peak - *start_) / 1024.0;
    }

    // Empty when the growth stayed below `limitMiB`; otherwise what went wrong, for the test's
    // failure message.
    std::string overLimit(double limitMiB) const {
        const std::optional<double> growth = growthMiB();
        if (!growth) {
            return "the memory figures could not be read";
        }
        const std::string figure = "the process grew by " + std::to_string(*growth) +
                                   " MiB, the bound is " + std::to_string(limitMiB) + " MiB";
        if (!memoryBoundsApply) {
            std::printf("%s (not checked under AddressSanitizer)\n", figure.c_str());
            return {};
        }
        return *growth < limitMiB ? std::string() : figure;
    }

private:
    std::optional<qint64> start_;
};

} // namespace harlune::test
