// DMX merge and output settings.

#include "model/AppModel.h"
#include "model/DeskMerge.h"

namespace harlune {

void AppModel::outputMergedDmx(const DmxBuffers& engineBuffers) {
    // The merge and the sends run on the output loop, over the settings its last command gave
    // it; the preview comes back with its snapshot. The model's own copy of the engine's
    // buffers stands for the engine's latest, which the loop holds itself and may have renewed
    // since the copy was made.
    output_->sendMergedNow(&engineBuffers == &lastEngineBuffers_
                               ? std::nullopt
                               : std::optional<DmxBuffers>(engineBuffers));
}

void AppModel::syncOutputSettings() {
    output_->setOutputSettings(OutputSettings{
        .desk = DeskState{deskLive_, deskUniverse_, deskLevels_, deskGrandMaster_, deskBlackout_},
        .routes = routes_,
        .dmx = DmxOutputSettings{artnetEnabled_, enttecEnabled_, artnetHost_},
    });
}

void AppModel::persistArtNetConfig() {
    cache_.saveArtNetConfig(artnetEnabled_, artnetHost_);
    cache_.saveArtNetAutoFix(artnetAutoFix_);
    artnetDiscovery_.setUnicastTarget(artnetEnabled_ ? std::optional(artnetHost_) : std::nullopt);
}

void AppModel::persistEnttecConfig() {
    cache_.saveEnttecEnabled(enttecEnabled_);
    if (!enttecEnabled_) {
        output_->disconnectEnttec();
    }
}

} // namespace harlune
