#include "ui/LightingPlotBackground.h"

#include "ui/DynamicColor.h"

#include <QEvent>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace harlune {

namespace {

// The glow layer is drawn at a resolution where the blur is this many layer cells wide; the
// blur then hides the coarser grid and the layer costs a small fraction of the canvas.
constexpr double layerBlurCells = 2.5;

// The glow profile tabulated over the squared distance from the centre, so laying a glow needs
// no square root per cell.
constexpr int profileSteps = 1024;

// Widths of three box blurs whose succession comes close to a Gaussian of `sigma`.
std::array<int, 3> boxWidthsForGaussian(double sigma) {
    constexpr int passes = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double lowerCount =
        (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
        (-4.0 * lower - 4.0);
    const int count = int(std::lround(lowerCount));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i) {
        widths[std::size_t(i)] = i < count ? lower : upper;
    }
    return widths;
}

// One box blur of `length` RGBA cells spaced `step` floats apart, outside counting as clear.
void boxBlurLine(const float* in, float* out, int length, int step, int radius) {
    const float scale = 1.0f / float(2 * radius + 1);
    float sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < std::min(radius, length); ++i) {
        for (int c = 0; c < 4; ++c) {
            sum[c] += in[i * step + c];
        }
    }
    for (int i = 0; i < length; ++i) {
        const int entering = i + radius;
        const int leaving = i - radius - 1;
        if (entering < length) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += in[entering * step + c];
            }
        }
        if (leaving >= 0) {
            for (int c = 0; c < 4; ++c) {
                sum[c] -= in[leaving * step + c];
            }
        }
        for (int c = 0; c < 4; ++c) {
            // Running sums can leave a hair below zero; a glow is never negative.
            out[i * step + c] = std::max(sum[c] * scale, 0.0f);
        }
    }
}

// Opacity share of the glow profile at r (0 at the centre, 1 at the rim): the first eight
// falloff values at r = k / 8, falling to 0 at the rim, linear in between.
double profileAt(double r) {
    const auto& falloff = LightingPlotGeometry::falloff();
    const double position = std::clamp(r, 0.0, 1.0) * 8.0;
    const int index = std::clamp(int(position), 0, 7);
    const double from = falloff[std::size_t(index)];
    const double to = index < 7 ? falloff[std::size_t(index) + 1] : 0.0;
    return from + (to - from) * (position - index);
}

const std::array<float, profileSteps + 2>& profileBySquare() {
    static const std::array<float, profileSteps + 2> table = [] {
        std::array<float, profileSteps + 2> values{};
        for (int i = 0; i <= profileSteps; ++i) {
            values[std::size_t(i)] = float(profileAt(std::sqrt(double(i) / profileSteps)));
        }
        values[profileSteps + 1] = 0.0f;
        return values;
    }();
    return table;
}

// Channels in 16.16 fixed point of 0…255 (plus one half, so truncation rounds).
constexpr float fixedScale = 255.0f * 65536.0f;

inline QRgb packFixed(std::int32_t red, std::int32_t green, std::int32_t blue) {
    const auto channel = [](std::int32_t value) {
        return std::uint32_t(std::clamp(value >> 16, 0, 255));
    };
    return 0xff000000u | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

// Writes `count` pixels whose channels start at `value` and change by `step` per pixel, all
// in 16.16 fixed point; channels are held to 0…255. Up to `spare` pixels past the run may be
// written too, for the next run to overwrite.
void fillSpan(QRgb* line, int count, int spare, const std::int32_t value[3],
              const std::int32_t step[3]) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time: saturating packs hold each channel to 0…255, two byte
    // interleaves turn the planes B, G, R, A into pixels.
    const int reach = spare >= 3 ? count + 3 : count;
    if (reach >= 4) {
        const auto lanes = [](std::int32_t start, std::int32_t delta) {
            return _mm_setr_epi32(start, start + delta, start + 2 * delta, start + 3 * delta);
        };
        __m128i red = lanes(value[0], step[0]);
        __m128i green = lanes(value[1], step[1]);
        __m128i blue = lanes(value[2], step[2]);
        const __m128i redStep = _mm_set1_epi32(4 * step[0]);
        const __m128i greenStep = _mm_set1_epi32(4 * step[1]);
        const __m128i blueStep = _mm_set1_epi32(4 * step[2]);
        const __m128i opaque = _mm_set1_epi32(255);
        for (; x + 4 <= reach; x += 4) {
            const __m128i blueGreen =
                _mm_packs_epi32(_mm_srai_epi32(blue, 16), _mm_srai_epi32(green, 16));
            const __m128i redAlpha = _mm_packs_epi32(_mm_srai_epi32(red, 16), opaque);
            const __m128i planes = _mm_packus_epi16(blueGreen, redAlpha);
            const __m128i pairs = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
            const __m128i pixels = _mm_unpacklo_epi8(pairs, _mm_srli_si128(pairs, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), pixels);
            red = _mm_add_epi32(red, redStep);
            green = _mm_add_epi32(green, greenStep);
            blue = _mm_add_epi32(blue, blueStep);
        }
    }
#endif
    for (; x < count; ++x) {
        line[x] = packFixed(value[0] + x * step[0], value[1] + x * step[1], value[2] + x * step[2]);
    }
}

} // namespace

