#pragma once
// One Art-Net node as it described itself in an ArtPollReply. A plain value: discovery keys its
// node table by `id()`, the health diagnosis reasons over the universe lists, and the connections
// screen shows the names (as plain text: they come from any host on the network).

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

namespace harlune {

struct ArtNetNode {
    // Dotted IPv4 address the node reports in its reply (not the datagram's source address).
    QString ip;
    // Six lower-case hexadecimal pairs joined by ":".
    QString mac;
    QString shortName;
    QString longName;
    // 15-bit port-addresses of the ports that can output DMX, in port order (at most 4,
    // duplicates kept).
    std::vector<std::int64_t> outputUniverses;
    // The entries of `outputUniverses` whose port reports that it is sending data, in port order.
    std::vector<std::int64_t> transmittingUniverses;
    // When the reply was parsed (wall clock, for display); discovery expires silent nodes by its
    // own monotonic record of when each was last heard.
    std::chrono::system_clock::time_point lastSeen;

    // The node's identity: its MAC address, or its IP address when the MAC is empty.
    const QString& id() const { return mac.isEmpty() ? ip : mac; }

    bool operator==(const ArtNetNode&) const = default;
};

} // namespace harlune
