/*
 * Paints lamps as soft coloured glows over a vertical gradient, with strobing lamps sharing one
 * flash value. The geometry functions turn a lamp into a circle with a colour and a strength,
 * drawGlowLayer lays the circles into a small float layer and blurs it, and render enlarges that
 * layer to the target with integer row blending. The stages hand data on through the painter's
 * buffers, so the layer must be drawn before the rest of render reads it. The widget keeps
 * rendered frames, and a one-shot timer wakes it when the flash is due to change.
 */
#include "ui/LightingPlotBackground.h"

#include "ui/DynamicColor.h"

#include <QEvent>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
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
    // The width three equal boxes would need to match the Gaussian's variance. A box must be odd
    // to stay centred on its cell, so the result is split between the odd widths around it: sigma
    // 2.5 gives 5.1, hence 5 and 7.
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    // Solves for how many of the three passes take the smaller width so that the summed variances
    // match. Sigma 2.5 gives 2.875, rounded to 3, so the widths are 5, 5, 5; sigma 1 gives 1.5,
    // rounded to 2, so they are 1, 1, 3.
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
    // Keeps a running sum, so the cost per cell does not grow with the radius. The divisor stays
    // the full box width at the ends too, which is how the outside counts as clear. `in` and `out`
    // must be different buffers, because a leaving cell is read after its own output has been
    // written.
    const float scale = 1.0f / float(2 * radius + 1);
    float sum[4] = {0, 0, 0, 0};
    // Holds the window of cell 0 except its last cell, which the main loop adds as `entering`.
    // With radius 2 this sums cells 0 and 1, and the first step adds cell 2.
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
    // At the rim the position is 8, but the index is held at 7 and the fraction becomes 1, so the
    // result is exactly 0. At r = 0.5 the position is 4 and the result is the falloff value 4,
    // about 0.32.
    const int index = std::clamp(int(position), 0, 7);
    const double from = falloff[std::size_t(index)];
    const double to = index < 7 ? falloff[std::size_t(index) + 1] : 0.0;
    return from + (to - from) * (position - index);
}

// Entry i holds the profile at r² = i / 1024, so entry 256 stands for r = 0.5. Built on first use
// and shared from then on.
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

// Takes values that already include the added half. A channel of 0.07 is 17.85 levels, and with
// the half added the shift yields 18. The clamp catches values outside 0…255 before they can spill
// into a neighbouring channel.
inline QRgb packFixed(std::int32_t red, std::int32_t green, std::int32_t blue) {
    const auto channel = [](std::int32_t value) {
        return std::uint32_t(std::clamp(value >> 16, 0, 255));
    };
    return 0xff000000u | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

// Channels of the full-width rows: B, G, R, A as 16-bit values in 1/64 of a level, so a row
// and its difference to the next fit signed 16-bit lanes.
constexpr float rowScale = 64.0f;

// One target row between two full-width rows: `upper` + `twiceDelta` / 2 × `share` (share in
// 1/32768), four channels a pixel, written as 32-bit pixels.
void blendRowScalar(QRgb* line, int width, const std::int16_t* upper,
                    const std::int16_t* twiceDelta, int share, int from) {
    // Starts at `from` so that the vector versions can leave their last few pixels to this loop.
    for (int x = from; x < width; ++x) {
        int channel[3];
        for (int c = 0; c < 3; ++c) {
            // Doubling the difference and shifting by 16 equals multiplying by share / 32768. From
            // level 100 (6400) to 200 (12800) the doubled difference is 12800; a share of 16384
            // adds 3200, and 9600 >> 6 is level 150.
            const int delta = (int(twiceDelta[x * 4 + c]) * share) >> 16;
            channel[c] = std::clamp((upper[x * 4 + c] + delta) >> 6, 0, 255);
        }
        line[x] = 0xff000000u | (std::uint32_t(channel[2]) << 16) |
                  (std::uint32_t(channel[1]) << 8) | std::uint32_t(channel[0]);
    }
}

#if defined(__SSE2__)
void blendRowSse2(QRgb* line, int width, const std::int16_t* upper, const std::int16_t* twiceDelta,
                  int share) {
    // The share must not exceed 32767, or it would turn negative as a signed 16-bit factor.
    const __m128i factor = _mm_set1_epi16(std::int16_t(share));
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        // Loads two pixels, eight 16-bit channels, and applies the scalar formula: mulhi keeps the
        // upper 16 bits of the product, which is the shift by 16.
        const auto lane = [&](int offset) {
            const __m128i base =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + (x + offset) * 4));
            const __m128i delta =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(twiceDelta + (x + offset) * 4));
            return _mm_srai_epi16(_mm_add_epi16(base, _mm_mulhi_epi16(delta, factor)), 6);
        };
        // The pack saturates to 0…255 and so replaces the scalar clamp. The rows carry 0 in the
        // fourth channel, and the OR makes it opaque.
        const __m128i pixels = _mm_or_si128(_mm_packus_epi16(lane(0), lane(2)), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), pixels);
    }
    // Finishes the zero to three pixels that do not fill a group of four.
    blendRowScalar(line, width, upper, twiceDelta, share, x);
}