const PlotPalette& PlotPalette::dark() {
    static const PlotPalette palette{
        .top = srgb(0.07, 0.08, 0.15),
        .bottom = srgb(0.02, 0.02, 0.05),
        .blend = QPainter::CompositionMode_Plus,
        .basePeak = 0.07,
        .dimmerPeak = 0.3,
        .lighten = 0.0,
        .whiten = 0.6,
    };
    return palette;
}

const PlotPalette& PlotPalette::light() {
    static const PlotPalette palette{
        .top = srgb(0.95, 0.95, 0.98),
        .bottom = srgb(0.88, 0.89, 0.93),
        .blend = QPainter::CompositionMode_SourceOver,
        .basePeak = 0.08,
        .dimmerPeak = 0.52,
        .lighten = 0.62,
        .whiten = 0.25,
    };
    return palette;
}

const PlotPalette& PlotPalette::forAppearance(bool darkAppearance) {
    return darkAppearance ? dark() : light();
}

namespace LightingPlotGeometry {

const std::array<double, 9>& falloff() {
    static const std::array<double, 9> values = [] {
        std::array<double, 9> result{};
        for (std::size_t i = 0; i < result.size(); ++i) {
            const double share = double(i) / 8.0;
            result[i] = std::exp(-4.5 * share * share);
        }
        return result;
    }();
    return values;
}

double blurRadius(QSizeF canvas) {
    return std::min(30.0, 0.05 * std::max(canvas.width(), canvas.height()));
}

bool isAnimated(const LightingPlot& plot) {
    return std::any_of(plot.lamps.cbegin(), plot.lamps.cend(), [](const PlotLamp& lamp) {
        return lamp.strobe > 0.02 && lamp.dimmer > 0.01;
    });
}

namespace {

double flashRate(double peakStrobe) {
    return peakStrobe >= 0.0 ? 4.0 + 14.0 * std::min(peakStrobe, 1.0) : 4.0;
}

} // namespace

double flashValue(double seconds, double peakStrobe) {
    const double cycles = seconds * flashRate(peakStrobe);
    const double phase = cycles - std::trunc(cycles);
    return phase < 0.35 ? 1.0 : 0.12;
}

double nextFlashChange(double seconds, double peakStrobe) {
    const double rate = flashRate(peakStrobe);
    const double cycles = seconds * rate;
    if (cycles < 0) {
        // The phase counts toward zero there, so the flash stays on until 0.35 of the first cycle.
        return 0.35 / rate;
    }
    const double whole = std::floor(cycles);
    return (cycles - whole < 0.35 ? whole + 0.35 : whole + 1.0) / rate;
}

std::optional<PlotGlow> glow(const PlotLamp& lamp, const PlotPalette& palette, double flash,
                             QSizeF canvas) {
    if (!(lamp.dimmer > 0.01)) {
        return std::nullopt;
    }
    const double intensity = lamp.dimmer * (1.0 - (1.0 - flash) * lamp.strobe);
    if (!(intensity > 0.005)) {
        return std::nullopt;
    }
    const double white = std::min(palette.lighten + palette.whiten * lamp.strobe, 1.0);
    const double peak = palette.basePeak + palette.dimmerPeak * intensity;
    const double longer = std::max(canvas.width(), canvas.height());
    const double spread = 1.0 - 0.34;
    PlotGlow result{
        .centre = QPointF(canvas.width() * (0.17 + lamp.x * spread),
                          canvas.height() * (0.17 + lamp.y * spread)),
        .radius = (0.15 + 0.2 * intensity) * longer,
        .color = srgb(lamp.red + (1.0 - lamp.red) * white, lamp.green + (1.0 - lamp.green) * white,
                      lamp.blue + (1.0 - lamp.blue) * white),
        .amplitude = (1.0 + 0.45 * lamp.strobe) * peak,
    };
    // A position the engine could not fit has no place on the canvas.
    if (!std::isfinite(result.centre.x()) || !std::isfinite(result.centre.y()) ||
        !std::isfinite(result.radius) || !std::isfinite(result.amplitude)) {
        return std::nullopt;
    }
    return result;
}

} // namespace LightingPlotGeometry

