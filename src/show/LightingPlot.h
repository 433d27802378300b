#pragma once
// The glowing backdrop that follows the lights: a handful of coloured lamps placed as the show's
// fixtures stand on the floor, fitted into the unit square. The engine host samples it from the
// engine script's step result on refresh ticks; the views draw it and flash with `peakStrobe`.

#include <QList>

namespace harlune {

// One fixture as the engine reported it: floor position in the show's own units, colour
// components as sent (0…1 expected), dimmer and strobe as fractions of 255.
struct FixtureSample {
    double x = 0;
    double y = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
    double dimmer = 0;
    double strobe = 0;

    bool operator==(const FixtureSample&) const = default;
};

// A fitted sample: x and y in 0…1, the other five clamped to 0…1.
struct PlotLamp {
    double x = 0;
    double y = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
    double dimmer = 0;
    double strobe = 0;

    bool operator==(const PlotLamp&) const = default;
};

struct LightingPlot {
    // In sampling order; the empty plot has none.
    QList<PlotLamp> lamps;

    bool operator==(const LightingPlot&) const = default;

    // One lamp per sample, in order. Along each axis the samples are spread over 0…1 when they
    // span more than half a floor unit; otherwise they all sit on the middle line (0.5).
    static LightingPlot fitting(const QList<FixtureSample>& samples);

    // The strongest strobe among lamps that are visibly strobing (strobe above 0.02) and lit
    // (dimmer above 0.01); 0 when there is none.
    double peakStrobe() const;
};

} // namespace harlune
