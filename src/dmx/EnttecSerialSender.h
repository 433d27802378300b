#pragma once
// Finds the USB DMX interface among the serial device nodes, keeps the one that opened and
// writes one send-DMX frame to it per call. A failed write drops the port; every send without
// an open port searches the candidate paths again from the start, so an interface plugged in
// later is picked up at a later tick.
//
// A candidate that cannot be opened is skipped, but the sender remembers the first open
// failure of its latest search (`lastOpenFailure`), so a user who may not open serial devices
// (on Linux, one outside the "dialout" group) is told so instead of seeing nothing.
//
// Main thread only.

#include "dmx/SerialPortError.h"
#include "dmx/SerialPortWriting.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace harlune {

class EnttecSerialSender final {
public:
    using PortFactory = std::function<std::unique_ptr<SerialPortWriting>(const QString& path)>;
    using CandidatePathsProvider = std::function<QStringList()>;

    // A closed `PosixSerialPort` for `path`: the default port factory.
    static std::unique_ptr<SerialPortWriting> makePosixSerialPort(const QString& path);

    // The USB vendor of FTDI, the serial chip of DMX USB Pro widgets.
    static inline const QString ftdiVendorID = QStringLiteral("0403");

    // The device paths to try, in order: links in "/dev/serial/by-id" whose name contains
    // "ENTTEC" or "DMX", then the "/dev/ttyUSB*" nodes whose USB vendor (read from sysfs) is
    // FTDI, each group in ascending name order, a device reached by several paths listed once
    // (by its first path). Only devices that identify as DMX interfaces are listed: a sender
    // streams to the first one that opens, and opening other serial devices (USB modems, the
    // CDC-ACM boards of 3D printers and microcontrollers) resets or disturbs them. The
    // connections screen lists these too.
    static QStringList defaultCandidatePaths();

    // The same search below `deviceDirectory` instead of "/dev" and `sysfsDirectory` instead of
    // "/sys".
    static QStringList candidatePaths(const QString& deviceDirectory,
                                      const QString& sysfsDirectory);

    // The lower-case USB vendor ID ("0403") of the tty device `ttyName` ("ttyUSB0"): the
    // "idVendor" of the nearest USB device above "<sysfs>/class/tty/<name>/device"; none when
    // the device is not on USB or sysfs cannot be read.
    static std::optional<QString> usbVendorID(const QString& sysfsDirectory,
                                              const QString& ttyName);

    explicit EnttecSerialSender(
        PortFactory portFactory = makePosixSerialPort,
        CandidatePathsProvider candidatePathsProvider = defaultCandidatePaths);

    EnttecSerialSender(EnttecSerialSender&&) = default;
    EnttecSerialSender& operator=(EnttecSerialSender&&) = default;

    // Writes one frame of `channels` when a port can be found. Never reports an error: a failed
    // write drops the port and the next send searches again.
    void send(std::span<const std::uint8_t> channels);

    // Closes the held port when it is open and forgets it and its path.
    void disconnect();

    // The path of the held port.
    const std::optional<QString>& connectedPortPath() const { return connectedPortPath_; }

    // A port is held and its descriptor is open.
    bool hasOpenPort() const;

    // The paths the next search would try, from this sender's candidate provider (a listing of
    // the device folders in production).
    QStringList currentCandidatePaths() const { return candidatePathsProvider_(); }

    // The first candidate that failed to open during the latest search that found no port;
    // cleared when a port opens and by `disconnect`.
    const std::optional<SerialPortError>& lastOpenFailure() const { return lastOpenFailure_; }

private:
    SerialPortWriting* resolvePort();

    std::optional<QString> connectedPortPath_;
    std::unique_ptr<SerialPortWriting> port_;
    PortFactory portFactory_;
    CandidatePathsProvider candidatePathsProvider_;
    std::optional<SerialPortError> lastOpenFailure_;
};

} // namespace harlune
