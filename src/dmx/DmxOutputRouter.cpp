/*
 * Resolves each route to its buffer first and only then to an output, so a route without a buffer
 * is skipped whatever its destination.
 */
#include "dmx/DmxOutputRouter.h"

namespace harlune::DmxOutputRouter {

void sendAlongRoutes(DmxRouteSink& sink, const DmxBuffers& buffers,
                     const std::vector<UniverseRoute>& routes, const DmxOutputSettings& settings) {
    if (buffers.empty()) {
        return;
    }
    for (const UniverseRoute& route : routes) {
        const auto buffer = buffers.find(route.virtualUniverse);
        if (buffer == buffers.end()) {
            continue;
        }
        if (const auto* artnet = std::get_if<UniverseRoute::ArtNet>(&route.destination)) {
            if (settings.artNetEnabled) {
                sink.sendArtNet(artnet->universe, buffer->second, settings.artNetHost);
            }
        } else if (std::holds_alternative<UniverseRoute::Enttec>(route.destination)) {
            // `sendEnttec` takes no universe, so two Enttec routes with buffers send two frames in
            // route order.
            if (settings.enttecEnabled) {
                sink.sendEnttec(buffer->second);
            }
        }
    }
}

} // namespace harlune::DmxOutputRouter
