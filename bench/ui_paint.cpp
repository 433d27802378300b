// One lighting-plot backdrop frame with 14 lamps at the default window size, drawn offscreen.
// The views paint on the main thread beside the 60 Hz engine tick, so a frame must stay small.
//   build/dev/bench/bench_ui_paint

#include "ui/LightingPlotBackground.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

harlune::LightingPlot fourteenLamps(double strobe) {
    harlune::LightingPlot plot;
    for (int i = 0; i < 14; ++i) {
        const double share = i / 13.0;
        plot.lamps.append(harlune::PlotLamp{
            .x = share,
            .y = 0.5 + 0.4 * std::sin(i * 0.9),
            .red = 0.5 + 0.5 * std::cos(i),
            .green = 0.5 + 0.5 * std::sin(i * 1.3),
            .blue = share,
            .dimmer = 0.4 + 0.6 * share,
            .strobe = i % 3 == 0 ? strobe : 0.0,
        });
    }
    return plot;
}

void backdropFrame(benchmark::State& state, bool dark, double strobe) {
    const QSize size(980, 680);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    harlune::LightingPlotPainter painter;
    const harlune::LightingPlot plot = fourteenLamps(strobe);
    const harlune::PlotPalette& palette = harlune::PlotPalette::forAppearance(dark);
    for (auto _ : state) {
        QPainter target(&frame);
        painter.paint(target, QSizeF(size), plot, palette, 1.0);
        target.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_BackdropFrameDark(benchmark::State& state) {
    backdropFrame(state, true, 0.0);
}
void BM_BackdropFrameLight(benchmark::State& state) {
    backdropFrame(state, false, 0.0);
}
void BM_BackdropFrameDarkStrobing(benchmark::State& state) {
    backdropFrame(state, true, 0.8);
}

BENCHMARK(BM_BackdropFrameDark)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackdropFrameLight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackdropFrameDarkStrobing)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
