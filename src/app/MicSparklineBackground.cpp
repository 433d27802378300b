#include "app/MicSparklineBackground.h"

#include "app/PixelRuns.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace harlune::MicSparklineBackground {

namespace {

double clampedY(double y, double height) {
    if (std::isnan(y)) {
        return 0;
    }
    return std::clamp(y, 0.0, std::max(0.0, height));
}

// At most this many straight pieces stand for one Bézier segment.
constexpr int maxPiecesPerSegment = 8;
// How far, in pixels, a straight piece may stray from the curve it stands for.
constexpr double flatness = 0.1;
constexpr double lineWidth = 2.0;
constexpr double lineOpacity = 0.85;

// The curve through `points` (as `smoothPath` draws it) as a polyline in pixels, worked out
// from the points without building the path: the line is laid again every engine tick.
std::vector<QPointF> flattened(std::span<const QPointF> points, double height, double ratio) {
    std::vector<QPointF> out;
    const std::size_t n = points.size();
    if (n < 2) {
        return out;
    }
    out.reserve(n * 3);
    out.push_back(points[0] * ratio);
    if (n == 2) {
        out.push_back(points[1] * ratio);
        return out;
    }
    const auto at = [&](std::ptrdiff_t i) {
        return points[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1))];
    };
    for (std::ptrdiff_t i = 1; i < std::ptrdiff_t(n); ++i) {
        const QPointF last = at(i - 1);
        QPointF c1 = last + (at(i) - at(i - 2)) / 6.0;
        QPointF c2 = at(i) - (at(i + 1) - at(i - 1)) / 6.0;
        c1.setY(clampedY(c1.y(), height));
        c2.setY(clampedY(c2.y(), height));
        const QPointF end = at(i);
        // As few pieces as keep every chord within a tenth of a pixel of the curve (at most
        // eight): n pieces stray at most 3/4 · |second difference| / n² from it. A steep but
        // straight segment is one piece; every piece costs the line a pass over its pixels.
        const QPointF bend1 = (last - c1 * 2 + c2) * ratio;
        const QPointF bend2 = (c1 - c2 * 2 + end) * ratio;
        const double bend = std::sqrt(
            std::max(QPointF::dotProduct(bend1, bend1), QPointF::dotProduct(bend2, bend2)));
        const int pieces =
            std::clamp(int(std::ceil(std::sqrt(0.75 * bend / flatness))), 1, maxPiecesPerSegment);
        for (int k = 1; k < pieces; ++k) {
            const double t = double(k) / pieces;
            const double u = 1 - t;
            const QPointF on = last * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) +
                               end * (t * t * t);
            out.push_back(on * ratio);
        }
        out.push_back(end * ratio);
    }
    return out;
}

// A straight colour laid over premultiplied pixels.
struct Paint {
    int red = 0;
    int green = 0;
    int blue = 0;

    explicit Paint(const QColor& color)
        : red(color.red()), green(color.green()), blue(color.blue()) {}

    // Lays the colour at `alpha` (0…1) over `pixel`.
    void over(QRgb& pixel, float alpha) const {
        const int a = int(alpha * 255.0f + 0.5f);
        if (a <= 0) {
            return;
        }
        const int top = std::min(a, 255);
        const int keep = 255 - top;
        const auto channel = [top, keep](int source, int beneath) {
            return std::min(255, (source * top + beneath * keep + 127) / 255);
        };
        pixel = qRgba(channel(red, qRed(pixel)), channel(green, qGreen(pixel)),
                      channel(blue, qBlue(pixel)),
                      std::min(255, top + (qAlpha(pixel) * keep + 127) / 255));
    }
};

