#pragma once
// Kept pictures remember, for each pixel row, the one stretch a repaint may fill without blending;
// the widest stretch is the one worth keeping.

#include <utility>

namespace harlune {

// The longest run [from, to) of the columns 0…width−1 that `inside` accepts; (0, 0) when there
// is none. Of two runs of one length the first is kept.
template <typename Inside> std::pair<int, int> longestRun(int width, Inside inside) {
    std::pair<int, int> best{0, 0};
    for (int x = 0; x < width;) {
        if (!inside(x)) {
            ++x;
            continue;
        }
        const int from = x;
        while (x < width && inside(x)) {
            ++x;
        }
        if (x - from > best.second - best.first) {
            best = {from, x};
        }
    }
    return best;
}

} // namespace harlune