// The attribute permits AVX2 instructions in this function alone, so it may run only after the
// processor check in rowBlender. It follows the same steps as the SSE2 version with eight pixels
// at a time.
__attribute__((target("avx2"))) void blendRowAvx2(QRgb* line, int width, const std::int16_t* upper,
                                                  const std::int16_t* twiceDelta, int share) {
    const __m256i factor = _mm256_set1_epi16(std::int16_t(share));
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const auto* base = reinterpret_cast<const __m256i*>(upper + x * 4);
        const auto* delta = reinterpret_cast<const __m256i*>(twiceDelta + x * 4);
        const __m256i first = _mm256_srai_epi16(
            _mm256_add_epi16(_mm256_loadu_si256(base),
                             _mm256_mulhi_epi16(_mm256_loadu_si256(delta), factor)),
            6);
        const __m256i second = _mm256_srai_epi16(
            _mm256_add_epi16(_mm256_loadu_si256(base + 1),
                             _mm256_mulhi_epi16(_mm256_loadu_si256(delta + 1), factor)),
            6);
        // The pack works within 128-bit halves: pixels 0–1 and 4–5 come from the first lane,
        // 2–3 and 6–7 from the second; the permute puts them back in order.
        const __m256i packed = _mm256_packus_epi16(first, second);
        const __m256i ordered = _mm256_permute4x64_epi64(packed, 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), _mm256_or_si256(ordered, opaque));
    }
    blendRowScalar(line, width, upper, twiceDelta, share, x);
}
#endif

using BlendRow = void (*)(QRgb*, int, const std::int16_t*, const std::int16_t*, int);

BlendRow rowBlender() {
#if defined(__SSE2__)
    // The processor is asked once, at the first call, and the choice then holds for the whole run.
    static const BlendRow chosen = __builtin_cpu_supports("avx2") ? &blendRowAvx2 : &blendRowSse2;
    return chosen;
#else
    // The wrapper supplies the start column 0, because the scalar function has one parameter more
    // than BlendRow.
    return [](QRgb* line, int width, const std::int16_t* upper, const std::int16_t* twiceDelta,
              int share) { blendRowScalar(line, width, upper, twiceDelta, share, 0); };
#endif
}

} // namespace

// Glows add light to a dark gradient here, so lamp colours stay unlightened until they strobe.
// With dimmer and strobe at 1 and the flash on, the centre strength before the blur is 1.45 ×
// 0.37, about 0.54.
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

// Adding light to a nearly white gradient would saturate at once, so glows cover it instead, with
// colours moved 62 % toward white. With dimmer and strobe at 1 and the flash on, the strength
// reaches 1.45 × 0.6 = 0.87.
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
            // A Gaussian whose sigma is a third of the radius: 1 at the centre, about 0.32 halfway
            // and about 0.011 at the rim.
            result[i] = std::exp(-4.5 * share * share);
        }
        return result;
    }();
    return values;
}

// Five percent of the longer side, up to 30: a 400 × 300 canvas gives 20, and the limit is reached
// at 600.
double blurRadius(QSizeF canvas) {
    return std::min(30.0, 0.05 * std::max(canvas.width(), canvas.height()));
}

// The dimmer limit matches the one in glow, so a strobing lamp too dark to be drawn does not keep
// the frame timer running.
bool isAnimated(const LightingPlot& plot) {
    return std::any_of(plot.lamps.cbegin(), plot.lamps.cend(), [](const PlotLamp& lamp) {
        return lamp.strobe > 0.02 && lamp.dimmer > 0.01;
    });
}

namespace {

double flashRate(double peakStrobe) {
    // Flashes per second: 4 at strobe 0, 11 at 0.5, and 18 from 1 upward. Written as `>=` so that
    // a NaN falls to the slow rate, as a negative value does.
    return peakStrobe >= 0.0 ? 4.0 + 14.0 * std::min(peakStrobe, 1.0) : 4.0;
}

} // namespace