#if defined(__SSE2__)
// The opaque colour in `source` (B, G, R, 255 for two pixels) laid over the four premultiplied
// pixels at `at`, each at its own alpha in `alphas` (four 32-bit values, 0…255).
inline void blendFour(QRgb* at, __m128i alphas, __m128i source) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const auto divide = [&](__m128i v) {
        // v / 255, rounded, for v up to 255 × 255.
        const __m128i rounded = _mm_add_epi16(v, half);
        return _mm_srli_epi16(_mm_add_epi16(rounded, _mm_srli_epi16(rounded, 8)), 8);
    };
    const __m128i words = _mm_packs_epi32(alphas, alphas);
    const __m128i pairs = _mm_unpacklo_epi16(words, words);
    const __m128i alphaLow = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i alphaHigh = _mm_unpackhi_epi32(pairs, pairs);
    auto* where = reinterpret_cast<__m128i*>(at);
    const __m128i pixels = _mm_loadu_si128(where);
    const __m128i low = _mm_unpacklo_epi8(pixels, zero);
    const __m128i high = _mm_unpackhi_epi8(pixels, zero);
    const __m128i outLow = divide(_mm_add_epi16(
        _mm_mullo_epi16(source, alphaLow), _mm_mullo_epi16(low, _mm_sub_epi16(full, alphaLow))));
    const __m128i outHigh = divide(_mm_add_epi16(
        _mm_mullo_epi16(source, alphaHigh), _mm_mullo_epi16(high, _mm_sub_epi16(full, alphaHigh))));
    _mm_storeu_si128(where, _mm_packus_epi16(outLow, outHigh));
}

__m128i sourcePair(const QColor& color) {
    return _mm_setr_epi16(std::int16_t(color.blue()), std::int16_t(color.green()),
                          std::int16_t(color.red()), 255, std::int16_t(color.blue()),
                          std::int16_t(color.green()), std::int16_t(color.red()), 255);
}
#endif

// Lays the opaque `color` over pixels [from, to) of `line`, each at its own `alpha` (0…255).
void blendRow(QRgb* line, const std::uint8_t* alpha, int from, int to, const QColor& color) {
    int x = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i source = sourcePair(color);
    for (; x + 4 <= to; x += 4) {
        std::int32_t four = 0;
        std::memcpy(&four, alpha + x, sizeof four);
        if (four == 0) {
            continue;
        }
        const __m128i bytes = _mm_cvtsi32_si128(four);
        const __m128i alphas = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
        blendFour(line + x, alphas, source);
    }
#endif
    const Paint paint(color);
    for (; x < to; ++x) {
        if (alpha[x] != 0) {
            paint.over(line[x], alpha[x] * (1.0f / 255.0f));
        }
    }
}

// Where the curve crosses each pixel column's centre, and the highest and lowest of the
// crossings of the four columns from each column on.
struct CurveColumns {
    std::vector<float> top;
    std::vector<float> highestOfFour;
    std::vector<float> lowestOfFour;
};

// One row of the fill: columns [from, to) of `line`, each covered by how far the row's bottom
// edge `below` lies under the curve's crossing `tops[x]` (none above it, whole a pixel under),
// at `share` (0…255) and, with a clip, its coverage; the clip covers whole over [clipFrom,
// clipTo). Most pixels lie wholly under the curve and inside the clip: those are laid at the
// row's one alpha.
struct FillRow {
    QRgb* line = nullptr;
    const float* tops = nullptr;
    const float* highestOfFour = nullptr;
    const float* lowestOfFour = nullptr;
    const uchar* clip = nullptr;
    int clipFrom = 0;
    int clipTo = 0;
    float below = 0;
    float share = 0;
    // The row's one alpha, laid as source × alpha + pixel × (255 − alpha), divided by 255.
    int rowAlpha = 0;
#if defined(__SSE2__)
    __m128i source;
    __m128i keep;
    __m128i laid;
#endif

    FillRow(QRgb* line_, const CurveColumns& curve, const uchar* clip_, int clipFrom_, int clipTo_,
            float below_, float share_, const QColor& color)
        : line(line_), tops(curve.top.data()), highestOfFour(curve.highestOfFour.data()),
          lowestOfFour(curve.lowestOfFour.data()), clip(clip_), clipFrom(clipFrom_),
          clipTo(clipTo_), below(below_), share(share_),
          rowAlpha(std::clamp(int(share_ + 0.5f), 0, 255)) {
#if defined(__SSE2__)
        source = sourcePair(color);
        keep = _mm_set1_epi16(std::int16_t(255 - rowAlpha));
        laid = _mm_mullo_epi16(source, _mm_set1_epi16(std::int16_t(rowAlpha)));
#endif
    }