bool LightingPlotPainter::drawGlowLayer(QSizeF canvas, const LightingPlot& plot,
                                        const PlotPalette& palette, double flash) {
    const double sigma = LightingPlotGeometry::blurRadius(canvas);
    const double cell = std::max(1.0, sigma / layerBlurCells);
    const int width = std::max(1, int(std::ceil(canvas.width() / cell)));
    const int height = std::max(1, int(std::ceil(canvas.height() / cell)));
    const std::size_t floats = std::size_t(width) * std::size_t(height) * 4;
    layerWidth_ = width;
    layerHeight_ = height;
    cell_ = cell;
    layer_.assign(floats, 0.0f);
    scratch_.resize(floats);
    const auto& profile = profileBySquare();

    bool anyGlow = false;
    for (const PlotLamp& lamp : plot.lamps) {
        const auto glow = LightingPlotGeometry::glow(lamp, palette, flash, canvas);
        if (!glow || glow->radius <= 0.0) {
            continue;
        }
        anyGlow = true;
        const double cx = glow->centre.x() / cell;
        const double cy = glow->centre.y() / cell;
        const double radius = glow->radius / cell;
        const double toTable = profileSteps / (radius * radius);
        // Held to the layer before turning into integers: a lamp may lie far off the canvas.
        const auto cellIndex = [](double position, int cells) {
            return int(std::clamp(position, 0.0, double(cells)));
        };
        const int left = cellIndex(std::floor(cx - radius), width);
        const int right = cellIndex(std::ceil(cx + radius) + 1, width);
        const int topRow = cellIndex(std::floor(cy - radius), height);
        const int bottomRow = cellIndex(std::ceil(cy + radius) + 1, height);
        const float red = float(glow->color.redF());
        const float green = float(glow->color.greenF());
        const float blue = float(glow->color.blueF());
        const float amplitude = float(std::clamp(glow->amplitude, 0.0, 1.0));
        for (int row = topRow; row < bottomRow; ++row) {
            const double dy = row + 0.5 - cy;
            float* pixel = layer_.data() + (std::size_t(row) * std::size_t(width) + left) * 4;
            for (int column = left; column < right; ++column, pixel += 4) {
                const double dx = column + 0.5 - cx;
                const double position = (dx * dx + dy * dy) * toTable;
                if (position >= profileSteps) {
                    continue;
                }
                const int index = int(position);
                const float share = float(position - index);
                const float shape =
                    profile[std::size_t(index)] +
                    (profile[std::size_t(index) + 1] - profile[std::size_t(index)]) * share;
                const float alpha = amplitude * shape;
                const float keep = 1.0f - alpha;
                pixel[0] = red * alpha + pixel[0] * keep;
                pixel[1] = green * alpha + pixel[1] * keep;
                pixel[2] = blue * alpha + pixel[2] * keep;
                pixel[3] = alpha + pixel[3] * keep;
            }
        }
    }
    if (!anyGlow) {
        return false;
    }

    for (const int boxWidth : boxWidthsForGaussian(sigma / cell)) {
        const int radius = (boxWidth - 1) / 2;
        if (radius <= 0) {
            continue;
        }
        for (int row = 0; row < height; ++row) {
            const std::size_t offset = std::size_t(row) * std::size_t(width) * 4;
            boxBlurLine(layer_.data() + offset, scratch_.data() + offset, width, 4, radius);
        }
        for (int column = 0; column < width; ++column) {
            const std::size_t offset = std::size_t(column) * 4;
            boxBlurLine(scratch_.data() + offset, layer_.data() + offset, height, 4 * width,
                        radius);
        }
    }
    return true;
}

void LightingPlotPainter::layoutRuns(std::vector<CellRun>& runs, int pixels, double cellPixels,
                                     int cells) {
    runs.clear();
    int at = 0;
    for (int run = -1; run < cells && at < pixels; ++run) {
        // Pixels whose centres lie between cell centres `run` and `run + 1`; before the first
        // and after the last centre the value holds.
        const int from = std::clamp(run, 0, cells - 1);
        const int to = std::clamp(run + 1, 0, cells - 1);
        const int end =
            run + 1 < cells
                ? std::clamp(int(std::ceil((run + 1 + 0.5) * cellPixels - 0.5)), at, pixels)
                : pixels;
        if (end <= at) {
            continue;
        }
        const bool holds = run < 0 || from == to;
        runs.push_back(CellRun{
            .begin = at,
            .end = end,
            .from = from,
            .to = to,
            .startShare = holds ? 0.0 : (at + 0.5) / cellPixels - 0.5 - run,
            .stepShare = holds ? 0.0 : 1.0 / cellPixels,
        });
        at = end;
    }
}

