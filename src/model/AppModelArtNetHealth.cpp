// Art-Net health monitor and automatic fixes. The rules are the pure ones of ArtNetDiagnosis;
// the model owns the timer, the counters and the settings.

#include "dmx/ArtNetDiagnosis.h"
#include "model/AppModel.h"

#include <QPointer>

namespace harlune {

namespace {

// Once a second, copies of the discovery and transport state go to ArtNetDiagnosis::checkHealth
// together with the settings, the routes and the counters of the previous pass. The pass stores
// the new counters, publishes rate and health where they changed, and hands a proposed fix to
// apply(), which updates host and routes and persists them.
constexpr double kHealthCheckInterval = 1.0;

} // namespace

void AppModel::startArtNetMonitor() {
    if (artnetHealthTimer_) {
        return;
    }
    // Set before start(), so discovery begins with the configured host, or with no unicast target
    // while Art-Net is disabled.
    artnetDiscovery_.setUnicastTarget(artnetEnabled_ ? std::optional(artnetHost_) : std::nullopt);
    artnetDiscovery_.start();
    artnetHealthTimer_ = services_.scheduler->every(kHealthCheckInterval, kHealthCheckInterval,
                                                    [model = QPointer<AppModel>(this)] {
                                                        if (model) {
                                                            model->refreshArtNetHealth();
                                                        }
                                                    });
}

void AppModel::refreshArtNetHealth() {
    // Each copy is taken under its own lock, one after the other; the check works on the copies.
    const ArtNetDiscoveryState discovery = artnetDiscovery_.state();
    // Must come before the fix below: apply() reads artnetDiscoveryState_, not the local copy.
    if (discovery != artnetDiscoveryState_) {
        setArtnetDiscoveryState(discovery);
    }
    const UDPTransportStatus transport = dmxOutput_.artNetTransportStatus();

    const ArtNetHealthCheck check = ArtNetDiagnosis::checkHealth(
        {artnetEnabled_, artnetHost_, artnetAutoFix_}, routes_, discovery, transport,
        {artnetLastPacketCount_, artnetIdleChecks_, artnetUnconfirmedChecks_});
    // Fed back into the next check; without this, each pass would count from the same old values.
    artnetLastPacketCount_ = check.counters.lastPacketCount;
    artnetIdleChecks_ = check.counters.idleChecks;
    artnetUnconfirmedChecks_ = check.counters.unconfirmedChecks;

    if (check.packetsPerSecond != artnetPacketsPerSecond_) {
        setArtnetPacketsPerSecond(check.packetsPerSecond);
    }
    if (check.health != artnetHealth_) {
        setArtnetHealth(check.health);
    }
    if (check.automaticFix) {
        apply(*check.automaticFix, true);
    }
}

void AppModel::apply(const ArtNetAutoFix& fix, bool automatic) {
    // An empty result means there is nothing to apply, and host, routes and stored configuration
    // stay untouched.
    const std::optional<ArtNetFixApplication> applied =
        ArtNetDiagnosis::apply(fix, automatic, artnetHost_, routes_, artnetDiscoveryState_);
    if (!applied) {
        return;
    }
    if (applied->artnetHost != artnetHost_) {
        setArtnetHost(applied->artnetHost);
    }
    if (applied->routesChanged) {
        // The setter goes first because saveRoutes() is given the member.
        setRoutes(applied->routes);
        cache_.saveRoutes(routes_);
    }
    setArtnetLastAutoFix(applied->artnetLastAutoFix);
    persistArtNetConfig();
}

} // namespace harlune
