/*
 * Lays the manual desk over the engine's DMX buffers. While the desk is live, its channels replace
 * the engine's at the start of one universe and the rest pass through; otherwise the engine's
 * buffers come out as they are. `merged` returns a new set, while `mergeInto` reaches the same
 * result inside `out`, reusing its storage as long as the universes stay the same. Both paths end
 * in `overlayOnto`.
 */
#include "model/DeskMerge.h"

#include <algorithm>
#include <cmath>

namespace harlune::DeskMerge {

namespace {

// 0...1; NaN and negatives give 0.
double unitInterval(double value) {
    // Written as a negation because every comparison with NaN is false: `value <= 0` would let NaN
    // through to the integer cast.
    if (!(value > 0)) {
        return 0;
    }
    return value > 1 ? 1 : value;
}

// `source`: the engine's buffer for the desk's universe, or null when it has none.
void overlayOnto(std::vector<std::uint8_t>& channels, const std::vector<std::uint8_t>* source,
                 const DeskState& desk) {
    if (source == nullptr) {
        // A reused buffer still holds its last values, so it is cleared; otherwise they would stay
        // lit above the desk's channels.
        channels.assign(universeChannels, 0);
    } else if (source != &channels) {
        // Skipped when the source is the buffer itself, as a vector must not be assigned from its
        // own iterators.
        const std::size_t copied = std::min<std::size_t>(source->size(), universeChannels);
        channels.assign(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(copied));
    }
    channels.resize(universeChannels, 0);
    const double grandMaster = unitInterval(desk.grandMaster);
    for (std::size_t i = 0; i < deskChannels; ++i) {
        if (desk.blackout) {
            channels[i] = 0;
        } else {
            // A desk with too few levels still owns its channels: the missing ones go to 0, not to
            // the engine's value.
            const double level = i < desk.levels.size() ? desk.levels[i] : 0.0;
            channels[i] = channelValue(level, grandMaster);
        }
    }
}

void overlay(DmxBuffers& buffers, const DeskState& desk) {
    // Creates an empty buffer when the engine has no such universe; the overlay then brings it to
    // full length.
    std::vector<std::uint8_t>& channels = buffers[desk.universe];
    overlayOnto(channels, &channels, desk);
}

} // namespace

std::uint8_t channelValue(double level, double grandMaster) {
    // Both factors are clamped, so the product stays within 0 to 255 and fits the byte: 0.5 and
    // 0.5 give 63.75, rounded to 64.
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

void assignBuffers(DmxBuffers& to, const DmxBuffers& from) {
    // The sizes are compared first, because `std::equal` reads as many entries from `from` as `to`
    // has.
    const bool sameUniverses =
        to.size() == from.size() &&
        std::equal(to.begin(), to.end(), from.begin(),
                   [](const auto& a, const auto& b) { return a.first == b.first; });
    if (!sameUniverses) {
        to = from;
        return;
    }
    auto target = to.begin();
    for (const auto& [universe, channels] : from) {
        target->second = channels; // keeps the storage when it is large enough
        ++target;
    }
}

void mergeInto(DmxBuffers& out, const DmxBuffers& engineBuffers, const DeskState& desk) {
    if (!desk.live) {
        assignBuffers(out, engineBuffers);
        return;
    }
    // The desk's universe is the one entry that may differ from the engine's set.
    const auto engineDesk = engineBuffers.find(desk.universe);
    // Equal count plus membership proves equal sets. With engine universes 1 and 2 and desk 3,
    // `out` needs three entries: 1, 2, 3 passes, 1, 2, 4 does not. This is also why `at` below
    // finds its key.
    const bool sameUniverses =
        out.size() == engineBuffers.size() + (engineDesk == engineBuffers.end() ? 1 : 0) &&
        std::all_of(out.begin(), out.end(), [&](const auto& entry) {
            return entry.first == desk.universe || engineBuffers.contains(entry.first);
        });
    if (!sameUniverses) {
        out = merged(engineBuffers, desk);
        return;
    }
    for (auto& [universe, channels] : out) {
        if (universe == desk.universe) {
            overlayOnto(channels, engineDesk == engineBuffers.end() ? nullptr : &engineDesk->second,
                        desk);
        } else {
            channels = engineBuffers.at(universe);
        }
    }
}

} // namespace harlune::DeskMerge
