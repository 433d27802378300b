/*
 * Draws channel levels as a field of cells in three ways: paint fills rectangles through QPainter,
 * compose writes pixels straight into an image using a chrome picture and an outline mask, and
 * DmxChannelGrid draws rounded, numbered cells. All three colour by DmxCanvas::channelColor and
 * take channels beyond the data as level 0. Costly results are kept between frames, colour tables
 * and plain spans in function statics, numbers and cell pictures in the grid. The statics are
 * shared without locks, so callers have to stay on one thread.
 */
#include "app/DmxCanvas.h"

#include "app/PixelRuns.h"
#include "ui/DynamicColor.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace harlune {

namespace DmxCanvas {

// Maps a byte to 0 to 1, so 51 gives 0.2. An index outside the data reads as 0, which lets callers
// walk the whole grid over short or empty channel data.
double level(std::span<const std::uint8_t> channels, int index) {
    if (index < 0 || std::size_t(index) >= channels.size()) {
        return 0.0;
    }
    return channels[std::size_t(index)] / 255.0;
}

// Mixes each component in a straight line from cold to hot. In the dark look v = 0.5 gives red
// 0.16 + 0.48 * 0.5 = 0.40, green 0.31 and blue 0.535.
QColor channelColor(double v, bool dark) {
    struct Rgb {
        double r, g, b;
    };
    const Rgb cold = dark ? Rgb{0.16, 0.15, 0.19} : Rgb{1.0, 1.0, 1.0};
    const Rgb hot = dark ? Rgb{0.64, 0.47, 0.88} : Rgb{0.52, 0.38, 0.72};
    // NaN counts as 0 and anything above 1 stops at hot. Negative values are not limited here;
    // level never returns one.
    const double t = std::isnan(v) ? 0.0 : std::min(v, 1.0);
    return srgb(cold.r + (hot.r - cold.r) * t, cold.g + (hot.g - cold.g) * t,
                cold.b + (hot.b - cold.b) * t);
}

} // namespace DmxCanvas

// --- DmxPixelBackground

DmxPixelBackground::DmxPixelBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DmxPixelBackground::setChannels(std::vector<std::uint8_t> channels) {
    // The preview is announced every frame, mostly with the levels it already had.
    if (channels == channels_) {
        return;
    }
    channels_ = std::move(channels);
    update();
}

void DmxPixelBackground::paint(QPainter& painter, const QRectF& rect,
                               std::span<const std::uint8_t> channels, int cols, int rows,
                               bool dark) {
    if (cols <= 0 || rows <= 0) {
        return;
    }
    const double cw = rect.width() / cols;
    const double ch = rect.height() / rows;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Channels run row by row: with 32 columns, row 2 and column 3 show index 67.
            const double v = DmxCanvas::level(channels, r * cols + c);
            QColor colour = DmxCanvas::channelColor(v, dark);
            // Opacity rises with the level, from 0.35 at zero through 0.625 at half to 0.90 at
            // full. levelColours repeats this formula, and the two have to change together for
            // paint and compose to look alike.
            colour.setAlphaF(float(0.35 + 0.55 * std::min(v, 1.0)));
            // Half a pixel larger than the cell, so that antialiased edges at fractional positions
            // leave no seams between neighbours.
            painter.fillRect(QRectF(rect.x() + c * cw, rect.y() + r * ch, cw + 0.5, ch + 0.5),
                             colour);
        }
    }
    painter.restore();
}

