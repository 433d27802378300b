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
    DmxOutputRouter::sendAlongRoutes(dmxOutput_, dmxPreview_, routes, settings);
}

void AppModel::persistArtNetConfig() {
    cache_.saveArtNetConfig(artnetEnabled_, artnetHost_);
    cache_.saveArtNetAutoFix(artnetAutoFix_);
    artnetDiscovery_.setUnicastTarget(artnetEnabled_ ? std::optional(artnetHost_) : std::nullopt);
}

void AppModel::persistEnttecConfig() {
    cache_.saveEnttecEnabled(enttecEnabled_);
    if (!enttecEnabled_) {
        dmxOutput_.disconnectEnttec();
    }
}

} // namespace harlune
