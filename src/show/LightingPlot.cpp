/*
 * Scales fixture positions into the unit square and limits colour and intensity values, then finds
 * the strongest visible strobe among the resulting lamps. `fitting` needs two passes, because no
 * position can be scaled until the bounds of all samples are known.
 */
#include "show/LightingPlot.h"

#include <algorithm>
#include <cmath>

namespace harlune {

namespace {

double unitAmount(double value) {
    // NaN passes through std::clamp unchanged, so it is turned into 0 first.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

// Spreads `value` over 0…1 along an axis whose samples run from `low` to `high`.
double fitted(double value, double low, double high) {
    const double span = high - low;
    // With samples from 2 to 6, a value of 3 gives 0.25. The threshold also keeps a zero span from
    // being divided by.
    return span > 0.5 ? (value - low) / span : 0.5;
}

} // namespace

LightingPlot LightingPlot::fitting(const QList<FixtureSample>& samples) {
    LightingPlot plot;
    if (samples.isEmpty()) {
        return plot;
    }
    // Starting from the first sample rather than 0 keeps the origin from stretching the bounds.
    double minX = samples.first().x;
    double maxX = minX;
    double minY = samples.first().y;
    double maxY = minY;
    for (const FixtureSample& sample : samples) {
        minX = std::min(minX, sample.x);
        maxX = std::max(maxX, sample.x);
        minY = std::min(minY, sample.y);
        maxY = std::max(maxY, sample.y);
    }
    plot.lamps.reserve(samples.size());
    for (const FixtureSample& sample : samples) {
        plot.lamps.append(PlotLamp{
            .x = fitted(sample.x, minX, maxX),
            .y = fitted(sample.y, minY, maxY),
            .red = unitAmount(sample.red),
            .green = unitAmount(sample.green),
            .blue = unitAmount(sample.blue),
            .dimmer = unitAmount(sample.dimmer),
            .strobe = unitAmount(sample.strobe),
        });
    }
    return plot;
}

double LightingPlot::peakStrobe() const {
    double peak = 0;
    for (const PlotLamp& lamp : lamps) {
        if (lamp.strobe > 0.02 && lamp.dimmer > 0.01) {
            peak = std::max(peak, lamp.strobe);
        }
    }
    return peak;
}

} // namespace harlune