    // Whether the clip covers columns [x, x + 4) whole.
    bool clipWhole(int x) const {
        return clip == nullptr || (x >= clipFrom && x + 4 <= clipTo);
    }

#if defined(__SSE2__)
    static __m128i divide(__m128i v) {
        const __m128i rounded = _mm_add_epi16(v, _mm_set1_epi16(128));
        return _mm_srli_epi16(_mm_add_epi16(rounded, _mm_srli_epi16(rounded, 8)), 8);
    }

    // Columns [x, x + 4).
    void four(int x) const {
        // Wholly above the curve, the four take no cover at all.
        if (highestOfFour[x] >= below) {
            return;
        }
        const __m128i zero = _mm_setzero_si128();
        const __m128 crossings = _mm_loadu_ps(tops + x);
        if (clipWhole(x) && lowestOfFour[x] <= below - 1.0f) {
            if (rowAlpha == 0) {
                return;
            }
            auto* where = reinterpret_cast<__m128i*>(line + x);
            const __m128i pixels = _mm_loadu_si128(where);
            const __m128i low = _mm_unpacklo_epi8(pixels, zero);
            const __m128i high = _mm_unpackhi_epi8(pixels, zero);
            const __m128i outLow = divide(_mm_add_epi16(laid, _mm_mullo_epi16(low, keep)));
            const __m128i outHigh = divide(_mm_add_epi16(laid, _mm_mullo_epi16(high, keep)));
            _mm_storeu_si128(where, _mm_packus_epi16(outLow, outHigh));
            return;
        }
        const __m128 strength = _mm_set1_ps(clip != nullptr ? share * (1.0f / 255.0f) : share);
        const __m128 cover =
            _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(below), crossings), _mm_setzero_ps()),
                       _mm_set1_ps(1.0f));
        __m128 alpha = _mm_mul_ps(cover, strength);
        if (clip != nullptr) {
            std::int32_t bytes = 0;
            std::memcpy(&bytes, clip + x, sizeof bytes);
            const __m128i words =
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
            alpha = _mm_mul_ps(alpha, _mm_cvtepi32_ps(words));
        }
        const __m128i alphas = _mm_cvttps_epi32(_mm_add_ps(alpha, _mm_set1_ps(0.5f)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, zero)) == 0xffff) {
            return;
        }
        blendFour(line + x, alphas, source);
    }
#endif

    // Columns [x, to), one at a time.
    void each(int x, int to, const QColor& color) const {
        const Paint paint(color);
        for (; x < to; ++x) {
            const float cover = std::min(std::max(below - tops[x], 0.0f), 1.0f);
            const float clipShare = clip != nullptr ? float(clip[x]) * (1.0f / 255.0f) : 1.0f;
            const auto alpha = std::uint8_t(share * cover * clipShare + 0.5f);
            if (alpha != 0) {
                paint.over(line[x], alpha * (1.0f / 255.0f));
            }
        }
    }

    void all(int from, int to, const QColor& color) const {
        int x = from;
#if defined(__SSE2__)
        for (; x + 4 <= to; x += 4) {
            four(x);
        }
#endif
        each(x, to, color);
    }
};

#if defined(__SSE2__)
// v / 255, rounded, for v up to 255 × 255, in sixteen lanes.
__attribute__((target("avx2"))) inline __m256i divideWide(__m256i v) {
    const __m256i rounded = _mm256_add_epi16(v, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(rounded, _mm256_srli_epi16(rounded, 8)), 8);
}