namespace {

// Premultiplied 8-bit channels times `share` / 255.
QRgb scaled(QRgb pixel, std::uint32_t share) {
    // The added 127 rounds to the nearest value: 200 at a share of 128 is (25600 + 127) / 255 =
    // 100. A share of 255 leaves the channel as it was.
    const auto part = [share](std::uint32_t channel) { return (channel * share + 127) / 255; };
    return qRgba(int(part(std::uint32_t(qRed(pixel)))), int(part(std::uint32_t(qGreen(pixel)))),
                 int(part(std::uint32_t(qBlue(pixel)))), int(part(std::uint32_t(qAlpha(pixel)))));
}

// Premultiplied `source` over premultiplied `destination`.
QRgb over(QRgb source, QRgb destination) {
    // The source already carries its alpha, so it is added whole and only the destination is
    // weakened. A channel of 100 with alpha 128 over 200 keeps 127 parts of 255: 100 + 100 = 200.
    const std::uint32_t keep = 255 - std::uint32_t(qAlpha(source));
    const auto part = [keep](int top, int bottom) {
        // Valid premultiplied colours cannot add up to more than 255; the cap keeps other input
        // from wrapping round to a dark value.
        return int(std::min<std::uint32_t>(255, std::uint32_t(top) +
                                                    (std::uint32_t(bottom) * keep + 127) / 255));
    };
    return qRgba(part(qRed(source), qRed(destination)), part(qGreen(source), qGreen(destination)),
                 part(qBlue(source), qBlue(destination)),
                 part(qAlpha(source), qAlpha(destination)));
}

// Pixels [from, to) of `line` set to `colour`: runs of a cell's width, a few pixels each, many
// times a frame.
void fillPixels(QRgb* line, int from, int to, QRgb colour) {
    int x = from;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(int(colour));
    // Four pixels at a time while four remain, the rest one by one: from 10 to 17 makes one store
    // of four and three single ones. The unaligned store is needed because a run can start at any
    // pixel. An empty run writes nothing.
    for (; x + 4 <= to; x += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), four);
    }
#endif
    for (; x < to; ++x) {
        line[x] = colour;
    }
}

// The colour of each level as a cell lays it, and over the chrome's plain fill.
struct LevelColours {
    bool dark = false;
    // Equals no opacity from 0 up, so a fresh entry fails the comparison and is filled on first
    // use.
    double opacity = -1;
    QRgb plainFill = 0;
    std::array<QRgb, 256> cell{};
    std::array<QRgb, 256> overFill{};
};

// Returns the table for a look, refilled when the opacity or the fill beneath has changed. The
// reference points into static storage: a later call with the same appearance but another opacity
// or fill changes what it refers to.
const LevelColours& levelColours(bool dark, double opacity, QRgb plainFill) {
    // A dashboard shows one look at a time; the other appearance is kept for a switch back.
    static std::array<LevelColours, 2> kept;
    LevelColours& entry = kept[dark ? 1 : 0];
    if (entry.dark != dark || entry.opacity != opacity || entry.plainFill != plainFill) {
        entry.dark = dark;
        entry.opacity = opacity;
        entry.plainFill = plainFill;
        for (int byte = 0; byte < 256; ++byte) {
            const double v = byte / 255.0;
            QColor colour = DmxCanvas::channelColor(v, dark);
            colour.setAlphaF(float((0.35 + 0.55 * std::min(v, 1.0)) * opacity));
            // QColor is not premultiplied, while over and the image's pixels are.
            entry.cell[std::size_t(byte)] = qPremultiply(colour.rgba());
            entry.overFill[std::size_t(byte)] = over(entry.cell[std::size_t(byte)], plainFill);
        }
    }
    return entry;
}

// Per pixel row, the columns [from, to) between the outline's edges where the chrome is its plain
// fill and the outline covers whole; kept per pair of images, which are made once per size.
struct PlainSpans {
    // QImage gives an image a new cacheKey once it is modified, so a pair of keys stands for the
    // contents of both pictures, not just for the two objects.
    qint64 chromeKey = 0;
    qint64 outlineKey = 0;
    std::vector<std::pair<int, int>> rows;
};

// The fill needs no place in the key because compose reads it from the chrome itself. The returned
// reference holds only until the next call, which may erase an entry or move the vector's storage.
const std::vector<std::pair<int, int>>& plainSpans(const QImage& chrome, const QImage& outline,
                                                   QRgb plainFill) {
    constexpr std::size_t keptPairs = 8;
    static std::vector<PlainSpans> kept;
    for (const PlainSpans& entry : kept) {
        if (entry.chromeKey == chrome.cacheKey() && entry.outlineKey == outline.cacheKey()) {
            return entry.rows;
        }
    }
    // With eight pairs held, the one made first makes room.
    if (kept.size() >= keptPairs) {
        kept.erase(kept.begin());
    }
    PlainSpans entry{.chromeKey = chrome.cacheKey(), .outlineKey = outline.cacheKey(), .rows = {}};
    const int width = chrome.width();
    for (int y = 0; y < chrome.height(); ++y) {
        // The chrome is read as 32-bit pixels and the outline as one byte of coverage per pixel;
        // the images have to be in such formats.
        const auto* under = reinterpret_cast<const QRgb*>(chrome.constScanLine(y));
        const uchar* coverage = outline.constScanLine(y);
        // Pixels outside the chosen run may be plain too. They then go through lay, which gives
        // them the same colour, only more slowly.
        const auto [from, to] =
            longestRun(width, [&](int x) { return coverage[x] == 255 && under[x] == plainFill; });
        entry.rows.emplace_back(from, to);
    }
    kept.push_back(std::move(entry));
    return kept.back().rows;
}

} // namespace