// Each cycle is bright for its first 35 % and dims to 0.12 for the rest. At 4 flashes per second,
// 0.3 s is 1.2 cycles, phase 0.2, so it is bright; 0.1 s is phase 0.4, so it is dim.
double flashValue(double seconds, double peakStrobe) {
    const double cycles = seconds * flashRate(peakStrobe);
    const double phase = cycles - std::trunc(cycles);
    return phase < 0.35 ? 1.0 : 0.12;
}

// Must use the same rate and the same 0.35 as flashValue, or the timer would wake at the wrong
// moments. At 4 flashes per second, 0.3 s lies in a bright part that ends at 1.35 / 4 = 0.3375 s;
// 0.35 s lies in a dim part that ends at 0.5 s.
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
    // The negated comparison also rejects a NaN dimmer, which `<=` would let through.
    if (!(lamp.dimmer > 0.01)) {
        return std::nullopt;
    }
    // The flash dims a lamp in proportion to its strobe. With flash 0.12, a strobe of 0 keeps the
    // full dimmer, 0.5 keeps 56 % of it and 1 keeps 12 %.
    const double intensity = lamp.dimmer * (1.0 - (1.0 - flash) * lamp.strobe);
    if (!(intensity > 0.005)) {
        return std::nullopt;
    }
    const double white = std::min(palette.lighten + palette.whiten * lamp.strobe, 1.0);
    const double peak = palette.basePeak + palette.dimmerPeak * intensity;
    const double longer = std::max(canvas.width(), canvas.height());
    // Positions 0…1 map to 17 %…83 % of the canvas, which leaves a margin for the glows of lamps
    // at the edge of the plot.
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
    // Fills layer_ with blurred, premultiplied colour. Returns false when no lamp gives a glow,
    // and then the layer holds zeros and the caller can skip the enlargement.
    const double sigma = LightingPlotGeometry::blurRadius(canvas);
    // A 1000 × 600 canvas has a blur of 30, so cells are 12 wide and the layer is 84 × 50. Blurs
    // of 2.5 or less keep cells of size 1, so the layer is not finer than the canvas.
    const double cell = std::max(1.0, sigma / layerBlurCells);
    const int width = std::max(1, int(std::ceil(canvas.width() / cell)));
    const int height = std::max(1, int(std::ceil(canvas.height() / cell)));
    const std::size_t floats = std::size_t(width) * std::size_t(height) * 4;
    layerWidth_ = width;
    layerHeight_ = height;
    cell_ = cell;
    // The layer must start clear because glows are laid over what it holds; scratch_ needs no
    // clearing, as a blur pass writes it in full before reading it.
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
        // Scales squared distances so that the rim, at radius², falls on table position 1024.
        const double toTable = profileSteps / (radius * radius);
        // Held to the layer before turning into integers: a lamp may lie far off the canvas.
        const auto cellIndex = [](double position, int cells) {
            return int(std::clamp(position, 0.0, double(cells)));
        };
        // Bounds are half-open, and a glow wholly outside the layer ends up with an empty range.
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
            const double across = radius * radius - dy * dy;
            if (across <= 0) {
                continue;
            }
            // Only the cells whose centres lie within the glow's circle on this row.
            const double half = std::sqrt(across);
            const int from = std::max(left, cellIndex(std::floor(cx - half - 0.5), width));
            const int to = std::min(right, cellIndex(std::ceil(cx + half + 0.5), width));
            const float rowPart = float(dy * dy * toTable);
            const float scale = float(toTable);
            float dx = float(from + 0.5 - cx);
            float* pixel = layer_.data() + (std::size_t(row) * std::size_t(width) + from) * 4;
            for (int column = from; column < to; ++column, pixel += 4, dx += 1.0f) {
                // Squared distance in table units: the row's share is fixed and only the
                // horizontal part changes along the row.
                const float position = dx * dx * scale + rowPart;
                // Drops cells at or beyond the rim that the widened column range lets in. It also
                // keeps index + 1 within the table, since the index is at most 1023.
                if (!(position < float(profileSteps))) {
                    continue;
                }
                const int index = int(position);
                const float share = position - float(index);
                const float shape =
                    profile[std::size_t(index)] +
                    (profile[std::size_t(index) + 1] - profile[std::size_t(index)]) * share;
                // Lays the glow over the earlier ones with premultiplied colour, so lamp order
                // affects the mix. Two glows of alpha 0.5 on the same cell leave 0.75 in the
                // fourth channel.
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
        // Width 1 changes nothing. The whole pass is skipped, rows and columns together, so the
        // result is still in layer_ afterwards.
        if (radius <= 0) {
            continue;
        }
        for (int row = 0; row < height; ++row) {
            const std::size_t offset = std::size_t(row) * std::size_t(width) * 4;
            boxBlurLine(layer_.data() + offset, scratch_.data() + offset, width, 4, radius);
        }
        // The columns read scratch_ and write layer_, which leaves the result of the pass where
        // the next one starts. Neighbours in a column lie a full row of floats apart.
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
    // Splits the pixels into runs that lie between the same two cell centres. With 8 pixels, 2
    // cells and 4 pixels per cell, the centres are at 2 and 6: pixels 0–1 hold cell 0, pixels 2–5
    // blend with shares 0.125, 0.375, 0.625 and 0.875, and pixels 6–7 hold cell 1.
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
        // No pixel centre lies between these two cell centres, which happens when cells are
        // narrower than a pixel.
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
    // The target must have a 32-bit format, since its lines are written as QRgb values. Its size
    // is in device pixels, while `canvas` is in the units of the plot's geometry.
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

    // Without glows a row has a single colour, so it is computed once and filled in.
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
    // is worked out at every cell centre, then along each cell row's centre line for every
    // pixel column; a target row blends the two centre lines around it.
    const double cellX = cell_ * width / canvas.width();
    const double cellY = cell_ * height / canvas.height();
    layoutRuns(spans_, width, cellX, layerWidth_);
    layoutRuns(bands_, height, cellY, layerHeight_);
    const std::size_t rowLength = std::size_t(width) * 4;
    centreRows_.resize(std::size_t(layerHeight_) * rowLength);
    shownRow_.resize(std::size_t(layerWidth_) * 4);
    for (int row = 0; row < layerHeight_; ++row) {
        float base[3];
        // The centre line of the cell row in pixels; the 0.5 taken off here cancels the one
        // gradientAt adds.
        gradientAt((row + 0.5) * cellY - 0.5, base);
        const float* cellColor = layer_.data() + std::size_t(row) * std::size_t(layerWidth_) * 4;
        float* shown = shownRow_.data();
        for (int i = 0; i < layerWidth_; ++i, cellColor += 4, shown += 4) {
            // Held B, G, R, A, as the pixels lie in memory.
            for (int c = 0; c < 3; ++c) {
                // Cell colours are premultiplied: the additive case sums them with the gradient,
                // the other weakens the gradient by the glow's alpha first.
                const float value = additive ? base[c] + cellColor[c]
                                             : cellColor[c] + base[c] * (1.0f - cellColor[3]);
                // Clamped before scaling, so a channel is at most 255 × 64 = 16320 and its doubled
                // difference at most 32640, which fits a signed 16-bit value.
                shown[2 - c] = std::clamp(value, 0.0f, 1.0f) * 255.0f * rowScale;
            }
            shown[3] = 0.0f;
        }
        std::int16_t* out = centreRows_.data() + std::size_t(row) * rowLength;
        for (const CellRun& span : spans_) {
            const float* p = shownRow_.data() + std::size_t(span.from) * 4;
            const float* q = shownRow_.data() + std::size_t(span.to) * 4;
            float value[4];
            float step[4];
            for (int c = 0; c < 4; ++c) {
                // The run's first pixel gets its value from the start share, and later pixels add
                // a fixed step. In holding runs both shares are 0, so the value stays at cell
                // `from`.
                value[c] = p[c] + (q[c] - p[c]) * float(span.startShare);
                step[c] = (q[c] - p[c]) * float(span.stepShare);
            }
#if defined(__SSE2__)
            __m128 v = _mm_loadu_ps(value);
            const __m128 d = _mm_loadu_ps(step);
            for (int x = span.begin; x < span.end; ++x, v = _mm_add_ps(v, d)) {
                const __m128i whole = _mm_cvtps_epi32(v);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x * 4),
                                 _mm_packs_epi32(whole, whole));
            }
#else
            for (int x = span.begin; x < span.end; ++x) {
                for (int c = 0; c < 4; ++c) {
                    out[x * 4 + c] = std::int16_t(std::lround(value[c]));
                    value[c] += step[c];
                }
            }
#endif
        }
    }
    // Twice the difference to the next centre line, so a 16-bit high multiply by the share in
    // 1/32768 yields the step.
    deltaRows_.resize(centreRows_.size());
    for (int row = 0; row < layerHeight_; ++row) {
        const std::int16_t* upper = centreRows_.data() + std::size_t(row) * rowLength;
        // The last row is paired with itself, so its differences are 0 and its pixels hold the
        // value.
        const std::int16_t* lower =
            centreRows_.data() + std::size_t(std::min(row + 1, layerHeight_ - 1)) * rowLength;
        std::int16_t* delta = deltaRows_.data() + std::size_t(row) * rowLength;
        for (std::size_t i = 0; i < rowLength; ++i) {
            delta[i] = std::int16_t(2 * (lower[i] - upper[i]));
        }
    }
    const BlendRow blend = rowBlender();
    for (const CellRun& band : bands_) {
        const std::int16_t* upper = centreRows_.data() + std::size_t(band.from) * rowLength;
        const std::int16_t* delta = deltaRows_.data() + std::size_t(band.from) * rowLength;
        for (int y = band.begin; y < band.end; ++y) {
            const double share =
                band.from == band.to ? 0.0 : band.startShare + (y - band.begin) * band.stepShare;
            // Held at 32767 because a share of 32768 would not fit the signed 16-bit factor of the
            // vector versions.
            const int factor = std::clamp(int(share * 32768.0 + 0.5), 0, 32767);
            blend(reinterpret_cast<QRgb*>(target.scanLine(y)), width, upper, delta, factor);
        }
    }
}