// Two neighbouring rows of the fill at once, the upper row's four columns in the low half of
// eight lanes and the lower row's in the high half: the same sums, lane by lane, as each row's
// own pass. A column wholly under the curve for the upper row is so for the lower one too, so one
// test of the crossings serves both, and four wholly above the curve for the lower row are so for
// the upper one. Returns the column it stopped at.
__attribute__((target("avx2"))) int fillTwoRows(const FillRow& upper, const FillRow& lower,
                                                int from, int to) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i keep = _mm256_set_m128i(lower.keep, upper.keep);
    const __m256i laid = _mm256_set_m128i(lower.laid, upper.laid);
    const float wholeBelow = upper.below - 1.0f;
    const bool neither = upper.rowAlpha == 0 && lower.rowAlpha == 0;
    int x = from;
    for (; x + 4 <= to; x += 4) {
        if (upper.highestOfFour[x] >= lower.below) {
            continue;
        }
        if (!upper.clipWhole(x) || !lower.clipWhole(x) || upper.lowestOfFour[x] > wholeBelow) {
            upper.four(x);
            lower.four(x);
            continue;
        }
        if (neither) {
            continue;
        }
        auto* above = reinterpret_cast<__m128i*>(upper.line + x);
        auto* beneath = reinterpret_cast<__m128i*>(lower.line + x);
        const __m256i pixels = _mm256_set_m128i(_mm_loadu_si128(beneath), _mm_loadu_si128(above));
        const __m256i low = _mm256_unpacklo_epi8(pixels, zero);
        const __m256i high = _mm256_unpackhi_epi8(pixels, zero);
        const __m256i outLow = divideWide(_mm256_add_epi16(laid, _mm256_mullo_epi16(low, keep)));
        const __m256i outHigh = divideWide(_mm256_add_epi16(laid, _mm256_mullo_epi16(high, keep)));
        const __m256i out = _mm256_packus_epi16(outLow, outHigh);
        _mm_storeu_si128(above, _mm256_castsi256_si128(out));
        _mm_storeu_si128(beneath, _mm256_extracti128_si256(out, 1));
    }
    return x;
}
#endif

#if defined(__SSE2__)
// One line piece's coverage of two neighbouring pixel rows at once, four columns of each in one
// pass of eight lanes, from `x` while a whole four fits before `to` and `width`: the same sums,
// lane by lane, as the pass of four makes for one row. Returns the column it stopped at.
struct PieceRows {
    float ax = 0;
    float dx = 0;
    float dy = 0;
    float inverse = 0;
    float reach = 0;
    // Per unit of the clip's coverage when there is a clip.
    float strength = 0;
};
__attribute__((target("avx2"))) int coverTwoRows(const PieceRows& piece, int x, int to, int width,
                                                 float upperY, std::uint8_t* upper,
                                                 std::uint8_t* lower, const uchar* upperClip,
                                                 const uchar* lowerClip) {
    const __m256 vdx = _mm256_set1_ps(piece.dx);
    const __m256 vdy = _mm256_set1_ps(piece.dy);
    const __m256 vpy = _mm256_setr_m128(_mm_set1_ps(upperY), _mm_set1_ps(upperY + 1.0f));
    const __m256 along = _mm256_mul_ps(vpy, vdy);
    const __m256 vinverse = _mm256_set1_ps(piece.inverse);
    const __m256 none = _mm256_setzero_ps();
    const __m256 whole = _mm256_set1_ps(1.0f);
    const __m256 vreach = _mm256_set1_ps(piece.reach);
    const __m256 vstrength = _mm256_set1_ps(piece.strength);
    const __m256 steps = _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 0.5f, 1.5f, 2.5f, 3.5f);
    for (; x <= to && x + 4 <= width; x += 4) {
        const __m256 px = _mm256_add_ps(_mm256_set1_ps(float(x) - piece.ax), steps);
        const __m256 t = _mm256_min_ps(
            _mm256_max_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(px, vdx), along), vinverse),
                          none),
            whole);
        const __m256 ex = _mm256_sub_ps(_mm256_mul_ps(t, vdx), px);
        const __m256 ey = _mm256_sub_ps(_mm256_mul_ps(t, vdy), vpy);
        const __m256 distance =
            _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_mul_ps(ey, ey)));
        const __m256 cover =
            _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(vreach, distance), none), whole);
        __m256 alpha = _mm256_mul_ps(cover, vstrength);
        if (upperClip != nullptr) {
            std::int32_t first = 0;
            std::int32_t second = 0;
            std::memcpy(&first, upperClip + x, sizeof first);
            std::memcpy(&second, lowerClip + x, sizeof second);
            const __m256i words = _mm256_cvtepu8_epi32(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second)));
            alpha = _mm256_mul_ps(alpha, _mm256_cvtepi32_ps(words));
        }
        const __m256i words = _mm256_cvttps_epi32(_mm256_add_ps(alpha, _mm256_set1_ps(0.5f)));
        const __m128i halves =
            _mm_packs_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        const __m128i packed = _mm_packus_epi16(halves, _mm_setzero_si128());
        std::int32_t shownUpper = 0;
        std::int32_t shownLower = 0;
        std::memcpy(&shownUpper, upper + x, sizeof shownUpper);
        std::memcpy(&shownLower, lower + x, sizeof shownLower);
        const __m128i laid =
            _mm_max_epu8(packed, _mm_unpacklo_epi32(_mm_cvtsi32_si128(shownUpper),
                                                    _mm_cvtsi32_si128(shownLower)));
        const std::int32_t laidUpper = _mm_cvtsi128_si32(laid);
        const std::int32_t laidLower = _mm_cvtsi128_si32(_mm_srli_si128(laid, 4));
        std::memcpy(upper + x, &laidUpper, sizeof laidUpper);
        std::memcpy(lower + x, &laidLower, sizeof laidLower);
    }
    return x;
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

