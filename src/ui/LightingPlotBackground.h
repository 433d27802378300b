#pragma once
// The living backdrop behind the dashboard and the detail screens: a soft vertical gradient on
// which every lit fixture glows where it stands on the stage, as large and bright as its dimmer,
// whitened while it strobes, and flickering while any fixture strobes visibly.
//
// The glows share one layer, drawn at a reduced resolution, blurred there by a separable box
// blur run three times (close to a Gaussian) and drawn scaled over the gradient: added in the
// dark palette, laid over in the light one. While a lamp strobes visibly the flash switches
// between two values, so the backdrop keeps the frame of each and its timer wakes only when the
// flash changes, and only while the backdrop is seen; otherwise it repaints only when the plot,
// the size or the appearance changes. Main thread only.

#include "core/Clock.h"
#include "show/LightingPlot.h"
#include "ui/ShownWatcher.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <memory>

namespace harlune {

struct PlotPalette {
    QColor top;
    QColor bottom;
    QPainter::CompositionMode blend = QPainter::CompositionMode_SourceOver;
    // Opacity of a glow's centre at zero intensity, and added per unit of intensity.
    double basePeak = 0;
    double dimmerPeak = 0;
    // Fixed share of white in every glow, and share added per unit of strobe.
    double lighten = 0;
    double whiten = 0;

    bool operator==(const PlotPalette&) const = default;

    static const PlotPalette& dark();
    static const PlotPalette& light();
    static const PlotPalette& forAppearance(bool darkAppearance);
};

// One lamp as it is drawn: the centre and radius of its glow in the canvas, its colour and
// the opacity at its centre.
struct PlotGlow {
    QPointF centre;
    double radius = 0;
    QColor color;
    double amplitude = 0;

    bool operator==(const PlotGlow&) const = default;
};

namespace LightingPlotGeometry {

// The radial brightness profile, exp(−4.5 × (i / 8)²) for i = 0 … 8.
const std::array<double, 9>& falloff();
// min(30, 0.05 × the longer side).
double blurRadius(QSizeF canvas);
// Whether any lamp strobes visibly (strobe above 0.02 with dimmer above 0.01).
bool isAnimated(const LightingPlot& plot);
// 1.0 for the on part of each flash (35 % of its period), else 0.12; the flash rate is
// 4 + 14 × min(peak strobe, 1) per second.
double flashValue(double seconds, double peakStrobe);
// The first moment after `seconds` at which flashValue changes.
double nextFlashChange(double seconds, double peakStrobe);
// None for a lamp too dim to see.
std::optional<PlotGlow> glow(const PlotLamp& lamp, const PlotPalette& palette, double flash,
                             QSizeF canvas);

} // namespace LightingPlotGeometry

// Draws whole backdrop frames; keeps its scratch buffers from one frame to the next.
class LightingPlotPainter final {
public:
    // Fills `target` (32-bit RGB or premultiplied ARGB) with the frame of a canvas of
    // `canvas` points; the target's pixel size may be a multiple of it (high-density screens).
    void render(QImage& target, QSizeF canvas, const LightingPlot& plot, const PlotPalette& palette,
                double flash);
    // The same frame drawn at the painter's origin.
    void paint(QPainter& painter, QSizeF canvas, const LightingPlot& plot,
               const PlotPalette& palette, double flash);

private:
    // Returns false when no lamp glows.
    bool drawGlowLayer(QSizeF canvas, const LightingPlot& plot, const PlotPalette& palette,
                       double flash);

    // Premultiplied RGBA of the reduced-resolution glow layer, and its size in layer cells.
    std::vector<float> layer_;
    std::vector<float> scratch_;
    int layerWidth_ = 0;
    int layerHeight_ = 0;
    double cell_ = 1;
    // A run of target columns (or rows) between two layer cell centres.
    struct CellRun {
        int begin = 0;
        int end = 0;
        int from = 0;
        int to = 0;
        // Share of the way from `from` to `to` at `begin`, and its change per pixel.
        double startShare = 0;
        double stepShare = 0;
    };
    static void layoutRuns(std::vector<CellRun>& runs, int pixels, double cellPixels, int cells);

    std::vector<CellRun> spans_;
    std::vector<CellRun> bands_;
    // The colours shown at the cell centres of one cell row.
    std::vector<float> shownRow_;
    // Every cell row's centre line at full width, and twice its difference to the next one.
    std::vector<std::int16_t> centreRows_;
    std::vector<std::int16_t> deltaRows_;
    QImage image_;
};

class LightingPlotBackground final : public QWidget {
    Q_OBJECT

public:
    // The clock times the flicker; tests pass one they move by hand.
    explicit LightingPlotBackground(const Clock& clock = SteadyClock::shared(),
                                    QWidget* parent = nullptr);

    // Repaints only when the plot differs from the one shown.
    void setPlot(const LightingPlot& plot);
    const LightingPlot& plot() const { return plot_; }

    // True while the frame timer runs.
    bool isAnimating() const { return frameTimer_.isActive(); }
    // How many frames were drawn afresh (not copied from the kept ones).
    int framesRendered() const { return framesRendered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFrameTimer();
    void flashChanged();
    double flashNow() const;

    const Clock& clock_;
    LightingPlot plot_;
    QTimer frameTimer_;
    LightingPlotPainter painter_;

    // The frames last drawn, kept so that exposes, child repaints and the flash's return to a
    // value it had cost a blit: a strobing plot shows two frames, one per flash value.
    struct Frame {
        QImage image;
        LightingPlot plot;
        double flash = -1;
        bool dark = false;
    };
    std::array<Frame, 2> frames_;
    std::size_t nextFrame_ = 0;
    double paintedFlash_ = -1;
    int framesRendered_ = 0;
    // Last, so it goes first (see ShownWatcher).
    std::unique_ptr<ShownWatcher> shown_;
};

} // namespace harlune
