/*
 * Turns one snapshot of settings, routes, discovery and transport status into a health state, and
 * a chosen fix into a new host or route list. A check advances the counters first, walks an
 * ordered list of rules over the advanced values, and then derives an automatic fix from the
 * resulting state if the settings allow one. Applying a fix works on copies and gives nothing when
 * they would end up unchanged. No state is kept here, so the counters returned by one check must
 * be handed to the next or the consecutive counts never build up.
 */
#include "dmx/ArtNetDiagnosis.h"

#include <algorithm>
#include <limits>

namespace harlune::ArtNetDiagnosis {

namespace {

// Stays at the largest value: signed overflow is undefined behaviour, and a count that wrapped to
// negative would drop below the thresholds in decide().
std::int64_t saturatingIncrement(std::int64_t value) {
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

std::int64_t saturatingDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        // A subtraction overflows only when the operands lie on opposite sides of zero, so the
        // sign of b gives the direction: the maximum minus -1 stays at the maximum, the minimum
        // minus 1 stays at the minimum.
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

bool contains(const std::vector<std::int64_t>& universes, std::int64_t universe) {
    return std::find(universes.begin(), universes.end(), universe) != universes.end();
}

// The pointer refers into `discovery.nodes` and is valid only as long as that list is left alone.
// When several nodes report the same address, the first one wins.
const ArtNetNode* nodeAt(const QString& host, const ArtNetDiscoveryState& discovery) {
    const auto found = std::find_if(discovery.nodes.begin(), discovery.nodes.end(),
                                    [&host](const ArtNetNode& node) { return node.ip == host; });
    return found == discovery.nodes.end() ? nullptr : &*found;
}

// The order of the rules matters, because each one relies on those before it having failed. Moving
// the empty-list test below the host lookup, for example, would report a silent host when no node
// has been found at all.
ArtNetHealth decide(const ArtNetHealthSettings& settings, const std::vector<std::int64_t>& mapped,
                    const ArtNetDiscoveryState& discovery, const UDPTransportStatus& status,
                    const ArtNetHealthCounters& counters) {
    using H = ArtNetHealth;
    if (!settings.artnetEnabled) {
        return {H::Disabled{}};
    }
    if (mapped.empty()) {
        return {H::NoUniversesMapped{}};
    }
    // The counters passed in already include this check: the first one without a new packet makes
    // the count 1, the second in a row makes it 2 and matches here.
    if (counters.idleChecks >= 2) {
        return {H::NoDmxGenerated{mapped}};
    }
    // With 60 packets or fewer, a transport that is not ready is passed over and the later rules
    // decide.
    if (!status.isReady && status.packetsSent >= 61) {
        return {H::TransportStalled{status.stateDescription, status.lastError}};
    }
    if (discovery.failureReason) {
        return {H::DiscoveryUnavailable{*discovery.failureReason}};
    }
    if (!discovery.heardAnyTraffic && discovery.pollCycles >= 3) {
        return {H::DiscoveryBlocked{}};
    }
    if (discovery.nodes.empty()) {
        return {H::Searching{settings.artnetHost}};
    }
    const ArtNetNode* node = nodeAt(settings.artnetHost, discovery);
    if (node == nullptr) {
        return {H::HostSilent{settings.artnetHost, discovery.nodes}};
    }
    // Only the mapped universes have to be found; further outputs of the node do not matter.
    // Mapped 1 and 2 match a node with outputs 1, 2 and 3, while mapped 1 and 4 do not.
    const bool allOutput = std::all_of(mapped.begin(), mapped.end(), [node](std::int64_t u) {
        return contains(node->outputUniverses, u);
    });
    if (!allOutput) {
        return {H::UniverseMismatch{*node, mapped}};
    }
    // Five unconfirmed checks in a row still count as streaming, the sixth does not. The count
    // also grows while other states hold, so a node that appears after a long silence can land
    // here at once.
    if (counters.unconfirmedChecks > 5) {
        return {H::NodeNotOutputting{*node, mapped}};
    }
    return {H::Streaming{*node, mapped}};
}

// Some node reports `host` as its address and its latest reply came from that address.
bool answeredFrom(const QString& host, const ArtNetDiscoveryState& discovery) {
    // Looks at every node with this address instead of using nodeAt(), since a later one may be
    // the node whose reply came from there.
    return std::any_of(discovery.nodes.begin(), discovery.nodes.end(), [&](const ArtNetNode& node) {
        if (node.ip != host) {
            return false;
        }
        const auto source = discovery.replySources.find(node.id());
        return source != discovery.replySources.end() && source->second == host;
    });
}

} // namespace

std::optional<ArtNetAutoFix> autoFix(const ArtNetHealth& health) {
    if (const auto* silent = std::get_if<ArtNetHealth::HostSilent>(&health.value)) {
        // With two or more nodes nothing here tells which one is meant, so no fix is offered.
        if (silent->discovered.size() == 1) {
            return ArtNetAutoFix{ArtNetAutoFix::AdoptHost{silent->discovered.front().ip}};
        }
        return std::nullopt;
    }
    if (const auto* mismatch = std::get_if<ArtNetHealth::UniverseMismatch>(&health.value)) {
        const std::vector<std::int64_t>& outputs = mismatch->node.outputUniverses;
        const std::size_t count = mismatch->sending.size();
        // `sending` keeps duplicates, so two routes on one universe need two outputs. Sending 5
        // and 6 to a node with outputs 0, 1, 2 and 3 gives 0 and 1, one universe for each Art-Net
        // route.
        if (outputs.size() >= count) {
            return ArtNetAutoFix{ArtNetAutoFix::RemapUniverses{
                std::vector<std::int64_t>(outputs.begin(), outputs.begin() + count)}};
        }
    }
    return std::nullopt;
}

bool nodeConfirmsOutput(const QString& host, const std::vector<std::int64_t>& mappedUniverses,
                        const ArtNetDiscoveryState& discovery) {
    const ArtNetNode* node = nodeAt(host, discovery);
    if (node == nullptr) {
        return false;
    }
    return std::all_of(mappedUniverses.begin(), mappedUniverses.end(),
                       [node](std::int64_t u) { return contains(node->transmittingUniverses, u); });
}

std::vector<std::int64_t> mappedArtNetUniverses(const std::vector<UniverseRoute>& routes) {
    std::vector<std::int64_t> universes;
    for (const UniverseRoute& route : routes) {
        // Routes to other destinations are skipped. The order must stay that of the routes,
        // because apply() hands out the new universes in the same walk.
        if (const auto* artnet = std::get_if<UniverseRoute::ArtNet>(&route.destination)) {
            universes.push_back(artnet->universe);
        }
    }
    return universes;
}

ArtNetHealthCheck checkHealth(const ArtNetHealthSettings& settings,
                              const std::vector<UniverseRoute>& routes,
                              const ArtNetDiscoveryState& discovery,
                              const UDPTransportStatus& status,
                              const ArtNetHealthCounters& counters) {
    ArtNetHealthCheck check;
    check.packetsPerSecond = saturatingDifference(status.packetsSent, counters.lastPacketCount);
    // Only a difference of exactly zero counts as idle; any other value starts the count again
    // from 0.
    check.counters.idleChecks =
        check.packetsPerSecond == 0 ? saturatingIncrement(counters.idleChecks) : 0;
    check.counters.lastPacketCount = status.packetsSent;

    const std::vector<std::int64_t> mapped = mappedArtNetUniverses(routes);
    check.counters.unconfirmedChecks = nodeConfirmsOutput(settings.artnetHost, mapped, discovery)
                                           ? 0
                                           : saturatingIncrement(counters.unconfirmedChecks);

    // Takes the advanced counters, not the ones passed in; with the old ones the idle and
    // unconfirmed states would appear one check later.
    check.health = decide(settings, mapped, discovery, status, check.counters);
    if (settings.artnetAutoFix) {
        check.automaticFix = autoFix(check.health);
    }
    return check;
}

std::optional<ArtNetFixApplication> apply(const ArtNetAutoFix& fix, bool automatic,
                                          const QString& artnetHost,
                                          const std::vector<UniverseRoute>& routes,
                                          const ArtNetDiscoveryState& discovery) {
    ArtNetFixApplication applied{artnetHost, routes, false, QString()};
    if (const auto* adopt = std::get_if<ArtNetAutoFix::AdoptHost>(&fix.value)) {
        if (artnetHost == adopt->host) {
            return std::nullopt;
        }
        if (automatic && !answeredFrom(adopt->host, discovery)) {
            return std::nullopt;
        }
        applied.artnetHost = adopt->host;
    } else if (const auto* remap = std::get_if<ArtNetAutoFix::RemapUniverses>(&fix.value)) {
        // `next` moves on only at an Art-Net route, so other routes keep their destination and use
        // up no universe. Universes 0 and 1 applied to Art-Net 5, another kind, Art-Net 6 give
        // Art-Net 0, the other kind unchanged, Art-Net 1. If the list runs out, the remaining
        // routes keep what they had.
        std::size_t next = 0;
        for (UniverseRoute& route : applied.routes) {
            auto* artnet = std::get_if<UniverseRoute::ArtNet>(&route.destination);
            if (artnet != nullptr && next < remap->universes.size()) {
                artnet->universe = remap->universes[next++];
            }
        }
        if (applied.routes == routes) {
            return std::nullopt;
        }
        applied.routesChanged = true;
    }
    applied.artnetLastAutoFix =
        automatic ? QStringLiteral("Auto: ") + fix.summary() : fix.summary();
    return applied;
}

} // namespace harlune::ArtNetDiagnosis