// Per pixel row of `clip`, the longest run of columns it covers whole; kept per image, which its
// owner makes once per size.
const std::vector<std::pair<int, int>>& wholeRuns(const QImage& clip) {
    struct Kept {
        qint64 key = 0;
        std::vector<std::pair<int, int>> rows;
    };
    constexpr std::size_t keptImages = 4;
    static std::vector<Kept> kept;
    for (const Kept& entry : kept) {
        if (entry.key == clip.cacheKey()) {
            return entry.rows;
        }
    }
    if (kept.size() >= keptImages) {
        kept.erase(kept.begin());
    }
    Kept entry{.key = clip.cacheKey(), .rows = {}};
    for (int y = 0; y < clip.height(); ++y) {
        const uchar* coverage = clip.constScanLine(y);
        const auto [from, to] = longestRun(clip.width(), [&](int x) { return coverage[x] == 255; });
        entry.rows.emplace_back(from, to);
    }
    kept.push_back(std::move(entry));
    return kept.back().rows;
}

} // namespace

QPainterPath smoothPath(std::span<const QPointF> points, double height) {
    QPainterPath path;
    const std::size_t n = points.size();
    if (n < 2) {
        return path;
    }
    path.moveTo(points[0]);
    if (n == 2) {
        path.lineTo(points[1]);
        return path;
    }
    const auto at = [&](std::ptrdiff_t i) {
        return points[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1))];
    };
    for (std::ptrdiff_t i = 1; i < std::ptrdiff_t(n); ++i) {
        QPointF first = at(i - 1) + (at(i) - at(i - 2)) / 6.0;
        QPointF second = at(i) - (at(i + 1) - at(i - 1)) / 6.0;
        first.setY(clampedY(first.y(), height));
        second.setY(clampedY(second.y(), height));
        path.cubicTo(first, second, at(i));
    }
    return path;
}

std::vector<QPointF> seriesPoints(std::span<const double> values, QSizeF size) {
    std::vector<QPointF> points;
    const std::size_t n = values.size();
    if (n < 2) {
        return points;
    }
    points.reserve(n);
    const double w = size.width();
    const double h = size.height();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        const double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
        points.emplace_back(double(i) / double(n - 1) * w, h - c * 0.7 * h);
    }
    return points;
}

