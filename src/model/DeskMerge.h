#pragma once
// The manual desk laid over the engine's output: while the desk is live, its 24 faders, scaled by
// the grand master (or zeroed by the blackout), replace channels 1 to 24 of the desk's universe;
// that universe's buffer is then exactly 512 channels. Every other buffer, and every buffer while
// the desk is not live, passes through unchanged, whatever its length. Pure functions.

#include "dmx/DmxOutputRouter.h"

#include <cstdint>
#include <vector>

namespace harlune {

struct DeskState {
    bool live = false;
    std::int64_t universe = 1;
    std::vector<double> levels; // fader i drives channel i + 1; missing faders count as 0
    double grandMaster = 1.0;
    bool blackout = false;
};

namespace DeskMerge {

inline constexpr int deskChannels = 24;
inline constexpr int universeChannels = 512;

// One channel byte from a fader level and the grand master: each held to 0...1 (NaN counts as
// 0 for a level and for the grand master), multiplied, scaled to 255 and rounded half away from
// zero.
std::uint8_t channelValue(double level, double grandMaster);

// The engine's buffers with the desk merged in.
DmxBuffers merged(const DmxBuffers& engineBuffers, const DeskState& desk);
DmxBuffers merged(DmxBuffers&& engineBuffers, const DeskState& desk);
// The same result written into `out`, reusing its buffers' storage where the universes match,
// so that a loop merging every tick allocates nothing once the universes settle.
void mergeInto(DmxBuffers& out, const DmxBuffers& engineBuffers, const DeskState& desk);
// `to` becomes equal to `from`, reusing `to`'s buffers' storage where the universes match.
void assignBuffers(DmxBuffers& to, const DmxBuffers& from);

} // namespace DeskMerge

} // namespace harlune
