#pragma once
// The one object through which the application reaches both DMX outputs: the Art-Net sender
// with its UDP transport, and the Enttec serial sender. The health check and the connections
// screen read the transport status and the serial port's state through it. Main thread only
// (the transport status may be read from any thread).

#include "dmx/ArtNetSender.h"
#include "dmx/DmxRouteSink.h"
#include "dmx/EnttecSerialSender.h"
#include "dmx/UDPSending.h"

#include <memory>

namespace harlune {

class LiveDmxOutput final : public DmxRouteSink {
public:
    // Production outputs: an `EnttecSerialSender` with its default port factory and candidate
    // paths, and an `ArtNetSender` over a new `NWUDPSocket`.
    LiveDmxOutput();
    LiveDmxOutput(EnttecSerialSender enttec, std::unique_ptr<UDPSending> artNetTransport);

    LiveDmxOutput(const LiveDmxOutput&) = delete;
    LiveDmxOutput& operator=(const LiveDmxOutput&) = delete;

    void sendArtNet(std::int64_t universe, std::span<const std::uint8_t> channels,
                    const QString& host) override;
    void sendEnttec(std::span<const std::uint8_t> channels) override;

    // Closes and forgets the serial port; the next Enttec send searches again.
    void disconnectEnttec();

    // A copy of the Art-Net transport's status.
    UDPTransportStatus artNetTransportStatus() const;

    // The Enttec sender holds a port and it is open.
    bool enttecPortIsOpen() const;
    // The path of the held serial port.
    const std::optional<QString>& enttecPortPath() const;
    // The serial paths the Enttec sender would try now, in order.
    QStringList enttecCandidatePaths() const { return enttec_.currentCandidatePaths(); }
    // Why the latest search for the interface found none although a candidate existed.
    const std::optional<SerialPortError>& enttecOpenFailure() const;

private:
    EnttecSerialSender enttec_;
    std::unique_ptr<UDPSending> artNetTransport_;
    ArtNetSender artnet_; // over *artNetTransport_
};

} // namespace harlune