void drawSeries(std::span<const double> values, const Canvas& canvas, QSizeF size,
                const QColor& color, double fillPeak) {
    QImage* image = canvas.image;
    const std::vector<QPointF> points = seriesPoints(values, size);
    if (image == nullptr || image->isNull() || points.size() < 2) {
        return;
    }
    const double ratio = canvas.pixelRatio;
    const int width = image->width();
    const int height = image->height();
    const double h = size.height();
    const std::vector<QPointF> line = flattened(points, h, ratio);
    uchar* const bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const uchar* const clipBits = canvas.clip != nullptr ? canvas.clip->constBits() : nullptr;
    const qsizetype clipStride = canvas.clip != nullptr ? canvas.clip->bytesPerLine() : 0;
    const auto pixelAt = [&](int x, int y) -> QRgb& {
        return reinterpret_cast<QRgb*>(bits + y * stride)[x];
    };
    const auto clipAt = [&](int x, int y) {
        return clipBits != nullptr ? float(clipBits[y * clipStride + x]) * (1.0f / 255.0f) : 1.0f;
    };
    const float opacity = float(canvas.opacity);

    // The fill: from the curve down to the bottom edge, its opacity falling from fillPeak at the
    // highest point through 0.32 of it at 55 % of the way to nothing at the bottom.
    double peak = h;
    for (const QPointF& point : points) {
        peak = std::min(peak, point.y());
    }
    const double span = h - peak;
    std::vector<float> rowAlpha(std::size_t(height), 0.0f);
    for (int y = 0; y < height; ++y) {
        const double s = span > 0 ? std::clamp(((y + 0.5) / ratio - peak) / span, 0.0, 1.0) : 1.0;
        rowAlpha[std::size_t(y)] =
            opacity * float(s < 0.55 ? fillPeak + (fillPeak * 0.32 - fillPeak) * (s / 0.55)
                                     : fillPeak * 0.32 * (1.0 - (s - 0.55) / 0.45));
    }
    const int firstColumn = std::max(0, int(std::floor(line.front().x())));
    const int lastColumn = std::min(width, int(std::ceil(line.back().x())));
    if (lastColumn <= firstColumn) {
        return;
    }
    // Where the curve crosses each pixel column's centre.
    CurveColumns curve;
    std::vector<float>& curveTop = curve.top;
    curveTop.assign(static_cast<std::size_t>(width), float(height));
    std::size_t piece = 0;
    float highest = float(height);
    for (int x = firstColumn; x < lastColumn; ++x) {
        const double centre = x + 0.5;
        while (piece + 2 < line.size() && line[piece + 1].x() < centre) {
            ++piece;
        }
        const QPointF& a = line[piece];
        const QPointF& b = line[piece + 1];
        const double share =
            b.x() > a.x() ? std::clamp((centre - a.x()) / (b.x() - a.x()), 0.0, 1.0) : 0.0;
        curveTop[std::size_t(x)] = float(a.y() + (b.y() - a.y()) * share);
        highest = std::min(highest, curveTop[std::size_t(x)]);
    }
    curve.highestOfFour.assign(std::size_t(width), float(height));
    curve.lowestOfFour.assign(std::size_t(width), float(height));
    for (int x = firstColumn; x + 4 <= lastColumn; ++x) {
        const float* four = curveTop.data() + x;
        curve.highestOfFour[std::size_t(x)] = std::min({four[0], four[1], four[2], four[3]});
        curve.lowestOfFour[std::size_t(x)] = std::max({four[0], four[1], four[2], four[3]});
    }
    const std::vector<std::pair<int, int>>* runs =
        canvas.clip != nullptr && canvas.clip->size() == image->size() ? &wholeRuns(*canvas.clip)
                                                                       : nullptr;
    const auto fillRow = [&](int y) {
        const auto [clipFrom, clipTo] =
            runs != nullptr ? (*runs)[std::size_t(y)]
                            : std::pair<int, int>(0, clipBits != nullptr ? 0 : width);
        return FillRow(&pixelAt(0, y), curve,
                       clipBits != nullptr ? clipBits + y * clipStride : nullptr, clipFrom, clipTo,
                       float(y) + 1.0f, rowAlpha[std::size_t(y)] * 255.0f, color);
    };
    int y = std::max(0, int(std::floor(highest)));
#if defined(__SSE2__)
    if (hasAvx2()) {
        for (; y + 1 < height; y += 2) {
            const FillRow upper = fillRow(y);
            const FillRow lower = fillRow(y + 1);
            const int x = fillTwoRows(upper, lower, firstColumn, lastColumn);
            upper.each(x, lastColumn, color);
            lower.each(x, lastColumn, color);
        }
    }
#endif
    for (; y < height; ++y) {
        fillRow(y).all(firstColumn, lastColumn, color);
    }

    // The line: each pixel covered by its distance from the nearest segment (round joins and
    // caps come with it), laid once.
    const float half = float(lineWidth * ratio / 2.0);
    const float reach = half + 0.5f;
    double lowestY = line.front().y();
    double highestY = line.front().y();
    for (const QPointF& point : line) {
        lowestY = std::max(lowestY, point.y());
        highestY = std::min(highestY, point.y());
    }
    const int top = std::max(0, int(std::floor(highestY - reach)));
    const int bottom = std::min(height - 1, int(std::ceil(lowestY + reach)));
    if (bottom < top) {
        return;
    }
    // Each piece lays its coverage over the pixels around it, the strongest kept; a row is then
    // blended once, skipping the pixels the line does not reach.
    const std::size_t rows = std::size_t(bottom - top + 1);
    std::vector<std::uint8_t> lineAlpha(rows * std::size_t(width), 0);
    // The columns each row's pieces reached, so the blend passes over those alone.
    std::vector<int> rowFirst(rows, width);
    std::vector<int> rowLast(rows, -1);
    const float strength = float(lineOpacity) * opacity * 255.0f;
    const float reachSquared = reach * reach;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const QPointF& a = line[i];
        const QPointF& b = line[i + 1];
        // The pixels whose centres lie within `reach` of the piece's bounds: a pixel whose
        // centre is farther gets nothing. A piece is mostly under a pixel wide, so its columns
        // fit one pass of four.
        const int x0 = std::max(0, int(std::ceil(std::min(a.x(), b.x()) - reach - 0.5)));
        const int x1 = std::min(width - 1, int(std::floor(std::max(a.x(), b.x()) + reach - 0.5)));
        const int y0 = std::max(top, int(std::ceil(std::min(a.y(), b.y()) - reach - 0.5)));
        const int y1 = std::min(bottom, int(std::floor(std::max(a.y(), b.y()) + reach - 0.5)));
        // The segment from its start: the share along it of a point is its projection times
        // `inverse`, held to the segment's ends.
        const float ax = float(a.x());
        const float ay = float(a.y());
        const float dx = float(b.x()) - ax;
        const float dy = float(b.y()) - ay;
        const float length = dx * dx + dy * dy;
        const float inverse = length > 0 ? 1.0f / length : 0.0f;
        // The columns one row's pass of four left to the scalar sums.
        const auto rowTail = [&](int y, int x) {
            std::uint8_t* alphas = lineAlpha.data() + std::size_t(y - top) * std::size_t(width);
            const float py = float(y) + 0.5f - ay;
            for (; x <= x1; ++x) {
                const float px = float(x) + 0.5f - ax;
                const float t = std::min(std::max((px * dx + py * dy) * inverse, 0.0f), 1.0f);
                const float ex = t * dx - px;
                const float ey = t * dy - py;
                const float squared = ex * ex + ey * ey;
                if (squared >= reachSquared) {
                    continue;
                }
                const float cover = reach - std::sqrt(squared);
                const auto alpha =
                    std::uint8_t(strength * std::min(cover, 1.0f) * clipAt(x, y) + 0.5f);
                alphas[x] = std::max(alphas[x], alpha);
            }
        };
        for (int y = y0; y <= y1; ++y) {
            std::uint8_t* alphas = lineAlpha.data() + std::size_t(y - top) * std::size_t(width);
            const uchar* clip = clipBits != nullptr ? clipBits + y * clipStride : nullptr;
            int& first = rowFirst[std::size_t(y - top)];
            int& last = rowLast[std::size_t(y - top)];
            first = std::min(first, x0);
            last = std::max(last, std::min(width - 1, x1 + 3));
            const float py = float(y) + 0.5f - ay;
            int x = x0;
#if defined(__SSE2__)
            if (y < y1 && hasAvx2()) {
                // This row and the next in one pass.
                const int below = y + 1;
                int& belowFirst = rowFirst[std::size_t(below - top)];
                int& belowLast = rowLast[std::size_t(below - top)];
                belowFirst = std::min(belowFirst, x0);
                belowLast = std::max(belowLast, std::min(width - 1, x1 + 3));
                const PieceRows piece{.ax = ax,
                                      .dx = dx,
                                      .dy = dy,
                                      .inverse = inverse,
                                      .reach = reach,
                                      .strength =
                                          clip != nullptr ? strength * (1.0f / 255.0f) : strength};
                const int end = coverTwoRows(piece, x, x1, width, py, alphas, alphas + width, clip,
                                             clip != nullptr ? clip + clipStride : nullptr);
                rowTail(y, end);
                rowTail(below, end);
                ++y;
                continue;
            }
            const __m128i zero = _mm_setzero_si128();
            const __m128 vdx = _mm_set1_ps(dx);
            const __m128 vdy = _mm_set1_ps(dy);
            const __m128 vpy = _mm_set1_ps(py);
            const __m128 along = _mm_mul_ps(vpy, vdy);
            const __m128 vinverse = _mm_set1_ps(inverse);
            const __m128 none = _mm_setzero_ps();
            const __m128 whole = _mm_set1_ps(1.0f);
            const __m128 vreach = _mm_set1_ps(reach);
            const __m128 vstrength =
                _mm_set1_ps(clip != nullptr ? strength * (1.0f / 255.0f) : strength);
            const __m128 steps = _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f);
            for (; x <= x1 && x + 4 <= width; x += 4) {
                const __m128 px = _mm_add_ps(_mm_set1_ps(float(x) - ax), steps);
                const __m128 t = _mm_min_ps(
                    _mm_max_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(px, vdx), along), vinverse), none),
                    whole);
                const __m128 ex = _mm_sub_ps(_mm_mul_ps(t, vdx), px);
                const __m128 ey = _mm_sub_ps(_mm_mul_ps(t, vdy), vpy);
                const __m128 distance =
                    _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)));
                const __m128 cover =
                    _mm_min_ps(_mm_max_ps(_mm_sub_ps(vreach, distance), none), whole);
                __m128 alpha = _mm_mul_ps(cover, vstrength);
                if (clip != nullptr) {
                    std::int32_t four = 0;
                    std::memcpy(&four, clip + x, sizeof four);
                    const __m128i bytes = _mm_cvtsi32_si128(four);
                    alpha = _mm_mul_ps(alpha, _mm_cvtepi32_ps(_mm_unpacklo_epi16(
                                                  _mm_unpacklo_epi8(bytes, zero), zero)));
                }
                const __m128i words = _mm_cvttps_epi32(_mm_add_ps(alpha, _mm_set1_ps(0.5f)));
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(words, words), zero);
                std::int32_t shown = 0;
                std::memcpy(&shown, alphas + x, sizeof shown);
                const std::int32_t laid =
                    _mm_cvtsi128_si32(_mm_max_epu8(packed, _mm_cvtsi32_si128(shown)));
                std::memcpy(alphas + x, &laid, sizeof laid);
            }