void LightingPlotPainter::render(QImage& target, QSizeF canvas, const LightingPlot& plot,
                                 const PlotPalette& palette, double flash) {
    const int width = target.width();
    const int height = target.height();
    if (width <= 0 || height <= 0 || canvas.isEmpty()) {
        return;
    }
    const bool glows = drawGlowLayer(canvas, plot, palette, flash);
    const bool additive = palette.blend == QPainter::CompositionMode_Plus;
    const float top[3] = {float(palette.top.redF()), float(palette.top.greenF()),
                          float(palette.top.blueF())};
    const float bottom[3] = {float(palette.bottom.redF()), float(palette.bottom.greenF()),
                             float(palette.bottom.blueF())};
    // The gradient runs from the top edge to the bottom edge; `y` counts pixel rows.
    const auto gradientAt = [&](double y, float base[3]) {
        const float t = float((y + 0.5) / height);
        for (int c = 0; c < 3; ++c) {
            base[c] = top[c] + (bottom[c] - top[c]) * t;
        }
    };

    if (!glows) {
        for (int y = 0; y < height; ++y) {
            float base[3];
            gradientAt(y, base);
            const auto fixed = [&](int c) { return std::int32_t(base[c] * fixedScale + 32768.0f); };
            auto* line = reinterpret_cast<QRgb*>(target.scanLine(y));
            std::fill(line, line + width, packFixed(fixed(0), fixed(1), fixed(2)));
        }
        return;
    }

    // The layer is sampled bilinearly between cell centres. The colour laid over the gradient
    // is worked out at every cell centre; between centres it changes linearly along a row, so
    // each run of pixels between two centres is one start value and one step. Down the rows
    // the runs' start values and steps change linearly from one cell row to the next.
    const double cellX = cell_ * width / canvas.width();
    const double cellY = cell_ * height / canvas.height();
    layoutRuns(spans_, width, cellX, layerWidth_);
    layoutRuns(bands_, height, cellY, layerHeight_);
    const std::size_t spanCount = spans_.size();
    spanRows_.resize(std::size_t(layerHeight_) * spanCount);
    shownRow_.resize(std::size_t(layerWidth_) * 3);
    for (int row = 0; row < layerHeight_; ++row) {
        float base[3];
        gradientAt((row + 0.5) * cellY - 0.5, base);
        const float* cellColor = layer_.data() + std::size_t(row) * std::size_t(layerWidth_) * 4;
        float* shown = shownRow_.data();
        for (int i = 0; i < layerWidth_; ++i, cellColor += 4, shown += 3) {
            for (int c = 0; c < 3; ++c) {
                const float value = additive ? base[c] + cellColor[c]
                                             : cellColor[c] + base[c] * (1.0f - cellColor[3]);
                shown[c] = value * fixedScale;
            }
        }
        SpanRun* runs = spanRows_.data() + std::size_t(row) * spanCount;
        for (std::size_t k = 0; k < spanCount; ++k) {
            const CellRun& span = spans_[k];
            const float* p = shownRow_.data() + std::size_t(span.from) * 3;
            const float* q = shownRow_.data() + std::size_t(span.to) * 3;
            for (int c = 0; c < 3; ++c) {
                const float delta = q[c] - p[c];
                runs[k].value[c] = std::int32_t(p[c] + delta * float(span.startShare) + 32768.0f);
                runs[k].step[c] = std::int32_t(delta * float(span.stepShare));
            }
        }
    }

    current_.resize(spanCount);
    increment_.resize(spanCount);
    // Down the rows, between two cell rows' centre lines, the runs change linearly too.
    for (const CellRun& band : bands_) {
        const double startShare = band.startShare;
        const double stepShare = band.stepShare;
        const SpanRun* upper = spanRows_.data() + std::size_t(band.from) * spanCount;
        const SpanRun* lower = spanRows_.data() + std::size_t(band.to) * spanCount;
        for (std::size_t k = 0; k < spanCount; ++k) {
            for (int c = 0; c < 3; ++c) {
                const double valueDelta = double(lower[k].value[c]) - upper[k].value[c];
                const double stepDelta = double(lower[k].step[c]) - upper[k].step[c];
                current_[k].value[c] =
                    std::int32_t(std::floor(upper[k].value[c] + valueDelta * startShare + 0.5));
                current_[k].step[c] =
                    std::int32_t(std::floor(upper[k].step[c] + stepDelta * startShare + 0.5));
                increment_[k].value[c] = std::int32_t(std::floor(valueDelta * stepShare + 0.5));
                increment_[k].step[c] = std::int32_t(std::floor(stepDelta * stepShare + 0.5));
            }
        }
        for (int y = band.begin; y < band.end; ++y) {
            auto* line = reinterpret_cast<QRgb*>(target.scanLine(y));
            for (std::size_t k = 0; k < spanCount; ++k) {
                const CellRun& span = spans_[k];
                SpanRun& run = current_[k];
                fillSpan(line + span.begin, span.end - span.begin, width - span.end, run.value,
                         run.step);
                for (int c = 0; c < 3; ++c) {
                    run.value[c] += increment_[k].value[c];
                    run.step[c] += increment_[k].step[c];
                }
            }
        }
    }
}

