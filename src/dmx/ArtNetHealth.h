#pragma once
// Why the configured Art-Net node does or does not light up, in one of eleven states, each with
// a short headline and an explanatory text for the connections screen; and the two fixes the
// bridge can make by itself. Plain values with their texts: no state, no I/O. The texts hold node
// names from any host on the network, so views show them as plain text.

#include "dmx/ArtNetNode.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace harlune {

struct ArtNetHealth {
    // Art-Net routes exist, but no new packet went out since the check before.
    struct NoDmxGenerated {
        std::vector<std::int64_t> universes;
        bool operator==(const NoDmxGenerated&) const = default;
    };
    // The UDP connection is not ready although output has been going for a while.
    struct TransportStalled {
        QString state;
        std::optional<QString> detail;
        bool operator==(const TransportStalled&) const = default;
    };
    // The discovery socket could not be opened; `reason` is the whole failure text.
    struct DiscoveryUnavailable {
        QString reason;
        bool operator==(const DiscoveryUnavailable&) const = default;
    };
    // No node has answered at all.
    struct Searching {
        QString host;
        bool operator==(const Searching&) const = default;
    };
    // Nodes answer, but none at the configured host.
    struct HostSilent {
        QString host;
        std::vector<ArtNetNode> discovered;
        bool operator==(const HostSilent&) const = default;
    };
    // The node at the host does not output every universe the routes send.
    struct UniverseMismatch {
        ArtNetNode node;
        std::vector<std::int64_t> sending;
        bool operator==(const UniverseMismatch&) const = default;
    };
    // The node at the host has not confirmed for a while that its ports transmit.
    struct NodeNotOutputting {
        ArtNetNode node;
        std::vector<std::int64_t> universes;
        bool operator==(const NodeNotOutputting&) const = default;
    };
    // The node at the host confirms that it drives DMX on every mapped universe.
    struct Streaming {
        ArtNetNode node;
        std::vector<std::int64_t> universes;
        bool operator==(const Streaming&) const = default;
    };
    struct Disabled {
        bool operator==(const Disabled&) const = default;
    };
    struct NoUniversesMapped {
        bool operator==(const NoUniversesMapped&) const = default;
    };
    // Not a single datagram has arrived on the discovery socket, not even its own broadcast.
    struct DiscoveryBlocked {
        bool operator==(const DiscoveryBlocked&) const = default;
    };

    // Alternatives in declaration order.
    using Case = std::variant<NoDmxGenerated, TransportStalled, DiscoveryUnavailable, Searching,
                              HostSilent, UniverseMismatch, NodeNotOutputting, Streaming, Disabled,
                              NoUniversesMapped, DiscoveryBlocked>;

    Case value = Disabled{};

    QString headline() const;
    QString detail() const;

    bool operator==(const ArtNetHealth&) const = default;
};

struct ArtNetAutoFix {
    // Send Art-Net to this address.
    struct AdoptHost {
        QString host;
        bool operator==(const AdoptHost&) const = default;
    };
    // Give the Art-Net routes these universes, in route order.
    struct RemapUniverses {
        std::vector<std::int64_t> universes;
        bool operator==(const RemapUniverses&) const = default;
    };
    using Case = std::variant<AdoptHost, RemapUniverses>;

    Case value;

    // "Point Art-Net output at <host>" or "Send Art-Net <u1>, <u2>, …".
    QString summary() const;

    bool operator==(const ArtNetAutoFix&) const = default;
};

} // namespace harlune
