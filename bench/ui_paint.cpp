// The views' cost per frame, drawn as the real window draws them: offscreen top-level windows
// repainted through their backing stores (the format the window system gives them), each frame
// with new values.
//   - BM_Backdrop*: the lighting-plot backdrop alone at the default window size, 14 lamps, a new
//     plot every frame (the engine's refresh ticks; while a lamp strobes, every frame).
//   - BM_DashboardFourLiveUniverses: the dashboard with shows at 980×680 over a model with four
//     routes; every frame publishes what one engine tick publishes (four merged frames, the band
//     trace, the beat) and paints what that leaves to repaint.
//   - BM_DashboardWholeWindow: the same with a new plot every frame as well, so the backdrop and
//     every tile over it repaint.
//   - BM_FourUniverseTiles*, BM_ChannelGridFrame: the universe pictures on their own.
//   - BM_MicTileFrame*: the microphone tile alone at its size in the default window, its band
//     trace one engine tick on every frame (a kick and noisy mids and highs, as music gives).
// Every case counts the tasks that Qt's painting handed to its thread pool ("pool_tasks_per_frame",
// see support/ThreadPoolTasks.h); a frame must hand over none and stay within 2 ms of wall and of
// process CPU time (pool threads included).
//   build/dev/bench/bench_ui_paint

#include "app/DmxCanvas.h"
#include "app/LinkedBridgeDashboard.h"
#include "app/MicTile.h"
#include "app/UniverseTile.h"
#include "platform/QtScheduler.h"
#include "support/TestModelHarness.h"
#include "support/ThreadPoolTasks.h"
#include "ui/LightingPlotBackground.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

using harlune::bench::threadPoolTasksStarted;

harlune::LightingPlot fourteenLamps(double strobe, int frame = 0) {
    harlune::LightingPlot plot;
    for (int i = 0; i < 14; ++i) {
        const double share = i / 13.0;
        plot.lamps.append(harlune::PlotLamp{
            .x = share,
            .y = 0.5 + 0.4 * std::sin(i * 0.9),
            .red = 0.5 + 0.5 * std::cos(i),
            .green = 0.5 + 0.5 * std::sin(i * 1.3),
            .blue = share,
            // Moves a little every frame, as a running show's plot does.
            .dimmer = 0.4 + 0.55 * share + 0.05 * std::sin(frame * 0.7 + i),
            .strobe = i % 3 == 0 ? strobe : 0.0,
        });
    }
    return plot;
}

// Levels that move every frame, as a running show's do.
std::vector<std::uint8_t> movingFrame(int frame, int universe) {
    std::vector<std::uint8_t> channels(512);
    for (int i = 0; i < 512; ++i) {
        channels[std::size_t(i)] = std::uint8_t((i * 7 + frame * 5 + universe * 31) % 256);
    }
    return channels;
}

// The band history after `frame` ticks of music-like levels.
harlune::MicBandTrace movingTrace(int frame) {
    harlune::MicBandTrace trace;
    for (int i = 0; i < int(harlune::MicBandTrace::capacity); ++i) {
        const double t = (frame + i) / 60.0;
        const double kick = std::pow(0.5 + 0.5 * std::cos(t * 2.0 * M_PI * 2.0), 6.0);
        trace.low.push_back(0.2 + 0.7 * kick);
        trace.mid.push_back(0.35 + 0.25 * std::sin(t * 7.0));
        trace.high.push_back(0.25 + 0.2 * std::sin(t * 13.0 + 1.0));
    }
    return trace;
}

// The band levels of one engine tick of music: a kick four times a second in the lows, mids and
// highs that jump from tick to tick (a fixed pseudo-random sequence, the same in every run).
harlune::MicBands musicBands(int tick) {
    const auto noise = [](std::uint32_t n) {
        n = (n ^ 61u) ^ (n >> 16);
        n *= 9u;
        n ^= n >> 4;
        n *= 0x27d4eb2du;
        n ^= n >> 15;
        return double(n & 0xffffu) / 65535.0;
    };
    const double beat = std::fmod(tick / 15.0, 1.0);
    const double kick = std::exp(-beat * 9.0);
    return {.low = 0.15 + 0.8 * kick * (0.8 + 0.2 * noise(std::uint32_t(tick) * 3u)),
            .mid = 0.2 + 0.5 * noise(std::uint32_t(tick) * 3u + 1u),
            .high = 0.1 + 0.45 * noise(std::uint32_t(tick) * 3u + 2u),
            .all = 0};
}

