#pragma once
// The rules behind `ArtNetHealth`: which state holds, which fix it offers, and what applying a
// fix changes. All pure functions of the values handed in. The application model owns the
// once-a-second timer, the counters and the settings: at every check it copies the discovery
// state and the transport status (one after the other, under their own locks), calls
// `checkHealth`, keeps the counters it returns, publishes what changed and, when the check names
// an automatic fix, calls `apply` with `automatic` true. The connections screen offers the fix of
// the current state through `apply` with `automatic` false. Main thread.

#include "dmx/ArtNetDiscoveryState.h"
#include "dmx/ArtNetHealth.h"
#include "dmx/UDPTransportStatus.h"
#include "dmx/UniverseRoute.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace harlune {

// The Art-Net settings the check reads.
struct ArtNetHealthSettings {
    bool artnetEnabled = false;
    QString artnetHost;
    bool artnetAutoFix = false;

    bool operator==(const ArtNetHealthSettings&) const = default;
};

// The counters the application model carries from one check to the next; all start at 0 and
// change only through `checkHealth`.
struct ArtNetHealthCounters {
    std::int64_t lastPacketCount = 0;   // `packetsSent` at the check before
    std::int64_t idleChecks = 0;        // consecutive checks without a new packet
    std::int64_t unconfirmedChecks = 0; // consecutive checks without the node's confirmation

    bool operator==(const ArtNetHealthCounters&) const = default;
};

// The outcome of one check.
struct ArtNetHealthCheck {
    ArtNetHealth health;
    // The counters for the next check; they advance at every check, whatever the state.
    ArtNetHealthCounters counters;
    // Packets sent since the check before.
    std::int64_t packetsPerSecond = 0;
    // The fix to apply with `automatic` true: present only while the auto-fix setting is on and
    // the state offers one.
    std::optional<ArtNetAutoFix> automaticFix;

    bool operator==(const ArtNetHealthCheck&) const = default;
};

// What applying a fix changed. The caller takes over `artnetHost` and `routes` (saving the route
// list to the offline cache when `routesChanged`), records `artnetLastAutoFix`, persists the
// Art-Net settings and sets the discovery's unicast target to the host while Art-Net output is
// enabled (none otherwise).
struct ArtNetFixApplication {
    QString artnetHost;
    std::vector<UniverseRoute> routes;
    bool routesChanged = false;
    QString artnetLastAutoFix;

    bool operator==(const ArtNetFixApplication&) const = default;
};

namespace ArtNetDiagnosis {

// `adoptHost` for a silent host when exactly one node answers; `remapUniverses` for a mismatch
// when the node outputs at least as many universes as the routes send (its first ones, in port
// order); otherwise none.
std::optional<ArtNetAutoFix> autoFix(const ArtNetHealth& health);

// The first node whose `ip` equals `host` transmits on every mapped universe (trivially so with
// none mapped); false when no node is at the host.
bool nodeConfirmsOutput(const QString& host, const std::vector<std::int64_t>& mappedUniverses,
                        const ArtNetDiscoveryState& discovery);

// The universe of every Art-Net route, in route order, duplicates kept.
std::vector<std::int64_t> mappedArtNetUniverses(const std::vector<UniverseRoute>& routes);

// One check: the counters advance, then the first rule that matches decides the state.
ArtNetHealthCheck checkHealth(const ArtNetHealthSettings& settings,
                              const std::vector<UniverseRoute>& routes,
                              const ArtNetDiscoveryState& discovery,
                              const UDPTransportStatus& status,
                              const ArtNetHealthCounters& counters);

// Applies `fix` to the current host and routes. None means nothing happens at all (nothing to
// record, nothing to save): the host is already the one to adopt, the remapped routes equal the
// current ones, or an automatic `adoptHost` whose address no node's latest reply came from (a
// reply may claim any address; only the operator may adopt one that did not answer from it).
std::optional<ArtNetFixApplication> apply(const ArtNetAutoFix& fix, bool automatic,
                                          const QString& artnetHost,
                                          const std::vector<UniverseRoute>& routes,
                                          const ArtNetDiscoveryState& discovery);

} // namespace ArtNetDiagnosis

} // namespace harlune