void LightingPlotPainter::paint(QPainter& painter, QSizeF canvas, const LightingPlot& plot,
                                const PlotPalette& palette, double flash) {
    // Renders in device pixels; the ratio set on the image makes drawImage show it at the canvas's
    // logical size.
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
    // Single shot, because the time to the next flash change varies; flashChanged starts the timer
    // again after each wake.
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &LightingPlotBackground::flashChanged);
    // Qt no longer clears the background with this set, so paintEvent has to cover the whole
    // region it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    shown_ = std::make_unique<ShownWatcher>(*this);
    connect(shown_.get(), &ShownWatcher::shownChanged, this,
            &LightingPlotBackground::updateFrameTimer);
}

void LightingPlotBackground::setPlot(const LightingPlot& plot) {
    // An equal plot leaves the timer and the picture alone, so repeated calls cost no repaint.
    if (plot == plot_) {
        return;
    }
    plot_ = plot;
    updateFrameTimer();
    update();
}

// A plot without strobing lamps has a constant flash of 1, so kept frames stay valid as time
// passes.
double LightingPlotBackground::flashNow() const {
    return LightingPlotGeometry::isAnimated(plot_)
               ? LightingPlotGeometry::flashValue(clock_.now(), plot_.peakStrobe())
               : 1.0;
}

