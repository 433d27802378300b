// The universe tile and detail screen over the real model: the level-to-colour mapping, both
// canvases' cells and numbers as painted, the grid's geometry, and the route picker's write
// (in place, stored, sent at once; nothing without a route). Set HARLUNE_UI_SHOTS to look at
// them in both appearances.

#include "ShellTestSupport.h"
#include "app/DashboardTileLinks.h"
#include "app/DmxCanvas.h"
#include "app/LinkedBridgeDashboard.h"
#include "app/UniverseDetailView.h"
#include "app/UniverseTile.h"
#include "support/PaintRecorder.h"
#include "support/PixelProbe.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <cmath>

namespace harlune {
namespace {

using test::TestModelHarness;
using Bytes = std::vector<std::uint8_t>;

// The pixel tests below share one method: they render a widget over this opaque grey, work out the
// expected colour over the same grey, and compare single pixels. The tile is translucent, so what
// lies behind it is part of each colour it shows, and the two sides must agree on it.
const QColor kBackdrop(90, 90, 90);

// The tile chrome's colour over `backdrop`, away from its hairline.
QColor chromeOver(const QColor& backdrop, bool dark) {
    // Built from the back forwards: the material over the backdrop, then the surface at its fill
    // opacity over that. Blending is not symmetric, so swapping the layers would give another
    // colour.
    return test::over(test::opacity(TilePalette::surface().resolve(dark), TileChrome::fillOpacity),
                      test::over(PlatformColors::ultraThinMaterial().resolve(dark), backdrop));
}

// The largest difference in one of red, green and blue, without alpha. For example (90, 90, 90)
// and (100, 85, 90) are 10 apart, not 15.
int distance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// Each component is a straight blend between a cold colour at 0 and a hot one at 1, with its own
// pair per appearance. Light red at 0.5 is (1.0 + 0.52) / 2 = 0.76.
TEST(DmxCanvasColours, LevelsMapBetweenTheColdAndHotColours) {
    struct Case {
        const char* name;
        double v;
        bool dark;
        double r, g, b;
    };
    const Case cases[] = {
        {"dark, level 0", 0.0, true, 0.16, 0.15, 0.19},
        {"dark, level 255", 1.0, true, 0.64, 0.47, 0.88},
        {"light, level 0", 0.0, false, 1.0, 1.0, 1.0},
        {"light, level 255", 1.0, false, 0.52, 0.38, 0.72},
        {"light, half way", 0.5, false, 0.76, 0.69, 0.86},
        {"above 1 is clamped", 3.0, true, 0.64, 0.47, 0.88},
        {"not a number is 0", std::nan(""), false, 1.0, 1.0, 1.0},
    };
    // NaN compares false with both bounds, so an ordinary clamp would let it through; its case
    // expects the cold colour just like level 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor colour = DmxCanvas::channelColor(c.v, c.dark);
        // The slack covers rounding to 8 bits, where half a step is about 0.002.
        EXPECT_NEAR(colour.redF(), c.r, 0.003);
        EXPECT_NEAR(colour.greenF(), c.g, 0.003);
        EXPECT_NEAR(colour.blueF(), c.b, 0.003);
        // The colour itself is opaque; the tile tests below apply the tile's translucency
        // separately.
        EXPECT_EQ(colour.alpha(), 255);
    }
    const Bytes three{255, 0, 128};
    // A level is the byte divided by 255, so 255 gives exactly 1.0 and 128 gives about 0.502,
    // slightly above one half.
    EXPECT_DOUBLE_EQ(DmxCanvas::level(three, 0), 1.0);
    EXPECT_DOUBLE_EQ(DmxCanvas::level(three, 2), 128 / 255.0);
    EXPECT_DOUBLE_EQ(DmxCanvas::level(three, 3), 0.0) << "past the end of a short frame";
    EXPECT_DOUBLE_EQ(DmxCanvas::level({}, 0), 0.0);
}

// Between 32 columns lie 31 gaps and between 16 rows 15, each 1.5 wide: 46.5 and 22.5 in all. At
// 640 by 320 a cell is therefore 593.5 / 32 = 18.546875 wide and 297.5 / 16 = 18.59375 high.
TEST(DmxCanvasGeometry, CellsLabelsAndCorners) {
    struct Case {
        QSizeF size;
        double cw, ch, label, radius;
    };
    // The label is 0.34 of the cell width, held between 7 and 11: 6.3 becomes 7, 13.1 becomes 11,
    // and about 9.07 stays. The radius is 0.18 of the width, at most 4, so 38.55 wide gives 4 and
    // not 6.9. The last size is smaller than its gaps, and its expected cell sizes and radius are
    // negative.
    const Case cases[] = {
        {{640, 320}, 18.546875, 18.59375, 7.0, 18.546875 * 0.18},
        {{1280, 640}, 38.546875, 38.59375, 11.0, 4.0},
        {{900, 500}, (900 - 46.5) / 32, (500 - 22.5) / 16, (900 - 46.5) / 32 * 0.34, 4.0},
        {{30, 10}, (30 - 46.5) / 32, (10 - 22.5) / 16, 7.0, (30 - 46.5) / 32 * 0.18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        const DmxChannelGrid::Geometry g = DmxChannelGrid::layoutFor(c.size);
        EXPECT_DOUBLE_EQ(g.cellWidth, c.cw);
        EXPECT_DOUBLE_EQ(g.cellHeight, c.ch);
        EXPECT_DOUBLE_EQ(g.labelSize, c.label);
        EXPECT_DOUBLE_EQ(g.cornerRadius, c.radius);
    }
    const DmxChannelGrid::Geometry g = DmxChannelGrid::layoutFor({640, 320});
    EXPECT_EQ(g.cell(1, 0).topLeft(), QPointF(0, 18.59375 + 1.5)) << "channel 33 starts row 2";
    // 31 steps of 20.046875 plus one cell of 18.546875 come to 640, so the last cell ends at the
    // edge with no gap after it. The sum is not exact in floating point, hence the tolerance.
    EXPECT_NEAR(g.cell(15, 31).right(), 640, 1e-9) << "channel 512 at the bottom right";
    EXPECT_NEAR(g.cell(15, 31).bottom(), 320, 1e-9);

    // The label turns white between 114 / 255 = 0.447 and 115 / 255 = 0.451, so the two bytes pin
    // the threshold to a single step.
    for (const auto& [byte, white] : {std::pair{128, true}, {114, false}, {115, true}}) {
        EXPECT_EQ(DmxChannelGrid::whiteLabel(byte / 255.0), white) << byte;
    }
}

// Each test gets a model of its own through the harness. The tests that build tiles or grids from
// bytes leave it alone; the detail screen and the dashboard tile are fed through it.
class UniverseViews : public ::testing::Test {
protected:
    void SetUp() override { test::registerBrandFontForShots(); }
    AppModel& model() { return harness_.model(); }
    TestModelHarness harness_;
};

TEST_F(UniverseViews, TileCellsFollowTheLevelsInBothAppearances) {
    // Channel 1 full, channel 2 dark, channel 33 (the second row's first cell) full.
    Bytes channels(512, 0);
    channels[0] = 255;
    // Index 32 is row 32 / 32 = 1, column 32 % 32 = 0. A canvas that filled columns first would
    // put it elsewhere.
    channels[32] = 255;
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        UniverseTile tile(2, QStringLiteral("→ Art-Net 0"), channels);
        const QSize size(320, 156);
        const QImage image = test::render(tile, size, appearance.dark, kBackdrop);
        test::keepShot(image, QStringLiteral("universe-tile-") + appearance.name);
        // The tile's cells have no gaps, unlike the grid's: 320 / 32 = 10 wide and 156 / 16 = 9.75
        // high.
        const double cw = 320.0 / 32, ch = 156.0 / 16;
        const QColor chrome = chromeOver(kBackdrop, appearance.dark);
        // A cell's alpha grows with its level, from 0.35 at 0 to 0.9 at full, and is then scaled
        // by the tile's background opacity. The result goes over the chrome, as the cells are
        // painted on top of it.
        const auto cellAt = [&](double v) {
            return test::over(test::opacity(DmxCanvas::channelColor(v, appearance.dark),
                                            (0.35 + 0.55 * v) * UniverseTile::backgroundOpacity),
                              chrome);
        };
        // Centres of cells away from the texts and the rounded corners.
        EXPECT_TRUE(test::pixelNear(image, int(cw * 20.5), int(ch * 8.5), cellAt(0.0)));
        // Column 0, row 1: x is 5, and y is 14.6 cut to 14, below the tile's rounded top corner
        // cell.
        EXPECT_TRUE(test::pixelNear(image, int(cw * 0.5), int(ch * 1.5), cellAt(1.0)))
            << "channel 33 is the second row's first cell";
        EXPECT_EQ(tile.titleLabel()->text(), "Universe 2");
        EXPECT_EQ(tile.destinationText()->text(), "→ Art-Net 0");
        EXPECT_EQ(tile.height(), 156);
    }
}

// Lit cells stay inside the tile's hairline edge: along the top edge and round each corner, the
// pixels of the hairline and beyond look the same whether the cell there is lit or dark, while
// just inside it the lit cell shows.
TEST_F(UniverseViews, LitCellsStayInsideTheTilesEdge) {
    // A width of 224 makes each column exactly 7 pixels, so the columns start on whole pixels.
    const QSize size(224, 156);
    const double radius = TileChrome::cornerRadius;
    const int cellWidth = size.width() / 32;
    // 9.75 is cut to 9, which keeps the scan below inside the corner cell and off its neighbour.
    const int cellHeight = int(size.height() / 16.0);
    struct Edge {
        const char* name;
        std::size_t channel; // the cell at the edge
        int x;               // the corner's column and row of pixels
        int y;
    };
    const Edge edges[] = {{"top left", 0, 0, 0},
                          {"top right", 31, size.width() - 1, 0},
                          {"bottom left", 480, 0, size.height() - 1},
                          {"bottom right", 511, size.width() - 1, size.height() - 1}};
    for (const test::Appearance& appearance : test::appearances) {
        const auto shot = [&](const Bytes& channels) {
            UniverseTile tile(1, QStringLiteral("→ Enttec"), channels);
            return test::render(tile, size, appearance.dark, kBackdrop);
        };
        // The same tile with no level set is the reference, so the test needs no colour of its own
        // for the hairline, the chrome or the backdrop.
        const QImage plain = shot(Bytes(512, 0));
        {
            SCOPED_TRACE(std::string(appearance.name) + " top edge");
            Bytes lit(512, 0);
            // Channel 17 is in the top row at column 16, well away from both corners, so x = 16 *
            // 7 + 3 = 115 crosses a straight piece of the edge.
            lit[16] = 255;
            const QImage shown = shot(lit);
            const int x = 16 * cellWidth + cellWidth / 2;
            EXPECT_TRUE(test::pixelNear(shown, x, 0, plain.pixelColor(x, 0))) << "the hairline";
            EXPECT_GT(distance(shown.pixelColor(x, 2), plain.pixelColor(x, 2)), 20) << "inside";
        }
        for (const Edge& edge : edges) {
            SCOPED_TRACE(std::string(appearance.name) + " " + edge.name);
            Bytes lit(512, 0);
            lit[edge.channel] = 255;
            const QImage shown = shot(lit);
            // Pixel (i, j) counted from the corner inwards, within the corner's cell; the arc's
            // centre is `radius` in, the hairline's inner edge 1 in from the outline.
            int outside = 0;
            for (int j = 0; j < cellHeight; ++j) {
                for (int i = 0; i < cellWidth; ++i) {
                    // Mirrors the offsets for the right and bottom corners, so one distance
                    // formula serves all four.
                    const int x = edge.x == 0 ? i : edge.x - i;
                    const int y = edge.y == 0 ? j : edge.y - j;
                    // Distance from the centre of the pixel to the centre of the corner's arc.
                    // Pixel (0, 0) is the farthest, at about 1.41 times (radius - 0.5).
                    const double reach = std::hypot(radius - (i + 0.5), radius - (j + 0.5));
                    // The pixels judged here have their centres at least 0.75 beyond the
                    // hairline's inner edge. Between this limit and radius - 3 antialiasing mixes
                    // cell and hairline, so those pixels are left out.
                    if (reach > radius - 1 + 0.75) {
                        ++outside;
                        EXPECT_TRUE(test::pixelNear(shown, x, y, plain.pixelColor(x, y)))
                            << "at " << x << ", " << y;
                    } else if (reach < radius - 3) {
                        EXPECT_GT(distance(shown.pixelColor(x, y), plain.pixelColor(x, y)), 20)
                            << "the lit cell shows at " << x << ", " << y;
                    }
                }
            }
            // Guards the loop itself: if a changed radius left hardly any pixels outside, the
            // checks above would pass without testing anything.
            EXPECT_GT(outside, 10);
        }
    }
}

// A tile that follows a few changed levels shows what a tile given those levels at once shows,
// at the centre and the corners of every cell.
TEST_F(UniverseViews, ATileFollowingChangesShowsTheSameCellsAsAFreshOne) {
    const QSize size(224, 156);
    Bytes first(512, 0);
    Bytes second(512, 0);
    // Lights 14 channels spread over the rows, from index 0 to 481. Of these just index 0 changes
    // later, so the other 13 show whether unchanged cells survive an update.
    for (std::size_t i = 0; i < 512; i += 37) {
        first[i] = 200;
    }
    second = first;
    second[0] = 0;     // a corner cell goes dark
    second[40] = 255;  // one lights up
    second[511] = 128; // and the last cell
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        UniverseTile following(1, QStringLiteral("→ Enttec"), first);
        (void)test::render(following, size, appearance.dark, kBackdrop);
        // The render before this matters: the tile has then already painted the old levels, and
        // has to get rid of them and not merely paint the new ones for the first time.
        following.setChannels(second);
        const QImage followed = test::render(following, size, appearance.dark, kBackdrop);
        UniverseTile fresh(1, QStringLiteral("→ Enttec"), second);
        const QImage expected = test::render(fresh, size, appearance.dark, kBackdrop);
        const double cw = size.width() / 32.0;
        const double ch = size.height() / 16.0;
        for (int row = 0; row < 16; ++row) {
            for (int column = 0; column < 32; ++column) {
                // In a cell 7 pixels wide the three points fall on pixel columns 3, 0 and 6, so a
                // leftover or missing strip at the side of a cell is seen too.
                for (const QPointF at : {QPointF(0.5, 0.5), QPointF(0.1, 0.1), QPointF(0.9, 0.9)}) {
                    const int x = int((column + at.x()) * cw);
                    const int y = int((row + at.y()) * ch);
                    // Tolerance 0: both images come from the same painting code, so even a faint
                    // second coat over an old cell counts as a difference.
                    EXPECT_TRUE(test::pixelNear(followed, x, y, expected.pixelColor(x, y), 0))
                        << "cell " << row * 32 + column << " at " << x << ", " << y;
                }
            }
        }
    }
}

