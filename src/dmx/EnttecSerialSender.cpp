/*
 * Finds a USB DMX interface on demand and writes frames to it. Each send asks `resolvePort` for a
 * port, which reuses the open one or tries the candidate paths in order until one opens. A failed
 * write drops the port, so the following send starts a new search, while the failed frame is not
 * sent again. The default candidates are device links with matching names first, then serial nodes
 * whose vendor id, read from sysfs, matches.
 */
#include "dmx/EnttecSerialSender.h"

#include "dmx/EnttecFrameBuilder.h"
#include "dmx/PosixSerialPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace harlune {

namespace {

// Entry names of `directory` (device nodes and links included), in ascending order; empty when
// it cannot be read.
QStringList sortedEntryNames(const QString& directory) {
    QStringList names = QDir(directory).entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The listing is requested unsorted; sorting keeps the choice among several attached
    // interfaces repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::unique_ptr<SerialPortWriting> EnttecSerialSender::makePosixSerialPort(const QString& path) {
    return std::make_unique<PosixSerialPort>(path);
}

QStringList EnttecSerialSender::defaultCandidatePaths() {
    return candidatePaths(QStringLiteral("/dev"), QStringLiteral("/sys"));
}

std::optional<QString> EnttecSerialSender::usbVendorID(const QString& sysfsDirectory,
                                                       const QString& ttyName) {
    // The usb-serial port device sits below the USB interface, which sits below the USB device
    // that carries the vendor: a few levels up at most.
    constexpr int kLevelsSearched = 4;
    // The walk upwards needs the real device path, so links are resolved first; a missing entry
    // gives an empty path and skips the loop.
    QString directory = QFileInfo(sysfsDirectory + QStringLiteral("/class/tty/") + ttyName +
                                  QStringLiteral("/device"))
                            .canonicalFilePath();
    // With the port directory at level 0 and the interface at level 1, `idVendor` is found at
    // level 2.
    for (int level = 0; level < kLevelsSearched && !directory.isEmpty(); ++level) {
        QFile vendor(directory + QStringLiteral("/idVendor"));
        if (vendor.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromLatin1(vendor.read(16)).trimmed().toLower();
            if (text.isEmpty()) {
                return std::nullopt;
            }
            return text;
        }
        const QString parent = QFileInfo(directory).path();
        if (parent == directory) {
            break;
        }
        directory = parent;
    }
    return std::nullopt;
}

QStringList EnttecSerialSender::candidatePaths(const QString& deviceDirectory,
                                               const QString& sysfsDirectory) {
    QStringList paths;
    QSet<QString> devicesListed;
    const auto append = [&](const QString& path) {
        // A link and the node it names are one device; a dangling link stands for itself.
        const QString device = QFileInfo(path).canonicalFilePath();
        const QString key = device.isEmpty() ? path : device;
        if (!devicesListed.contains(key)) {
            devicesListed.insert(key);
            paths.append(path);
        }
    };

    const QString byIdDirectory = deviceDirectory + QStringLiteral("/serial/by-id");
    // Named links go first, so a node such as ttyUSB0 already reached through one is not listed
    // again below.
    for (const QString& name : sortedEntryNames(byIdDirectory)) {
        if (name.contains(QStringLiteral("ENTTEC")) || name.contains(QStringLiteral("DMX"))) {
            append(byIdDirectory + u'/' + name);
        }
    }
    for (const QString& name : sortedEntryNames(deviceDirectory)) {
        // An unreadable vendor gives no value, which never equals the wanted id, so such a node is
        // left out.
        if (name.startsWith(QStringLiteral("ttyUSB")) &&
            usbVendorID(sysfsDirectory, name) == ftdiVendorID) {
            append(deviceDirectory + u'/' + name);
        }
    }
    return paths;
}

EnttecSerialSender::EnttecSerialSender(PortFactory portFactory,
                                       CandidatePathsProvider candidatePathsProvider)
    : portFactory_(std::move(portFactory)),
      candidatePathsProvider_(std::move(candidatePathsProvider)) {}

void EnttecSerialSender::send(std::span<const std::uint8_t> channels) {
    SerialPortWriting* port = resolvePort();
    if (port == nullptr) {
        return;
    }
    const std::vector<std::uint8_t> frame = EnttecFrameBuilder::buildSendDmxFrame(channels);
    if (port->write(frame)) {
        // Releasing the port closes its descriptor; the next send searches again.
        port_.reset();
        connectedPortPath_.reset();
    }
}

// Also clears the last open failure, which the write-failure path in `send` leaves alone.
void EnttecSerialSender::disconnect() {
    if (port_ && port_->isOpen()) {
        port_->close();
    }
    port_.reset();
    connectedPortPath_.reset();
    lastOpenFailure_.reset();
}

bool EnttecSerialSender::hasOpenPort() const {
    return port_ && port_->isOpen();
}

SerialPortWriting* EnttecSerialSender::resolvePort() {
    if (port_ && port_->isOpen()) {
        return port_.get();
    }
    // Keeps the failure of the earliest candidate that would not open; those of later paths are
    // dropped, and a success discards it.
    std::optional<SerialPortError> firstFailure;
    for (const QString& path : candidatePathsProvider_()) {
        std::unique_ptr<SerialPortWriting> candidate = portFactory_(path);
        if (!candidate) {
            continue;
        }
        // A factory may hand over a port that is already open, which is then used without opening
        // it again.
        if (!candidate->isOpen()) {
            if (std::optional<SerialPortError> failure = candidate->open()) {
                if (!firstFailure) {
                    firstFailure = std::move(failure);
                }
                continue;
            }
        }
        port_ = std::move(candidate);
        connectedPortPath_ = path;
        lastOpenFailure_.reset();
        return port_.get();
    }
    // With no candidates, or only null ports, this stores no value, so an older failure does not
    // linger.
    lastOpenFailure_ = std::move(firstFailure);
    return nullptr;
}

} // namespace harlune