// Writes the cells into out, in place. With shown null it lays all of them; otherwise out must
// already hold the picture composed from shown with the same chrome, outline, look and opacity,
// because cells with an unchanged level may be left untouched.
void DmxPixelBackground::compose(QImage& out, const QImage& chrome, const QImage& outline,
                                 std::span<const std::uint8_t> channels, bool dark, double opacity,
                                 const std::vector<std::uint8_t>* shown) {
    constexpr int cols = DmxCanvas::columns;
    constexpr int rows = DmxCanvas::rows;
    constexpr std::size_t cellCount = std::size_t(cols * rows);
    const int width = out.width();
    const int height = out.height();
    // One x and y index all three pictures, so sizes that differ would read outside one of them;
    // nothing is written then.
    if (width <= 0 || height <= 0 || chrome.size() != out.size() || outline.size() != out.size()) {
        return;
    }
    const auto byteAt = [](std::span<const std::uint8_t> levels, std::size_t i) {
        return i < levels.size() ? levels[i] : std::uint8_t(0);
    };
    // Which cells to lay: all of them, or those whose level differs from what is shown.
    std::array<bool, cellCount> wanted{};
    std::size_t changed = 0;
    for (std::size_t i = 0; i < cellCount; ++i) {
        // A missing byte counts as 0 on both sides, so three channels and the same three padded
        // with zeros count as unchanged.
        wanted[i] = shown == nullptr || byteAt(channels, i) != byteAt(*shown, i);
        changed += wanted[i] ? 1 : 0;
    }
    if (changed == 0) {
        return;
    }
    // Most pixels lie wholly inside the outline on the chrome's plain fill: their colour is
    // their cell's over that fill. Both are worked out once per level and look.
    const QRgb plainFill = chrome.pixel(width / 2, height / 2);
    const LevelColours& colours = levelColours(dark, opacity, plainFill);
    std::array<QRgb, cellCount> cells{};
    std::array<QRgb, cellCount> overFill{};
    for (std::size_t i = 0; i < cellCount; ++i) {
        const std::uint8_t byte = byteAt(channels, i);
        cells[i] = colours.cell[byte];
        overFill[i] = colours.overFill[byte];
    }
    // The pixel columns and rows of each cell: the cell nearest each pixel centre.
    std::array<int, cols + 1> columnStart{};
    std::array<int, rows + 1> rowStart{};
    // A pixel belongs to the cell its centre falls in. Ten pixels over four columns would give the
    // starts 0, 2, 5, 7 and 10: widths of 2 and 3, with no gap or overlap. The rows below work
    // alike.
    for (int c = 0; c <= cols; ++c) {
        columnStart[std::size_t(c)] = int(std::ceil(double(c) * width / cols - 0.5));
    }
    for (int r = 0; r <= rows; ++r) {
        rowStart[std::size_t(r)] = int(std::ceil(double(r) * height / rows - 0.5));
    }
    // The outer bounds are set outright, so floating-point rounding cannot leave out the last
    // pixels or run past them.
    columnStart[cols] = width;
    rowStart[rows] = height;
    const uchar* const chromeBits = chrome.constBits();
    const uchar* const outlineBits = outline.constBits();
    // bits makes out's data its own if it is shared with another image, so it is called once,
    // ahead of the loops, and rows are reached through the stride.
    uchar* const outBits = out.bits();
    const qsizetype chromeStride = chrome.bytesPerLine();
    const qsizetype outlineStride = outline.bytesPerLine();
    const qsizetype outStride = out.bytesPerLine();
    // Colours one pixel. Full coverage on plain fill takes the ready-made colour, no coverage
    // restores the chrome, and the rest is blended: a share of 128 lays about half the cell's
    // strength over the chrome. It reads from the chrome and not from out, so laying a pixel again
    // gives the same result instead of building up.
    const auto lay = [&](QRgb* line, const QRgb* under, const uchar* coverage, int x,
                         std::size_t cell) {
        const std::uint32_t share = coverage[x];
        const QRgb beneath = under[x];
        if (share == 255 && beneath == plainFill) {
            line[x] = overFill[cell];
        } else if (share == 0) {
            line[x] = beneath;
        } else {
            line[x] = over(share == 255 ? cells[cell] : scaled(cells[cell], share), beneath);
        }
    };
    const std::vector<std::pair<int, int>>& spans = plainSpans(chrome, outline, plainFill);
    // With 512 cells this way is taken from 129 changes on, and whenever shown is null. Unchanged
    // cells are written again here, with the colours they already had.
    if (changed > cellCount / 4) {
        // Most cells changed: row by row through the whole picture.
        std::vector<int> columnOf(static_cast<std::size_t>(width));
        // Notes the cell column of each pixel column, so the loops below need no division per
        // pixel.
        for (int c = 0; c < cols; ++c) {
            for (int x = columnStart[std::size_t(c)]; x < columnStart[std::size_t(c) + 1]; ++x) {
                columnOf[std::size_t(x)] = c;
            }
        }
        for (int r = 0; r < rows; ++r) {
            const std::size_t first = std::size_t(r * cols);
            for (int y = rowStart[std::size_t(r)]; y < rowStart[std::size_t(r) + 1]; ++y) {
                const auto* under = reinterpret_cast<const QRgb*>(chromeBits + y * chromeStride);
                const uchar* coverage = outlineBits + y * outlineStride;
                auto* line = reinterpret_cast<QRgb*>(outBits + y * outStride);
                const auto [plainFrom, plainTo] = spans[std::size_t(y)];
                for (int x = 0; x < plainFrom; ++x) {
                    lay(line, under, coverage, x, first + std::size_t(columnOf[std::size_t(x)]));
                }
                // The plain run: each cell's share is one colour.
                for (int c = plainFrom < plainTo ? columnOf[std::size_t(plainFrom)] : cols;
                     c < cols; ++c) {
                    // The first and last cells are cut to the run: for a run from 5 to 20 and
                    // cells 8 wide the fills are 5 to 8, 8 to 16 and 16 to 20.
                    const int from = std::max(plainFrom, columnStart[std::size_t(c)]);
                    const int to = std::min(plainTo, columnStart[std::size_t(c) + 1]);
                    if (to <= from) {
                        break;
                    }
                    fillPixels(line, from, to, overFill[first + std::size_t(c)]);
                }
                // Starts at the end of the run. When the run is empty, this loop and the first one
                // together still cover the whole row.
                for (int x = std::max(plainFrom, plainTo); x < width; ++x) {
                    lay(line, under, coverage, x, first + std::size_t(columnOf[std::size_t(x)]));
                }
            }
        }
        return;
    }
    // A few cells changed: each on its own.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const std::size_t cell = std::size_t(r * cols + c);
            if (!wanted[cell]) {
                continue;
            }
            const int left = columnStart[std::size_t(c)];
            const int right = columnStart[std::size_t(c) + 1];
            for (int y = rowStart[std::size_t(r)]; y < rowStart[std::size_t(r) + 1]; ++y) {
                const auto* under = reinterpret_cast<const QRgb*>(chromeBits + y * chromeStride);
                const uchar* coverage = outlineBits + y * outlineStride;
                auto* line = reinterpret_cast<QRgb*>(outBits + y * outStride);
                const auto [plainFrom, plainTo] = spans[std::size_t(y)];
                // Cutting the run to the cell splits its pixels into those before, in and after
                // it. A run from 5 to 20 in a cell from 16 to 24 gives 16 and 20. A run that
                // misses the cell leaves the middle part empty, and lay does all its pixels.
                const int from = std::clamp(plainFrom, left, right);
                const int to = std::clamp(plainTo, from, right);
                for (int x = left; x < from; ++x) {
                    lay(line, under, coverage, x, cell);
                }
                fillPixels(line, from, to, overFill[cell]);
                for (int x = to; x < right; ++x) {
                    lay(line, under, coverage, x, cell);
                }
            }
        }
    }
}

void DmxPixelBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), channels_, DmxCanvas::columns, DmxCanvas::rows,
          isDarkAppearance(*this));
}

void DmxPixelBackground::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

// --- DmxChannelGrid

QRectF DmxChannelGrid::Geometry::cell(int row, int column) const {
    // Gaps lie only between cells, so the first row and column start at 0. With cells 20 wide, a
    // gap of 2 would put column 3 at 66.
    return {column * (cellWidth + gap), row * (cellHeight + gap), cellWidth, cellHeight};
}

DmxChannelGrid::Geometry DmxChannelGrid::layoutFor(QSizeF size, int cols, int rows) {
    Geometry g;
    if (cols <= 0 || rows <= 0) {
        return g;
    }
    // n cells have n - 1 gaps: a width of 100 with four columns and a gap of 2 leaves 94 / 4 =
    // 23.5 each. A widget too small for its gaps gets a negative size here, which paintEvent
    // checks for.
    g.cellWidth = (size.width() - (cols - 1) * gap) / cols;
    g.cellHeight = (size.height() - (rows - 1) * gap) / rows;
    // About a third of the shorter side, held between 7 and 11: a side of 24 gives 8.16, and one
    // of 40 gives 11 instead of 13.6.
    g.labelSize = std::min(std::max(std::min(g.cellWidth, g.cellHeight) * 0.34, 7.0), 11.0);
    g.cornerRadius = std::min(g.cellWidth * 0.18, 4.0);
    return g;
}

