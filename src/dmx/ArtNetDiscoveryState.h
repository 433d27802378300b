#pragma once
// What Art-Net discovery knows, as one plain value. Discovery publishes it behind its lock; the
// health check and the connections screen read copies.

#include "dmx/ArtNetNode.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace harlune {

struct ArtNetDiscoveryState {
    // The known nodes as last published, sorted by `ip` in ascending text order.
    std::vector<ArtNetNode> nodes;
    // At least one datagram has arrived on the discovery socket since start; never reset.
    bool heardAnyTraffic = false;
    // Poll cycles completed; never reset.
    std::int64_t pollCycles = 0;
    // Why opening the socket failed, as the user reads it.
    std::optional<QString> failureReason;
    // The dotted source address of the latest reply of each node in `nodes`, by node identity
    // (`ArtNetNode::id()`). A node may report an `ip` other than the address its reply came
    // from; the automatic host fix acts only where the two agree.
    std::map<QString, QString> replySources;

    bool operator==(const ArtNetDiscoveryState&) const = default;
};

} // namespace harlune