#endif
            rowTail(y, x);
        }
    }
    for (int y = top; y <= bottom; ++y) {
        const std::size_t row = std::size_t(y - top);
        if (rowLast[row] >= rowFirst[row]) {
            blendRow(&pixelAt(0, y), lineAlpha.data() + row * std::size_t(width), rowFirst[row],
                     rowLast[row] + 1, color);
        }
    }
}

void draw(const Canvas& canvas, const MicBandTrace& trace, QSizeF size) {
    Canvas faded = canvas;
    faded.opacity = canvas.opacity * 0.9;
    // The band colours are the same in both appearances.
    drawSeries(trace.high, faded, size, TilePalette::highLine().light, 0.3);
    drawSeries(trace.mid, faded, size, TilePalette::midLine().light, 0.3);
    drawSeries(trace.low, faded, size, TilePalette::lowLine().light, 0.4);
}

void paint(QPainter& painter, const MicBandTrace& trace, QSizeF size) {
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (size * ratio).toSize();
    if (pixels.isEmpty()) {
        return;
    }
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QImage clip(pixels, QImage::Format_Alpha8);
    clip.setDevicePixelRatio(ratio);
    clip.fill(Qt::transparent);
    {
        QPainter outline(&clip);
        outline.setRenderHint(QPainter::Antialiasing);
        outline.fillPath(TileChrome::shape(QRectF(QPointF(0, 0), size)), Qt::black);
    }
    draw({.image = &layer, .clip = &clip, .opacity = 1.0, .pixelRatio = ratio}, trace, size);
    painter.drawImage(QPointF(0, 0), layer);
}

} // namespace harlune::MicSparklineBackground
