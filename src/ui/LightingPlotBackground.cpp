#include "ui/LightingPlotBackground.h"

#include "ui/DynamicColor.h"

#include <QEvent>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>

namespace harlune {

namespace {

// The glow layer is drawn at a resolution where the blur is this many layer pixels wide; the
// blur then hides the coarser grid and the layer costs a fraction of the canvas.
constexpr double layerBlurPixels = 4.0;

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
    const double lowerCount = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower -
                               3.0 * passes) /
                              (-4.0 * lower - 4.0);
    const int count = int(std::lround(lowerCount));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i) {
        widths[i] = i < count ? lower : upper;
    }
    return widths;
}

// One box blur along rows (stride 4 floats per pixel) or columns, outside counting as clear.
void boxBlur(const float* source, float* target, int width, int height, int radius,
             bool alongRows) {
    const int length = alongRows ? width : height;
    const int lines = alongRows ? height : width;
    const int step = alongRows ? 4 : 4 * width;
    const int lineStep = alongRows ? 4 * width : 4;
    const float scale = 1.0f / float(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const float* in = source + line * lineStep;
        float* out = target + line * lineStep;
        float sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < std::min(radius, length); ++i) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += in[i * step + c];
            }
        }
        for (int i = 0; i < length; ++i) {
            const int entering = i + radius;
            const int leaving = i - radius - 1;
            for (int c = 0; c < 4; ++c) {
                if (entering < length) {
                    sum[c] += in[entering * step + c];
                }
                if (leaving >= 0) {
                    sum[c] -= in[leaving * step + c];
                }
                out[i * step + c] = sum[c] * scale;
            }
        }
    }
}

