#include "model/DeskMerge.h"

#include <algorithm>
#include <cmath>

namespace harlune::DeskMerge {

namespace {

// 0...1; NaN and negatives give 0.
double unitInterval(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return value > 1 ? 1 : value;
}

void overlay(DmxBuffers& buffers, const DeskState& desk) {
    std::vector<std::uint8_t> channels(universeChannels, 0);
    if (const auto engine = buffers.find(desk.universe); engine != buffers.end()) {
        const std::size_t copied = std::min(engine->second.size(), channels.size());
        std::copy_n(engine->second.begin(), copied, channels.begin());
    }
    const double grandMaster = unitInterval(desk.grandMaster);
    for (std::size_t i = 0; i < deskChannels; ++i) {
        if (desk.blackout) {
            channels[i] = 0;
        } else {
            const double level = i < desk.levels.size() ? desk.levels[i] : 0.0;
            channels[i] = channelValue(level, grandMaster);
        }
    }
    buffers[desk.universe] = std::move(channels);
}

} // namespace

std::uint8_t channelValue(double level, double grandMaster) {
    const double scaled = unitInterval(level) * unitInterval(grandMaster) * 255.0;
    return static_cast<std::uint8_t>(std::round(scaled));
}

DmxBuffers merged(const DmxBuffers& engineBuffers, const DeskState& desk) {
    return merged(DmxBuffers(engineBuffers), desk);
}

DmxBuffers merged(DmxBuffers&& engineBuffers, const DeskState& desk) {
    DmxBuffers buffers = std::move(engineBuffers);
    if (desk.live) {
        overlay(buffers, desk);
    }
    return buffers;
}

} // namespace harlune::DeskMerge
