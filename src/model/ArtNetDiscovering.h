#pragma once
// Art-Net discovery as the application model uses it: start once, point the extra unicast poll
// at the configured host, copy the state at each health check. `LiveArtNetDiscovery` is the
// production adopter over `ArtNetDiscovery`; model tests hand the health monitor the states they
// need through a fake.
//
// `start` and `setUnicastTarget` are called on the main thread and return at once; `state` may
// be called from any thread.

#include "dmx/ArtNetDiscovery.h"
#include "dmx/ArtNetDiscoveryState.h"

#include <QString>

#include <optional>

namespace harlune {

class ArtNetDiscovering {
public:
    virtual ~ArtNetDiscovering() = default;

    virtual void start() = 0;
    virtual void setUnicastTarget(std::optional<QString> target) = 0;
    virtual ArtNetDiscoveryState state() const = 0;
};

class LiveArtNetDiscovery final : public ArtNetDiscovering {
public:
    // Production discovery: nothing is opened until `start`.
    LiveArtNetDiscovery() = default;
    explicit LiveArtNetDiscovery(ArtNetDiscovery::Environment environment)
        : discovery_(std::move(environment)) {}

    ArtNetDiscovery& discovery() { return discovery_; }

    void start() override { discovery_.start(); }
    void setUnicastTarget(std::optional<QString> target) override {
        discovery_.setUnicastTarget(std::move(target));
    }
    ArtNetDiscoveryState state() const override { return discovery_.state(); }

private:
    ArtNetDiscovery discovery_;
};

} // namespace harlune