DmxChannelGrid::DmxChannelGrid(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Levels are shown by colour only and the numbers are positions: nothing to read out.
    setAccessibleName(QString());
    setAccessibleDescription(QString());
}

void DmxChannelGrid::setChannels(std::vector<std::uint8_t> channels) {
    // The preview is announced every frame, mostly with the levels it already had.
    if (channels == channels_) {
        return;
    }
    channels_ = std::move(channels);
    update();
}

void DmxChannelGrid::setClipRadius(double radius) {
    // Zero or less turns the clipping of the corner cells off.
    clipRadius_ = radius;
    update();
}

// Draws the numbers from 1 up side by side into one wide strip per text colour, with number n in
// slot n - 1. Painting then copies slots instead of laying out hundreds of texts each time. Only
// the strips for the latest size, appearance and pixel ratio are kept, so the reference holds
// until the next rebuild.
const DmxChannelGrid::GlyphCache& DmxChannelGrid::glyphs(int pixelSize, bool dark,
                                                         double pixelRatio) {
    if (cache_.pixelSize == pixelSize && cache_.dark == dark && cache_.pixelRatio == pixelRatio) {
        return cache_;
    }
    constexpr int count = DmxCanvas::columns * DmxCanvas::rows;
    QFont font = TextStyles::systemFont(pixelSize, FontWeight::medium, FontDesign::monospaced);
    const QFontMetricsF metrics(font);
    GlyphCache made;
    made.pixelSize = pixelSize;
    made.dark = dark;
    made.pixelRatio = pixelRatio;
    // The font is monospaced, so the highest number is as wide as any and fits all slots; the 2
    // extra keep neighbours apart.
    made.slotWidth = std::ceil(metrics.horizontalAdvance(QString::number(count))) + 2.0;
    made.slotHeight = std::ceil(metrics.height());
    made.advance.reserve(count);
    // In device pixels, while the painter below works in logical ones: 512 slots of 20 at a ratio
    // of 2 need 20480 pixels.
    const QSize pixels(int(std::ceil(made.slotWidth * count * pixelRatio)),
                       int(std::ceil(made.slotHeight * pixelRatio)));
    const auto strip = [&](const QColor& colour) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(colour);
        for (int n = 1; n <= count; ++n) {
            const QRectF slot((n - 1) * made.slotWidth, 0, made.slotWidth, made.slotHeight);
            painter.drawText(slot, Qt::AlignCenter | Qt::TextSingleLine, QString::number(n));
        }
        return image;
    };
    made.white = strip(withOpacity(QColor(Qt::white), 0.92));
    made.dim = strip(withOpacity(PlatformColors::label().resolve(dark), 0.42));
    cache_ = std::move(made);
    ++glyphCacheBuilds_;
    return cache_;
}