void LightingPlotBackground::updateFrameTimer() {
    // No wake-ups while the widget is out of sight or nothing flashes; the shown watcher and
    // setPlot call this again when either may have changed.
    if (!shown_->isShown() || !LightingPlotGeometry::isAnimated(plot_)) {
        frameTimer_.stop();
        return;
    }
    // Wakes just after the flash changes; a wake-up a hair early finds the old value and waits
    // again.
    const double now = clock_.now();
    const double wait = LightingPlotGeometry::nextFlashChange(now, plot_.peakStrobe()) - now;
    // Rounded up so that the wake falls after the change: 37.5 ms becomes 38 ms. At least 1 ms
    // keeps a wait close to zero from spinning the event loop.
    frameTimer_.start(std::max(1, int(std::ceil(wait * 1000.0))));
}

void LightingPlotBackground::flashChanged() {
    // Compares with the flash last painted, so an early wake or one after an unrelated repaint
    // causes no extra painting.
    if (flashNow() != paintedFlash_) {
        update();
    }
    updateFrameTimer();
}

void LightingPlotBackground::paintEvent(QPaintEvent* event) {
    const bool dark = isDarkAppearance(*this);
    // Read once per paint, so the frame lookup, the rendering and the stored key agree even if the
    // flash changes meanwhile.
    const double flash = flashNow();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) {
        return;
    }
    // A kept frame counts only if everything that shapes the picture matches: size, pixel ratio,
    // plot, flash and appearance. A new input to render has to be added here and to the values
    // stored below.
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
        // Slots are overwritten in turn. The flash takes just two values, 1 and 0.12, so a
        // strobing plot that does not change can be served from kept frames, provided both are
        // still held.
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
        // The target is in logical coordinates and the source in image pixels, hence the factor.
        // At ratio 2, an area at (10, 10) reads from (20, 20).
        painter.drawImage(area.topLeft(), shown->image,
                          QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
}

void LightingPlotBackground::changeEvent(QEvent* event) {
    // Asks for a repaint, which reads the appearance again; if it has changed, frames kept for the
    // other one do not match.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
