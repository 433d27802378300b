#pragma once
// A UDP transport that records every datagram handed to it, for tests of the Art-Net sender and
// of the route send rules.

#include "dmx/UDPSending.h"

#include <QString>

#include <vector>

namespace harlune::test {

class FakeUDPSending final : public UDPSending {
public:
    struct Datagram {
        std::vector<std::uint8_t> packet;
        QString host;
        std::uint16_t port = 0;
    };

    void send(std::span<const std::uint8_t> packet, const QString& host,
              std::uint16_t port) override {
        sent.push_back({{packet.begin(), packet.end()}, host, port});
        status.packetsSent += 1;
    }
    UDPTransportStatus snapshot() const override { return status; }

    std::vector<Datagram> sent;
    UDPTransportStatus status;
};

} // namespace harlune::test