// Keeps one picture per level for the current cell size, appearance and ratio, each drawn when its
// level first appears. The corner radius is not compared because layoutFor derives it from the
// cell's width.
const QImage& DmxChannelGrid::cellImage(int byte, const Geometry& g, bool dark, double ratio) {
    if (cells_.width != g.cellWidth || cells_.height != g.cellHeight || cells_.dark != dark ||
        cells_.ratio != ratio) {
        // A change in any of the four drops all the pictures, so a resize starts afresh with 256
        // empty slots.
        cells_ = CellCache{g.cellWidth, g.cellHeight, dark, ratio, {}};
        cells_.images.resize(256);
    }
    QImage& image = cells_.images[std::size_t(std::clamp(byte, 0, 255))];
    if (image.isNull()) {
        const QSize pixels(int(std::ceil(g.cellWidth * ratio)),
                           int(std::ceil(g.cellHeight * ratio)));
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DmxCanvas::channelColor(byte / 255.0, dark));
        painter.drawRoundedRect(QRectF(0, 0, g.cellWidth, g.cellHeight), g.cornerRadius,
                                g.cornerRadius);
    }
    return image;
}

void DmxChannelGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = isDarkAppearance(*this);
    const Geometry g = layoutFor(QSizeF(size()));
    // Nothing can be drawn in cells without area, and leaving here also keeps the caches from
    // being built for them.
    if (g.cellWidth <= 0 || g.cellHeight <= 0) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The outline's curve reaches only the four corner cells; clipping them alone keeps the
    // other 508 fills on the fast path.
    QPainterPath outline;
    if (clipRadius_ > 0) {
        outline.addRoundedRect(QRectF(rect()), clipRadius_, clipRadius_);
    }
    const auto isCorner = [](int r, int c) {
        return (r == 0 || r == DmxCanvas::rows - 1) && (c == 0 || c == DmxCanvas::columns - 1);
    };
    // Rounded to whole pixels, 8.16 to 8, so small steps of a resize can reuse the same strips.
    const GlyphCache& cache = glyphs(int(std::lround(g.labelSize)), dark, devicePixelRatioF());
    const double ratio = cache.pixelRatio;
    for (int r = 0; r < DmxCanvas::rows; ++r) {
        for (int c = 0; c < DmxCanvas::columns; ++c) {
            const int index = r * DmxCanvas::columns + c;
            const double v = DmxCanvas::level(channels_, index);
            const QRectF cell = g.cell(r, c);
            if (clipRadius_ > 0 && isCorner(r, c)) {
                // Corner cells are drawn directly at their exact place. The save and restore
                // confine the clip to this one cell; left in place it would slow down and cut the
                // numbers and cells that follow.
                painter.save();
                painter.setBrush(DmxCanvas::channelColor(v, dark));
                painter.setClipPath(outline);
                painter.drawRoundedRect(cell, g.cornerRadius, g.cornerRadius);
                painter.restore();
            } else {
                // The cell of this level, drawn once, copied to the cell's nearest whole pixel.
                const int byte = index < int(channels_.size()) ? channels_[std::size_t(index)] : 0;
                painter.drawImage(QPointF(std::round(cell.x()), std::round(cell.y())),
                                  cellImage(byte, g, dark, ratio));
            }
            // The number's slot, centred on the cell and on whole pixels so glyphs stay crisp.
            const QPointF topLeft(std::round(cell.center().x() - cache.slotWidth / 2.0),
                                  std::round(cell.center().y() - cache.slotHeight / 2.0));
            // The source is measured in the strip's device pixels and the target in logical ones,
            // hence the ratio: index 4, the number 5, starts at 4 * 20 * 2 = 160 for slots of 20
            // at a ratio of 2.
            const QRectF source(index * cache.slotWidth * ratio, 0, cache.slotWidth * ratio,
                                cache.slotHeight * ratio);
            painter.drawImage(QRectF(topLeft, QSizeF(cache.slotWidth, cache.slotHeight)),
                              whiteLabel(v) ? cache.white : cache.dim, source);
        }
    }
}

void DmxChannelGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // Both caches compare the appearance when they are next asked, so a repaint is enough and
        // nothing has to be cleared here.
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
