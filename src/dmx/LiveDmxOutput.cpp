/*
 * Passes DMX frames on to two senders, one for Art-Net over UDP and one for the serial interface,
 * and answers status questions from those same objects. It keeps no state of its own, so each
 * getter shows what the latest send or disconnect left behind.
 */
#include "dmx/LiveDmxOutput.h"

#include "dmx/NWUDPSocket.h"

namespace harlune {

LiveDmxOutput::LiveDmxOutput()
    : LiveDmxOutput(EnttecSerialSender(), std::make_unique<NWUDPSocket>()) {}

// `artnet_` is built from the member because the parameter is already moved from; the transport
// must not be null.
LiveDmxOutput::LiveDmxOutput(EnttecSerialSender enttec, std::unique_ptr<UDPSending> artNetTransport)
    : enttec_(std::move(enttec)), artNetTransport_(std::move(artNetTransport)),
      artnet_(*artNetTransport_) {}

void LiveDmxOutput::sendArtNet(std::int64_t universe, std::span<const std::uint8_t> channels,
                               const QString& host) {
    artnet_.send(universe, channels, host);
}

void LiveDmxOutput::sendEnttec(std::span<const std::uint8_t> channels) {
    enttec_.send(channels);
}

void LiveDmxOutput::disconnectEnttec() {
    enttec_.disconnect();
}

UDPTransportStatus LiveDmxOutput::artNetTransportStatus() const {
    return artnet_.transport().snapshot();
}

bool LiveDmxOutput::enttecPortIsOpen() const {
    return enttec_.hasOpenPort();
}

const std::optional<QString>& LiveDmxOutput::enttecPortPath() const {
    return enttec_.connectedPortPath();
}

const std::optional<SerialPortError>& LiveDmxOutput::enttecOpenFailure() const {
    return enttec_.lastOpenFailure();
}

} // namespace harlune
