/*
 * Works out the low band's share of a hop's amplitude, and feeds the microphone trace's three
 * level series, which rise at once and fall gradually.
 */
#include "audio/AudioBands.h"

#include <algorithm>
#include <cmath>

namespace harlune {

namespace {

constexpr double floorDecibels = -120.0;

double flooredLevel(double level) {
    return std::isfinite(level) ? std::max(level, floorDecibels) : floorDecibels;
}

} // namespace

double BandDecibelLevels::lowDominanceFromBandDecibels(double low, double mid, double high) {
    const double l = flooredLevel(low);
    const double m = flooredLevel(mid);
    const double h = flooredLevel(high);
    if (!(l > floorDecibels) && !(m > floorDecibels) && !(h > floorDecibels)) {
        return 0.0;
    }
    const double loudest = std::max({l, m, h});
    const double lowAmplitude = std::pow(10.0, (l - loudest) / 20.0);
    const double sum =
        lowAmplitude + std::pow(10.0, (m - loudest) / 20.0) + std::pow(10.0, (h - loudest) / 20.0);
    return sum > 0.0 ? lowAmplitude / sum : 0.0;
}

void MicBandTrace::push(std::vector<double>& series, double level) {
    const double v = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    const double previous = series.empty() ? v : series.back();
    // A fall covers 35% of the gap per push: after 1.0, two zeros give 0.65, then 0.4225.
    series.push_back(previous <= v ? v : previous + (v - previous) * 0.35);
    if (series.size() > capacity) {
        series.erase(series.begin(), series.end() - static_cast<std::ptrdiff_t>(capacity));
    }
}

void MicBandTrace::push(const MicBands& bands) {
    push(low, bands.low);
    push(mid, bands.mid);
    push(high, bands.high);
}

} // namespace harlune
