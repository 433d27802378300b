#pragma once
// The per-tick send rules: after the engine step and the desk merge, the application hands the
// merged buffers, the route list and its output settings (read once for the tick) to
// `sendAlongRoutes`. Main thread only.

#include "dmx/DmxRouteSink.h"
#include "dmx/UniverseRoute.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace harlune {

// Channel bytes per virtual universe, slot 1 first.
using DmxBuffers = std::map<std::int64_t, std::vector<std::uint8_t>>;

struct DmxOutputSettings {
    bool artNetEnabled = false;
    bool enttecEnabled = false;
    QString artNetHost;

    bool operator==(const DmxOutputSettings&) const = default;
};

namespace DmxOutputRouter {

// Visits `routes` in order and sends each route whose virtual universe has a buffer: an Art-Net
// route only while Art-Net output is enabled, the Enttec route only while Enttec output is
// enabled, an unmapped route nowhere. Nothing is sent for an empty map. Reports nothing: the
// transport status records what happened.
void sendAlongRoutes(DmxRouteSink& sink, const DmxBuffers& buffers,
                     const std::vector<UniverseRoute>& routes, const DmxOutputSettings& settings);

} // namespace DmxOutputRouter

} // namespace harlune
