// One lighting-plot backdrop frame with 14 lamps at the default window size, and four live
// universe tiles (512 channel cells each) as the dashboard lays them out, each frame with new
// levels, drawn offscreen. The views paint on the main thread beside the 60 Hz engine tick, so a
// frame must stay small (budget: 2 ms).
//   build/dev/bench/bench_ui_paint

#include "app/DmxCanvas.h"
#include "app/LinkedBridgeDashboard.h"
#include "app/UniverseTile.h"
#include "support/TestModelHarness.h"
#include "ui/LightingPlotBackground.h"

#include <QApplication>
#include <QHBoxLayout>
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

// Levels that move every frame, as a running show's do.
std::vector<std::uint8_t> movingFrame(int frame, int universe) {
    std::vector<std::uint8_t> channels(512);
    for (int i = 0; i < 512; ++i) {
        channels[std::size_t(i)] = std::uint8_t((i * 7 + frame * 5 + universe * 31) % 256);
    }
    return channels;
}

// Four tiles in one row of the dashboard's universe grid at the default window width.
void fourUniverseTiles(benchmark::State& state, bool dark) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(14);
    std::vector<harlune::UniverseTile*> tiles;
    for (int universe = 1; universe <= 4; ++universe) {
        auto* tile = new harlune::UniverseTile(universe, QStringLiteral("→ Art-Net 0"), {});
        layout->addWidget(tile);
        tiles.push_back(tile);
    }
    QPalette palette(dark ? QColor(36, 36, 40) : QColor(236, 236, 236));
    row.setPalette(palette);
    row.resize(980, 156);
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    QImage frame(row.size(), QImage::Format_ARGB32_Premultiplied);
    int count = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            tiles[i]->setChannels(movingFrame(count, int(i)));
        }
        row.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
        ++count;
    }
}

// The dashboard at the default window size over a model with the four routes of a fresh
// installation. Each frame publishes four new merged frames, as the engine loop does, and paints
// what they leave to repaint: the four universe tiles with the backdrop beneath them.
void dashboardUniverses(benchmark::State& state, bool wholeWindow) {
    harlune::test::TestModelHarness harness;
    harlune::AppModel& model = harness.model();
    model.setHasOfflineWorkspace(true);
    harlune::LinkedBridgeDashboard dashboard(model, {});
    dashboard.setPalette(QPalette(QColor(36, 36, 40)));
    dashboard.setAttribute(Qt::WA_DontShowOnScreen);
    dashboard.resize(980, 680);
    dashboard.show();
    QCoreApplication::processEvents();
    QRegion dirty;
    for (QWidget* tile : dashboard.universeTiles()) {
        dirty += QRect(tile->mapTo(&dashboard, QPoint(0, 0)), tile->size());
    }
    if (dashboard.universeTiles().size() != 4 ||
        !dirty.boundingRect().intersects(dashboard.rect())) {
        state.SkipWithError("the dashboard does not show four universe tiles");
        return;
    }
    if (wholeWindow) {
        dirty = QRegion(dashboard.rect());
    }
    QImage frame(dashboard.size(), QImage::Format_ARGB32_Premultiplied);
    int count = 0;
    for (auto _ : state) {
        harlune::DmxBuffers buffers;
        for (int universe = 1; universe <= 4; ++universe) {
            buffers[universe] = movingFrame(count, universe);
        }
        model.setDmxPreview(std::move(buffers));
        dashboard.render(&frame, dirty.boundingRect().topLeft(), dirty);
        benchmark::DoNotOptimize(frame.constBits());
        ++count;
    }
}

void BM_DashboardFourLiveUniverses(benchmark::State& state) {
    dashboardUniverses(state, false);
}
void BM_DashboardWholeWindow(benchmark::State& state) {
    dashboardUniverses(state, true);
}

void BM_FourUniverseTilesDark(benchmark::State& state) {
    fourUniverseTiles(state, true);
}
void BM_FourUniverseTilesLight(benchmark::State& state) {
    fourUniverseTiles(state, false);
}

// The detail screen's grid at its size in the default window: 512 rounded cells and numbers.
void BM_ChannelGridFrame(benchmark::State& state) {
    harlune::DmxChannelGrid grid;
    grid.setClipRadius(14);
    grid.setAttribute(Qt::WA_DontShowOnScreen);
    grid.resize(916, 566);
    grid.show();
    QImage frame(grid.size(), QImage::Format_ARGB32_Premultiplied);
    int count = 0;
    for (auto _ : state) {
        grid.setChannels(movingFrame(count++, 0));
        grid.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

BENCHMARK(BM_BackdropFrameDark)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackdropFrameLight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackdropFrameDarkStrobing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashboardFourLiveUniverses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashboardWholeWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FourUniverseTilesDark)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FourUniverseTilesLight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelGridFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