// A new frame repaints the cells whose levels changed and nothing else: an equal frame nothing
// at all, one changed cell in the bottom row not the titles at the top.
TEST_F(UniverseViews, ATileRepaintsOnlyTheCellsWhoseLevelsChanged) {
    QWidget window;
    window.resize(224, 156);
    UniverseTile tile(1, QStringLiteral("→ Enttec"), Bytes(512, 0), &window);
    tile.setGeometry(0, 0, 224, 156);
    window.show();
    // The first paint comes with exposure; waiting for it, and clearing the recorder afterwards,
    // keeps it out of the counts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::PaintRecorder recorder;
    recorder.watch(tile);
    recorder.watch(*tile.titleLabel());
    recorder.watch(*tile.destinationText());
    QCoreApplication::processEvents();
    recorder.clear();

    tile.setChannels(Bytes(512, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.paints(tile), 0) << "the same levels again";

    Bytes changed(512, 0);
    // The bottom row is chosen because the labels are translucent children at the top: a repaint
    // that reached them would show in their own counts.
    changed[15 * 32 + 20] = 255; // row 15, column 20
    tile.setChannels(changed);
    QCoreApplication::processEvents();
    // Fatal on failure, because an empty region would make the containment check on the bounding
    // rectangle meaningless.
    ASSERT_GE(recorder.paints(tile), 1);
    const double cw = 224.0 / 32, ch = 156.0 / 16;
    // The cell starts at x 140 and y 146.25. Rounding outwards gives 140, 146 with a size of 7 by
    // 10, which covers the pixel row that it shares with the cell above.
    const QRect cell = QRectF(20 * cw, 15 * ch, cw, ch).toAlignedRect();
    EXPECT_TRUE(recorder.region(tile).contains(cell));
    // Two pixels of slack on each side allow for rounding and antialiasing, but not for a whole
    // neighbouring cell.
    EXPECT_TRUE(cell.adjusted(-2, -2, 2, 2).contains(recorder.region(tile).boundingRect()))
        << "repainted beyond the changed cell";
    EXPECT_EQ(recorder.paints(*tile.titleLabel()), 0);
    EXPECT_EQ(recorder.paints(*tile.destinationText()), 0);
}

TEST_F(UniverseViews, TileShowsAShortFrameAsDarkCellsAndFollowsNewValues) {
    UniverseTile tile(1, QStringLiteral("→ Enttec"), Bytes{});
    // Four values for 512 cells, given to a tile that began with none. Neither length may be taken
    // for granted when the cells are read.
    tile.setChannels(Bytes{0, 0, 0, 255});
    tile.setDestinationLabel(QStringLiteral("Unmapped"));
    const QImage image = test::render(tile, QSize(320, 156), true, kBackdrop);
    const QColor chrome = chromeOver(kBackdrop, true);
    const double cw = 10, ch = 156.0 / 16;
    const auto cellAt = [&](double v) {
        return test::over(test::opacity(DmxCanvas::channelColor(v, true),
                                        (0.35 + 0.55 * v) * UniverseTile::backgroundOpacity),
                          chrome);
    };
    // Row 14, column 3 is index 451, far past the end of the frame. It shares its column with the
    // lit fourth channel, so a frame repeated down the rows would show here.
    EXPECT_TRUE(test::pixelNear(image, int(cw * 3.5), int(ch * 14.5), cellAt(0.0)));
    EXPECT_TRUE(test::pixelNear(image, int(cw * 30.5), int(ch * 14.5), cellAt(0.0)));
    EXPECT_EQ(tile.destinationText()->text(), "Unmapped");
    EXPECT_EQ(tile.accessibleName(), "Universe 1");
    // The tile keeps the destination in its description, whereas the detail screen puts universe
    // and destination together in its name.
    EXPECT_EQ(tile.accessibleDescription(), "Unmapped");
    int clicks = 0;
    QObject::connect(&tile, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    tile.show();
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_EQ(clicks, 1) << "the tile is the button that opens the detail screen";
}

TEST_F(UniverseViews, GridDrawsEveryNumberInItsLabelColour) {
    // Levels 114 and 115 either side of the white-label threshold, 255 at the last channel.
    Bytes channels(512, 0);
    channels[1] = 114;
    channels[2] = 115;
    channels[511] = 255;
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        DmxChannelGrid grid;
        grid.setChannels(channels);
        const QImage image = test::render(grid, QSize(640, 320), appearance.dark, kBackdrop);
        test::keepShot(image, QStringLiteral("dmx-grid-") + appearance.name);
        const DmxChannelGrid::Geometry g = DmxChannelGrid::layoutFor({640, 320});
        int numbered = 0;
        // For each cell the test first confirms the fill, then looks for the pixel that differs
        // most from it. Glyph edges are blended with the fill, so that pixel comes closest to the
        // real ink colour.
        for (int index = 0; index < 512; ++index) {
            const QRectF cell = g.cell(index / 32, index % 32);
            const double v = DmxCanvas::level(channels, index);
            const QColor fill = DmxCanvas::channelColor(v, appearance.dark);
            // The fill shows above the number, which is centred and at most 7 points high.
            ASSERT_TRUE(test::pixelNear(image, int(cell.center().x()), int(cell.top() + 2.5), fill))
                << "cell " << index + 1;
            int farthest = 0;
            QColor ink;
            for (int y = int(cell.center().y()) - 3; y <= int(cell.center().y()) + 3; ++y) {
                // Two pixels are left out at either side, so the gap between the cells is not
                // taken for ink.
                for (int x = int(cell.left()) + 2; x < int(cell.right()) - 2; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (distance(pixel, fill) > farthest) {
                        farthest = distance(pixel, fill);
                        ink = pixel;
                    }
                }
            }
            // A difference above 40 counts as a number drawn; weaker ones could come from mere
            // blending.
            numbered += farthest > 40 ? 1 : 0;
            // Checked in the light appearance alone, where the dim text is expected to be darker
            // than the fill.
            if (index == 1 && !appearance.dark) {
                EXPECT_LT(ink.lightness(), fill.lightness()) << "114: the dim text colour";
            }
            if (index == 2 || index == 511) {
                // The margin of 25 is on Qt's lightness scale of 0 to 255, so a label barely
                // lighter than its cell does not pass for white.
                EXPECT_GT(ink.lightness(), fill.lightness() + 25) << "white over " << v;
            }
        }
        EXPECT_EQ(numbered, 512) << "every cell carries its number";
    }
}

// Glyphs are kept for as long as the appearance and the label size stay the same; levels are no
// part of that.
TEST_F(UniverseViews, GridDrawsTheNumberGlyphsOnce) {
    DmxChannelGrid grid;
    for (int frame = 0; frame < 5; ++frame) {
        // The levels run 0, 50, 100, 150, 200 and so cross the white-label threshold, which means
        // that both label colours have to come from the one build.
        grid.setChannels(Bytes(512, std::uint8_t(frame * 50)));
        (void)test::render(grid, QSize(640, 320), false, kBackdrop);
    }
    EXPECT_EQ(grid.glyphCacheBuilds(), 1) << "new levels reuse the glyphs";
    (void)test::render(grid, QSize(640, 320), true, kBackdrop);
    EXPECT_EQ(grid.glyphCacheBuilds(), 2) << "the dim colour follows the appearance";
    (void)test::render(grid, QSize(1280, 640), true, kBackdrop);
    // From 640 by 320 to 1280 by 640 the label size goes from 7 to 11, so the old glyphs no longer
    // fit.
    EXPECT_EQ(grid.glyphCacheBuilds(), 3) << "a new label size";
}

TEST_F(UniverseViews, DetailScreenShowsTheLiveFrameAndTheRoute) {
    Bytes frame(512, 0);
    frame[0] = 255;
    model().setDmxPreview({{2, frame}});
    UniverseDetailView view(model(), 2, [] {});
    for (const test::Appearance& appearance : test::appearances) {
        const QImage image = test::grabShown(view, QSize(980, 680), appearance.dark);
        test::keepShot(image, QStringLiteral("universe-detail-") + appearance.name);
        // The grid is a child of the view, so its cells have to be moved by its position before
        // they can be found in the picture of the whole view.
        const QPoint origin = view.grid()->mapTo(&view, QPoint(0, 0));
        const DmxChannelGrid::Geometry g = DmxChannelGrid::layoutFor(QSizeF(view.grid()->size()));
        const QRectF first = g.cell(0, 1).translated(origin);
        EXPECT_TRUE(test::pixelNear(image, int(first.center().x()), int(first.top() + 3),
                                    DmxCanvas::channelColor(0.0, appearance.dark)));
        const QRectF full = g.cell(0, 0).translated(origin);
        // Three points from the bottom edge here, and three from the top for the dark cell, stay
        // clear of the number in the middle.
        EXPECT_TRUE(test::pixelNear(image, int(full.center().x()), int(full.bottom() - 3),
                                    DmxCanvas::channelColor(1.0, appearance.dark)));
    }
    EXPECT_EQ(view.titleLabel()->text(), "Universe 2");
    EXPECT_EQ(view.accessibleName(), "Universe 2. → Art-Net 0.");
    EXPECT_EQ(view.picker()->currentText(), "Art-Net 0");
    EXPECT_EQ(view.picker()->accessibleName(), "Remap universe 2");
    EXPECT_GE(view.picker()->width(), 140);
    // The view's own name already tells the universe and its route, so the grid offers no name of
    // its own.
    EXPECT_TRUE(view.grid()->accessibleName().isEmpty());

    QStringList entries;
    for (int i = 0; i < view.picker()->count(); ++i) {
        entries.append(view.picker()->itemText(i));
    }
    // 18 entries in a fixed order: Enttec, Art-Net 0 to 15, and Unmapped last.
    QStringList expected{"Enttec"};
    for (int n = 0; n <= 15; ++n) {
        expected.append(QStringLiteral("Art-Net ") + QString::number(n));
    }
    expected.append("Unmapped");
    EXPECT_EQ(entries, expected);

    // The next frame reaches the grid; a universe without a preview shows level 0.
    frame[0] = 0;
    model().setDmxPreview({{2, frame}});
    // No events are processed in between, so the new frame has to reach the grid within the call
    // that sets it.
    EXPECT_EQ(view.grid()->channels(), frame);
    // Universe 9 has neither a route nor a preview. It still gets a full frame of 512 zeros and
    // reads as unmapped.
    UniverseDetailView other(model(), 9, [] {});
    EXPECT_EQ(other.grid()->channels(), Bytes(512, 0));
    EXPECT_EQ(other.picker()->currentText(), "Unmapped");
    EXPECT_EQ(other.accessibleName(), "Universe 9. Unmapped.");
}

TEST_F(UniverseViews, ChoosingADestinationStoresTheRouteAndSendsAtOnce) {
    using R = UniverseRoute;
    struct Case {
        const char* name;
        std::vector<UniverseRoute> routes;
        std::int64_t universe;
        QString entry;
        std::vector<UniverseRoute> after; // empty: nothing changes, is stored or sent
    };
    const std::vector<UniverseRoute> initial = AppModel::defaultRoutes();
    // The expected lists fix three rules: a write keeps the position of the route, it touches the
    // first match when a universe has two, and it never adds a route for a universe that has none.
    const Case cases[] = {
        {"universe 3 to Art-Net 5",
         initial,
         3,
         "Art-Net 5",
         {{1, R::Enttec{}}, {2, R::ArtNet{0}}, {3, R::ArtNet{5}}, {4, R::Unmapped{}}}},
        {"only the first of two routes changes",
         {{2, R::Enttec{}}, {2, R::ArtNet{1}}},
         2,
         "Unmapped",
         {{2, R::Unmapped{}}, {2, R::ArtNet{1}}}},
        {"the destination already set is written again", initial, 1, "Enttec", initial},
        {"a universe without a route", initial, 7, "Enttec", {}},
        {"a stored universe beyond 15 is replaced",
         {{4, R::ArtNet{20}}},
         4,
         "Art-Net 15",
         {{4, R::ArtNet{15}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A harness for each case, apart from the fixture's, so that a route stored by one case
        // cannot be loaded in the next.
        TestModelHarness harness;
        AppModel& model = harness.model();
        model.setArtnetEnabled(true);
        model.setRoutes(c.routes);
        UniverseDetailView view(model, c.universe, [] {});
        if (c.name == std::string("a stored universe beyond 15 is replaced")) {
            // The list ends at 15, so universe 20 has no entry to select. The index is -1 and the
            // placeholder shows the stored value.
            EXPECT_EQ(view.picker()->currentIndex(), -1);
            EXPECT_EQ(view.picker()->placeholderText(), "Art-Net 20");
        }
        // Dropped after setRoutes and the making of the view, so the counts below belong to the
        // choice alone.
        harness.clearAnnouncements();
        const std::size_t sentBefore = harness.udp().sent.size();
        const int index = view.picker()->findText(c.entry);
        ASSERT_GE(index, 0);
        view.picker()->setCurrentIndex(index);
        // QComboBox emits activated for a user's choice, not for setCurrentIndex, so the test
        // emits it itself to stand for the user.
        emit view.picker()->activated(index);

        if (c.after.empty()) {
            EXPECT_EQ(model.routes(), c.routes);
            EXPECT_EQ(harness.announcementCount(AppModel::Field::routes), 0);
            EXPECT_EQ(harness.cache().loadRoutes(), std::nullopt) << "nothing stored";
            EXPECT_EQ(harness.announcementCount(AppModel::Field::dmxPreview), 0) << "not sent";
            // The combo box has already moved to the chosen entry by then, so the view has to set
            // it back after the refused write.
            EXPECT_EQ(view.picker()->currentText(), "Unmapped") << "the picker goes back";
            continue;
        }
        EXPECT_EQ(model.routes(), c.after);
        EXPECT_EQ(harness.cache().loadRoutes(), c.after);
        // Also holds when the same destination is chosen again: the routes stay equal, yet the
        // frames go out once more.
        EXPECT_EQ(harness.announcementCount(AppModel::Field::dmxPreview), 1)
            << "the last engine frames are sent once, at once";
        EXPECT_GE(harness.udp().sent.size(), sentBefore);
        EXPECT_EQ(view.picker()->currentText(), c.entry);
        EXPECT_EQ(view.accessibleName(),
                  QStringLiteral("Universe ") + QString::number(c.universe) + ". " +
                      DashboardTexts::destinationLabel(
                          UniverseDetailView::currentDestination(c.after, c.universe)) +
                      ".");
    }
}

TEST_F(UniverseViews, TheDashboardsTileFollowsANewRouteAndTheLiveFrame) {
    // The tile as the dashboard makes it, beside the detail screen of the same universe.
    std::int64_t opened = 0;
    // Made without a parent, so the test owns the tile and the unique_ptr deletes it.
    std::unique_ptr<QWidget> made(makeLiveUniverseTile(
        model(), 3, [&opened] { opened = 3; }, nullptr));
    auto* tile = qobject_cast<UniverseTile*>(made.get());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->destinationText()->text(), "Unmapped");
    // The tile and this view are joined by the model alone: the picker writes the route there and
    // the tile learns of it from there.
    UniverseDetailView view(model(), 3, [] {});
    const int index = view.picker()->findText("Art-Net 5");
    view.picker()->setCurrentIndex(index);
    emit view.picker()->activated(index);
    EXPECT_EQ(tile->destinationText()->text(), "→ Art-Net 5");

    Bytes frame(512, 0);
    frame[40] = 200;
    model().setDmxPreview({{3, frame}});
    // The whole frame is compared, so channels that moved or were cut off fail as well as a wrong
    // level at index 40.
    EXPECT_EQ(tile->channels(), frame);
    tile->click();
    EXPECT_EQ(opened, 3);
}

} // namespace
} // namespace harlune
