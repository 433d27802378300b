// DMX merge and output settings.

#include "model/AppModel.h"
#include "model/DeskMerge.h"

namespace harlune {

void AppModel::outputMergedDmx(const DmxBuffers& engineBuffers) {
    const DeskState desk{deskLive_, deskUniverse_, deskLevels_, deskGrandMaster_, deskBlackout_};
    setDmxPreview(DeskMerge::merged(engineBuffers, desk));

    // Read once before the first send: a screen that reacts to the preview cannot change what
    // this call sends.
    const std::vector<UniverseRoute> routes = routes_;
    const DmxOutputSettings settings{artnetEnabled_, enttecEnabled_, artnetHost_};
    DmxOutputRouter::sendAlongRoutes(*services_.dmxOutput, dmxPreview_, routes, settings);
}

void AppModel::persistArtNetConfig() {
    OfflineShowCache& cache = *services_.cache;
    cache.saveArtNetConfig(artnetEnabled_, artnetHost_);
    cache.saveArtNetAutoFix(artnetAutoFix_);
    services_.artnetDiscovery->setUnicastTarget(artnetEnabled_ ? std::optional(artnetHost_)
                                                               : std::nullopt);
}

void AppModel::persistEnttecConfig() {
    services_.cache->saveEnttecEnabled(enttecEnabled_);
    if (!enttecEnabled_) {
        services_.dmxOutput->disconnectEnttec();
    }
}

} // namespace harlune