void LightingPlotPainter::paint(QPainter& painter, QSizeF canvas, const LightingPlot& plot,
                                const PlotPalette& palette, double flash) {
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (canvas * ratio).toSize();
    if (pixels.isEmpty()) {
        return;
    }
    if (image_.size() != pixels) {
        image_ = QImage(pixels, QImage::Format_RGB32);
    }
    image_.setDevicePixelRatio(ratio);
    render(image_, canvas, plot, palette, flash);
    painter.drawImage(QPointF(0, 0), image_);
}

LightingPlotBackground::LightingPlotBackground(const Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock) {
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &LightingPlotBackground::flashChanged);
    setAttribute(Qt::WA_OpaquePaintEvent);
    shown_ = new ShownWatcher(*this);
    connect(shown_, &ShownWatcher::shownChanged, this, &LightingPlotBackground::updateFrameTimer);
}

void LightingPlotBackground::setPlot(const LightingPlot& plot) {
    if (plot == plot_) {
        return;
    }
    plot_ = plot;
    updateFrameTimer();
    update();
}

double LightingPlotBackground::flashNow() const {
    return LightingPlotGeometry::isAnimated(plot_)
               ? LightingPlotGeometry::flashValue(clock_.now(), plot_.peakStrobe())
               : 1.0;
}

void LightingPlotBackground::updateFrameTimer() {
    if (!shown_->isShown() || !LightingPlotGeometry::isAnimated(plot_)) {
        frameTimer_.stop();
        return;
    }
    // Wakes just after the flash changes; a wake-up a hair early finds the old value and waits
    // again.
    const double now = clock_.now();
    const double wait = LightingPlotGeometry::nextFlashChange(now, plot_.peakStrobe()) - now;
    frameTimer_.start(std::max(1, int(std::ceil(wait * 1000.0))));
}

void LightingPlotBackground::flashChanged() {
    if (flashNow() != paintedFlash_) {
        update();
    }
    updateFrameTimer();
}

void LightingPlotBackground::paintEvent(QPaintEvent* event) {
    const bool dark = isDarkAppearance(*this);
    const double flash = flashNow();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) {
        return;
    }
    const auto current = [&](const Frame& frame) {
        return frame.image.size() == pixels && frame.image.devicePixelRatio() == ratio &&
               frame.plot == plot_ && frame.flash == flash && frame.dark == dark;
    };
    Frame* shown = nullptr;
    for (Frame& frame : frames_) {
        if (current(frame)) {
            shown = &frame;
        }
    }
    if (shown == nullptr) {
        shown = &frames_[nextFrame_];
        nextFrame_ = (nextFrame_ + 1) % frames_.size();
        if (shown->image.size() != pixels) {
            shown->image = QImage(pixels, QImage::Format_RGB32);
        }
        shown->image.setDevicePixelRatio(ratio);
        painter_.render(shown->image, QSizeF(size()), plot_, PlotPalette::forAppearance(dark),
                        flash);
        shown->plot = plot_;
        shown->flash = flash;
        shown->dark = dark;
        ++framesRendered_;
    }
    paintedFlash_ = flash;
    // One copy per rectangle of the region: a copy within one rectangle is a plain blit, while
    // one clipped to a region of several goes through the span blender, which Qt splits across
    // its thread pool.
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        painter.setClipRect(area);
        painter.drawImage(area.topLeft(), shown->image,
                          QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
}

void LightingPlotBackground::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
