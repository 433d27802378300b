#pragma once
// The two pictures of one universe's 512 DMX channels, 32 cells by 16, channel 1 at the top
// left, row by row: the faint pixel background of the universe tile and the numbered channel
// grid of the universe detail screen. Both colour a cell by one level-to-colour mapping, read
// the appearance at paint time and repaint at up to the engine's 60 Hz.
//
// The grid draws 512 channel numbers each frame; their glyphs never change, so they are drawn
// once per label size, appearance and pixel ratio into a cache and copied from there. Main
// thread only.

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;

namespace harlune {

namespace DmxCanvas {

inline constexpr int columns = 32;
inline constexpr int rows = 16;

// The level of cell `index`: its byte / 255, or 0 past the end of `channels`.
double level(std::span<const std::uint8_t> channels, int index);
// The opaque colour of level `v` (clamped to 1 at the top) in the light or dark appearance.
QColor channelColor(double v, bool dark);

} // namespace DmxCanvas

// Fills a `cols` × `rows` picture of `channels` into `rect`: each cell is its channel's colour
// at opacity 0.35 + 0.55 × level, half a point larger than its cell so neighbours overlap. The
// painter's opacity applies on top.
class DmxPixelBackground final : public QWidget {
    Q_OBJECT

public:
    explicit DmxPixelBackground(QWidget* parent = nullptr);

    void setChannels(std::vector<std::uint8_t> channels);
    const std::vector<std::uint8_t>& channels() const { return channels_; }

    static void paint(QPainter& painter, const QRectF& rect, std::span<const std::uint8_t> channels,
                      int cols, int rows, bool dark);
    // The tile's picture: `chrome` with the cells laid over it, each covering its share of
    // `out` (nearest cell at each pixel centre, so neighbours meet without a seam) at opacity
    // (0.35 + 0.55 × level) × `opacity`, seen through `outline` (an Alpha8 coverage of the
    // same size). All three images are of one pixel size; `out` and `chrome` premultiplied ARGB.
    // With `shown` (the levels `out` holds now), only the cells whose level changed are laid
    // again.
    static void compose(QImage& out, const QImage& chrome, const QImage& outline,
                        std::span<const std::uint8_t> channels, bool dark, double opacity,
                        const std::vector<std::uint8_t>* shown = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<std::uint8_t> channels_;
};

// Numbered cells, 1.5 apart, with rounded corners; a number is white over levels above 0.45 and
// the dimmed text colour below. Hidden from assistive technologies: levels are colour only.
class DmxChannelGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr double gap = 1.5;

    struct Geometry {
        double cellWidth = 0;
        double cellHeight = 0;
        double labelSize = 7;
        double cornerRadius = 0;

        // Cell (row, column)'s rectangle.
        QRectF cell(int row, int column) const;
    };
    static Geometry layoutFor(QSizeF size, int cols = DmxCanvas::columns,
                              int rows = DmxCanvas::rows);
    // Whether the number over level `v` is drawn white.
    static bool whiteLabel(double v) { return v > 0.45; }

    explicit DmxChannelGrid(QWidget* parent = nullptr);

    void setChannels(std::vector<std::uint8_t> channels);
    const std::vector<std::uint8_t>& channels() const { return channels_; }
    // Clips the whole grid to a rounded rectangle of this corner radius (0: no clip).
    void setClipRadius(double radius);

    // How often the number glyphs were drawn afresh (once per size, appearance and pixel ratio).
    int glyphCacheBuilds() const { return glyphCacheBuilds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct GlyphCache {
        int pixelSize = 0;
        bool dark = false;
        double pixelRatio = 0;
        // Number n's glyphs at column n − 1 of each strip, one strip per label colour.
        QImage white;
        QImage dim;
        double slotWidth = 0;        // logical width of one number's slot
        double slotHeight = 0;       // logical height of the strips
        std::vector<double> advance; // logical width of each number's text
    };
    const GlyphCache& glyphs(int pixelSize, bool dark, double pixelRatio);
    // A cell of level `byte` at the current geometry and appearance, drawn on first use.
    struct CellCache {
        double width = 0;
        double height = 0;
        bool dark = false;
        double ratio = 0;
        std::vector<QImage> images; // by level
    };
    const QImage& cellImage(int byte, const Geometry& g, bool dark, double ratio);

    std::vector<std::uint8_t> channels_;
    double clipRadius_ = 0;
    GlyphCache cache_;
    CellCache cells_;
    int glyphCacheBuilds_ = 0;
};

} // namespace harlune