// Opacity share of the glow profile at r (0 at the centre, 1 at the rim): the first eight
// profile values at r = k / 8, falling to 0 at the rim, linear in between.
double profileAt(double r) {
    const auto& falloff = LightingPlotGeometry::falloff();
    const double position = r * 8.0;
    const int index = std::clamp(int(position), 0, 7);
    const double from = falloff[std::size_t(index)];
    const double to = index < 7 ? falloff[std::size_t(index) + 1] : 0.0;
    return from + (to - from) * (position - index);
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

double flashValue(double seconds, double peakStrobe) {
    const double rate = peakStrobe >= 0.0 ? 4.0 + 14.0 * std::min(peakStrobe, 1.0) : 4.0;
    const double cycles = seconds * rate;
    const double phase = cycles - std::trunc(cycles);
    return phase < 0.35 ? 1.0 : 0.12;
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

void LightingPlotPainter::drawGlowLayer(QSizeF canvas, const LightingPlot& plot,
                                        const PlotPalette& palette, double flash) {
    const double sigma = LightingPlotGeometry::blurRadius(canvas);
    const double cell = std::max(1.0, sigma / layerBlurPixels);
    const int width = std::max(1, int(std::ceil(canvas.width() / cell)));
    const int height = std::max(1, int(std::ceil(canvas.height() / cell)));
    const std::size_t floats = std::size_t(width) * std::size_t(height) * 4;
    layerWidth_ = width;
    layerHeight_ = height;
    layer_.assign(floats, 0.0f);
    scratch_.resize(floats);

    for (const PlotLamp& lamp : plot.lamps) {
        const auto glow = LightingPlotGeometry::glow(lamp, palette, flash, canvas);
        if (!glow || glow->radius <= 0.0) {
            continue;
        }
        const double cx = glow->centre.x() / cell;
        const double cy = glow->centre.y() / cell;
        const double radius = glow->radius / cell;
        const int left = std::clamp(int(std::floor(cx - radius)), 0, width);
        const int right = std::clamp(int(std::ceil(cx + radius)) + 1, 0, width);
        const int topRow = std::clamp(int(std::floor(cy - radius)), 0, height);
        const int bottomRow = std::clamp(int(std::ceil(cy + radius)) + 1, 0, height);
        const float red = float(glow->color.redF());
        const float green = float(glow->color.greenF());
        const float blue = float(glow->color.blueF());
        const double amplitude = std::clamp(glow->amplitude, 0.0, 1.0);
        for (int row = topRow; row < bottomRow; ++row) {
            const double dy = row + 0.5 - cy;
            float* pixel = layer_.data() + (std::size_t(row) * std::size_t(width) + left) * 4;
            for (int column = left; column < right; ++column, pixel += 4) {
                const double dx = column + 0.5 - cx;
                const double r = std::sqrt(dx * dx + dy * dy) / radius;
                if (r >= 1.0) {
                    continue;
                }
                const float alpha = float(amplitude * profileAt(r));
                const float keep = 1.0f - alpha;
                pixel[0] = red * alpha + pixel[0] * keep;
                pixel[1] = green * alpha + pixel[1] * keep;
                pixel[2] = blue * alpha + pixel[2] * keep;
                pixel[3] = alpha + pixel[3] * keep;
            }
        }
    }

    for (const int boxWidth : boxWidthsForGaussian(sigma / cell)) {
        const int radius = (boxWidth - 1) / 2;
        if (radius <= 0) {
            continue;
        }
        boxBlur(layer_.data(), scratch_.data(), width, height, radius, true);
        boxBlur(scratch_.data(), layer_.data(), width, height, radius, false);
    }

    if (layerImage_.width() != width || layerImage_.height() != height) {
        layerImage_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    }
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(layerImage_.scanLine(row));
        const float* pixel = layer_.data() + std::size_t(row) * std::size_t(width) * 4;
        for (int column = 0; column < width; ++column, pixel += 4) {
            const int alpha = std::clamp(int(std::lround(pixel[3] * 255.0f)), 0, 255);
            const auto channel = [alpha](float value) {
                return std::clamp(int(std::lround(value * 255.0f)), 0, alpha);
            };
            line[column] = qRgba(channel(pixel[0]), channel(pixel[1]), channel(pixel[2]), alpha);
        }
    }
}

void LightingPlotPainter::paint(QPainter& painter, QSizeF canvas, const LightingPlot& plot,
                                const PlotPalette& palette, double flash) {
    painter.save();
    const QRectF area(QPointF(0, 0), canvas);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, canvas.height()));
    gradient.setColorAt(0.0, palette.top);
    gradient.setColorAt(1.0, palette.bottom);
    painter.fillRect(area, gradient);

    const bool anyGlow = std::any_of(plot.lamps.cbegin(), plot.lamps.cend(), [&](const auto& lamp) {
        return LightingPlotGeometry::glow(lamp, palette, flash, canvas).has_value();
    });
    if (anyGlow && !canvas.isEmpty()) {
        drawGlowLayer(canvas, plot, palette, flash);
        const double cell = std::max(1.0, LightingPlotGeometry::blurRadius(canvas) / layerBlurPixels);
        painter.setClipRect(area);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(palette.blend);
        painter.drawImage(QRectF(0, 0, layerWidth_ * cell, layerHeight_ * cell), layerImage_);
    }
    painter.restore();
}

LightingPlotBackground::LightingPlotBackground(const Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock) {
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LightingPlotBackground::setPlot(const LightingPlot& plot) {
    if (plot == plot_) {
        return;
    }
    plot_ = plot;
    updateFrameTimer();
    update();
}

void LightingPlotBackground::updateFrameTimer() {
    const bool wanted = isVisible() && LightingPlotGeometry::isAnimated(plot_);
    if (wanted && !frameTimer_.isActive()) {
        frameTimer_.start();
    } else if (!wanted && frameTimer_.isActive()) {
        frameTimer_.stop();
    }
}

void LightingPlotBackground::paintEvent(QPaintEvent*) {
    const bool dark = isDarkAppearance(*this);
    const double flash = LightingPlotGeometry::isAnimated(plot_)
                             ? LightingPlotGeometry::flashValue(clock_.now(), plot_.peakStrobe())
                             : 1.0;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) {
        return;
    }
    if (frame_.size() != pixels || frame_.devicePixelRatio() != ratio || framePlot_ != plot_ ||
        frameFlash_ != flash || frameDark_ != dark) {
        if (frame_.size() != pixels) {
            frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        }
        frame_.setDevicePixelRatio(ratio);
        QPainter framePainter(&frame_);
        painter_.paint(framePainter, QSizeF(size()), plot_, PlotPalette::forAppearance(dark), flash);
        framePlot_ = plot_;
        frameFlash_ = flash;
        frameDark_ = dark;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), frame_);
}

void LightingPlotBackground::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void LightingPlotBackground::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFrameTimer();
}

void LightingPlotBackground::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateFrameTimer();
}

} // namespace harlune