// Counts the paint events a widget receives, so a case can tell that it painted at all.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Lets the window paint what the last changes left dirty, through its backing store.
void paintPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

// Shows `window` as a top-level window of `size` and waits until it is on screen.
bool showWindow(QWidget& window, QSize size) {
    window.resize(size);
    window.show();
    for (int i = 0; i < 50 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    return window.windowHandle() != nullptr && window.windowHandle()->isExposed();
}

void reportTasks(benchmark::State& state, std::uint64_t before) {
    state.counters["pool_tasks_per_frame"] = benchmark::Counter(
        double(threadPoolTasksStarted() - before), benchmark::Counter::kAvgIterations);
}

QPalette appearance(bool dark) {
    return QPalette(dark ? QColor(36, 36, 40) : QColor(236, 236, 236));
}

void backdropFrame(benchmark::State& state, bool dark, double strobe) {
    harlune::LightingPlotBackground backdrop;
    backdrop.setPalette(appearance(dark));
    backdrop.setPlot(fourteenLamps(strobe));
    if (!showWindow(backdrop, QSize(980, 680))) {
        state.SkipWithError("the backdrop's window is not exposed");
        return;
    }
    PaintCounter counter;
    backdrop.installEventFilter(&counter);
    int frame = 0;
    const std::uint64_t before = threadPoolTasksStarted();
    for (auto _ : state) {
        backdrop.setPlot(fourteenLamps(strobe, ++frame));
        paintPending();
    }
    reportTasks(state, before);
    if (counter.paints < frame) {
        state.SkipWithError("the backdrop did not repaint every frame");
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
    row.setPalette(appearance(dark));
    if (!showWindow(row, QSize(980, 156))) {
        state.SkipWithError("the row's window is not exposed");
        return;
    }
    int count = 0;
    const std::uint64_t before = threadPoolTasksStarted();
    for (auto _ : state) {
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            tiles[i]->setChannels(movingFrame(count, int(i)));
        }
        paintPending();
        ++count;
    }
    reportTasks(state, before);
}

void BM_FourUniverseTilesDark(benchmark::State& state) {
    fourUniverseTiles(state, true);
}
void BM_FourUniverseTilesLight(benchmark::State& state) {
    fourUniverseTiles(state, false);
}

// The dashboard with shows at the default window size over a model with the four routes of a
// fresh installation.
void dashboardFrames(benchmark::State& state, bool newPlotEveryFrame) {
    harlune::test::TestModelHarness harness;
    harlune::AppModel& model = harness.model();
    model.setHasOfflineWorkspace(true);
    harlune::ShowOption show;
    show.id = QStringLiteral("club");
    show.name = QStringLiteral("Friday Club");
    model.setShows({show});
    model.setSelectedShowId(show.id);
    model.setLightingPlot(fourteenLamps(0.0));
    harlune::LinkedBridgeDashboard dashboard(model, {});
    dashboard.setPalette(appearance(true));
    if (!showWindow(dashboard, QSize(980, 680))) {
        state.SkipWithError("the dashboard's window is not exposed");
        return;
    }
    if (dashboard.universeTiles().size() != 4) {
        state.SkipWithError("the dashboard does not show four universe tiles");
        return;
    }
    PaintCounter counter;
    dashboard.universeTiles().front()->installEventFilter(&counter);
    int count = 0;
    const std::uint64_t before = threadPoolTasksStarted();
    for (auto _ : state) {
        ++count;
        harlune::DmxBuffers buffers;
        for (int universe = 1; universe <= 4; ++universe) {
            buffers[universe] = movingFrame(count, universe);
        }
        model.setDmxPreview(std::move(buffers));
        model.setMicTrace(movingTrace(count));
        model.setBeatReadout(
            harlune::BeatReadout{.bpm = 128, .beatCount = count / 28, .confidence = 0.9});
        if (newPlotEveryFrame) {
            model.setLightingPlot(fourteenLamps(0.0, count));
        }
        paintPending();
    }
    reportTasks(state, before);
    if (counter.paints < count) {
        state.SkipWithError("the universe tiles did not repaint every frame");
    }
}

void BM_DashboardFourLiveUniverses(benchmark::State& state) {
    dashboardFrames(state, false);
}
void BM_DashboardWholeWindow(benchmark::State& state) {
    dashboardFrames(state, true);
}

// The detail screen's grid at its size in the default window: 512 rounded cells and numbers.
void BM_ChannelGridFrame(benchmark::State& state) {
    harlune::DmxChannelGrid grid;
    grid.setClipRadius(14);
    grid.setPalette(appearance(true));
    if (!showWindow(grid, QSize(916, 566))) {
        state.SkipWithError("the grid's window is not exposed");
        return;
    }
    int count = 0;
    const std::uint64_t before = threadPoolTasksStarted();
    for (auto _ : state) {
        grid.setChannels(movingFrame(count++, 0));
        paintPending();
    }
    reportTasks(state, before);
}

// The microphone tile as the dashboard with shows places it in the default window (u wide).
void micTileFrames(benchmark::State& state, bool dark) {
    harlune::QtScheduler scheduler;
    harlune::MicTile tile(scheduler, harlune::LinkedBridgeDashboard::microphoneHeightWithShows);
    tile.setPalette(appearance(dark));
    tile.setSourceName(QStringLiteral("Microphone"));
    tile.setListening(true);
    harlune::MicBandTrace trace;
    int tick = 0;
    for (; tick < int(harlune::MicBandTrace::capacity); ++tick) {
        trace.push(musicBands(tick));
    }
    tile.setTrace(trace);
    tile.setBeat(harlune::BeatReadout{.bpm = 128, .beatCount = 1, .confidence = 0.9});
    if (!showWindow(tile, QSize(257, harlune::LinkedBridgeDashboard::microphoneHeightWithShows))) {
        state.SkipWithError("the tile's window is not exposed");
        return;
    }
    PaintCounter counter;
    tile.installEventFilter(&counter);
    int frames = 0;
    const std::uint64_t before = threadPoolTasksStarted();
    for (auto _ : state) {
        trace.push(musicBands(++tick));
        tile.setTrace(trace);
        paintPending();
        ++frames;
    }
    reportTasks(state, before);
    if (counter.paints < frames) {
        state.SkipWithError("the tile did not repaint every frame");
    }
}

void BM_MicTileFrameDark(benchmark::State& state) {
    micTileFrames(state, true);
}
void BM_MicTileFrameLight(benchmark::State& state) {
    micTileFrames(state, false);
}

// Wall time and the CPU time of the whole process, so work handed to other threads counts.
#define HARLUNE_PAINT_BENCHMARK(name)                                                              \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime()

HARLUNE_PAINT_BENCHMARK(BM_BackdropFrameDark);
HARLUNE_PAINT_BENCHMARK(BM_BackdropFrameLight);
HARLUNE_PAINT_BENCHMARK(BM_BackdropFrameDarkStrobing);
HARLUNE_PAINT_BENCHMARK(BM_DashboardFourLiveUniverses);
HARLUNE_PAINT_BENCHMARK(BM_DashboardWholeWindow);
HARLUNE_PAINT_BENCHMARK(BM_FourUniverseTilesDark);
HARLUNE_PAINT_BENCHMARK(BM_FourUniverseTilesLight);
HARLUNE_PAINT_BENCHMARK(BM_ChannelGridFrame);
HARLUNE_PAINT_BENCHMARK(BM_MicTileFrameDark);
HARLUNE_PAINT_BENCHMARK(BM_MicTileFrameLight);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
