// The stage blueprint: projection, grid, floor, labels and markers with group highlight.

#include "ui/ShowBlueprintView.h"
#include "support/PixelProbe.h"
#include "ui/TilePalette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace harlune {
namespace {

using test::opacity;
using test::over;
using test::pixelNear;

// Without a group the marker is ungrouped, which the view treats as a group of its own that can be
// highlighted.
ShowBlueprint::Marker marker(float x, float y, std::optional<QString> group = std::nullopt) {
    return ShowBlueprint::Marker{x, y, std::move(group)};
}

// The floor is centred on plan coordinate (0, 0), so a width of 12 runs from -6 to 6. The expected
// pixel positions in the tests below rely on that.
ShowBlueprint blueprint(float width, float depth, QList<ShowBlueprint::Marker> markers = {}) {
    ShowBlueprint result;
    result.floorX = 0;
    result.floorY = 0;
    result.floorWidth = width;
    result.floorDepth = depth;
    result.markers = std::move(markers);
    return result;
}

// Non-fatal checks, so a wrong projection reports every side that is off, each tagged with the
// case name.
void expectRect(const QRectF& actual, const QRectF& expected, const char* name) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-4) << name;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-4) << name;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-4) << name;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-4) << name;
}

TEST(BlueprintProjectionTest, FitsTheBoundsOnTheTighterAxisAndCentres) {
    struct Case {
        const char* name;
        ShowBlueprint blueprint;
        QRectF rect;
        // Pixels per plan unit, the same on both axes.
        double scale;
        // Where the top-left corner of the plan's bounds lands in pixels; the bounds take in the
        // floor and all markers.
        QPointF origin;
        QRectF floor;
    };
    // For the 12 by 8 floor the axes allow 200 / 12 = 16.67 and 100 / 8 = 12.5; the smaller wins.
    // The plan is then 150 wide, and half the spare 50 moves it from 18 to 43.
    const QRectF r(18, 18, 200, 100);
    // The marker at 9 stretches the bounds to -5 to 9, so the scale is 200 / 14 and the spare room
    // is vertical. The empty floor's figures match a minimum extent of 0.5: 100 / 0.5 = 200, a
    // square of 100 pixels centred at x = 18 + 50 = 68, with the floor itself at its top-left
    // corner. The tiny view has a drawing rectangle of 1 by 1, where 1 / 12 is the tighter scale.
    const Case cases[] = {
        {"no markers: the floor touches R vertically",
         blueprint(12, 8),
         r,
         12.5,
         {43, 18},
         {43, 18, 150, 100}},
        {"a marker outside the floor shrinks the plan",
         blueprint(10, 4, {marker(9, 0)}),
         r,
         200.0 / 14,
         {18, 18 + (100 - 4 * 200.0 / 14) / 2},
         {18, 18 + (100 - 4 * 200.0 / 14) / 2, 10 * 200.0 / 14, 4 * 200.0 / 14}},
        {"zero floor collapses to the origin, not the centre",
         blueprint(0, 0),
         r,
         200,
         {68, 18},
         {68, 18, 0, 0}},
        {"a view smaller than the insets draws in one point",
         blueprint(12, 8),
         ShowBlueprintView::drawingRect({20, 20}, 18),
         1.0 / 12,
         {18, 18 + (1 - 8.0 / 12) / 2},
         {18, 18 + (1 - 8.0 / 12) / 2, 1, 8.0 / 12}},
    };
    for (const Case& c : cases) {
        const BlueprintProjection projection(c.blueprint, c.rect);
        EXPECT_NEAR(projection.scale, c.scale, 1e-9) << c.name;
        EXPECT_NEAR(projection.origin.x(), c.origin.x(), 1e-4) << c.name;
        EXPECT_NEAR(projection.origin.y(), c.origin.y(), 1e-4) << c.name;
        expectRect(projection.floorRect, c.floor, c.name);
    }
    // Twice the inset leaves 20 - 36 = -16, so each side is held at 1 rather than going negative;
    // the projection never sees an empty or inverted rectangle.
    expectRect(ShowBlueprintView::drawingRect({20, 20}, 18), {18, 18, 1, 1}, "tiny view");
    // The marker outside the floor sits on R's right edge.
    const BlueprintProjection outside(blueprint(10, 4, {marker(9, 0)}), r);
    // From the left bound at -5 to the marker at 9 is 14 units, and 14 * 200 / 14 = 200 pixels,
    // which ends on 218.
    EXPECT_NEAR(outside.point(9, 0).x(), r.right(), 1e-4);
}

// A plan whose lines fall on whole pixels: drawing rectangle (18.5, 18.5, 200, 100), scale 20,
// floor (38.5, 23.5, 160, 80); only the grid lines on R's top and left edges.
struct Scene {
    // The drawing rectangle plus the inset on both sides: 200 + 37 and 100 + 37. Size and inset
    // have to change together.
    static constexpr QSize size{237, 137};
    // The half-pixel inset centres one-point lines on pixel centres, so each fills exactly one
    // pixel. A grid step of 1000 is longer than either side, which leaves only the first line in
    // each direction.
    ShowBlueprintView::Style style{
        .inset = 18.5, .markerSize = 10, .gridStep = 1000, .showsStageLabels = true};
    // The markers widen the bounds to 10 by 4.5. The scales are 200 / 10 = 20 and 100 / 4.5 =
    // 22.2, so 20 applies; the plan is 90 high and the spare 10 puts its top at 23.5.
    ShowBlueprint plan = blueprint(8, 4,
                                   {marker(-5, 0, QStringLiteral("Wash")), // at (18.5, 63.5)
                                    marker(5, 1, QStringLiteral("wash")),  // at (218.5, 83.5)
                                    marker(0, 2.5f)});                     // at (118.5, 113.5)
};

TEST(ShowBlueprintViewTest, FloorOutlineAndMarkersInBothAppearances) {
    const Scene scene;
    const BlueprintProjection projection(
        scene.plan, ShowBlueprintView::drawingRect(QSizeF(Scene::size), scene.style.inset));
    // Checks the geometry before the pixels: if the projection moves, this fails too and explains
    // why the probes below miss.
    expectRect(projection.floorRect, {38.5, 23.5, 160, 80}, "scene floor");

    struct Case {
        const char* name;
        // Two levels of optional: empty outside means nothing is highlighted, an empty inner value
        // means the ungrouped fixtures, and a string means the group of that name.
        HighlightedGroup highlight;
        // Per marker: 0 outline, 1 filled, 2 faded.
        int looks[3];
    };
    // As soon as anything is highlighted, every marker outside it fades, even when no marker
    // matches. Names are compared exactly, so \"wash\" fades while \"Wash\" is filled.
    const Case cases[] = {
        {"nothing highlighted", std::nullopt, {0, 0, 0}},
        {"\"Wash\" highlighted; \"wash\" is another group",
         std::optional<QString>("Wash"),
         {1, 2, 2}},
        {"the ungrouped fixtures highlighted", std::optional<QString>(), {2, 2, 1}},
        {"a group no marker has", std::optional<QString>("Spots"), {2, 2, 2}},
    };
    // Per marker: its centre pixel, and a pixel its one-point outline covers fully.
    const QPoint centres[] = {{18, 63}, {218, 83}, {118, 113}};
    // Markers are 10 across, so the outline is 5 from the centre: 18.5 + 5 = 23.5 is pixel 23. The
    // first is probed on its right side, the others on their left, as in 218.5 - 5 = 213.5.
    const QPoint edges[] = {{23, 63}, {213, 83}, {113, 113}};
    for (const auto& appearance : test::appearances) {
        const QColor background = TilePalette::surface().resolve(appearance.dark);
        const QColor line = TilePalette::blueprintLine().resolve(appearance.dark);
        // Must stay a reference: the shot's number is the distance of &c from the start of the
        // array, and a copy would have an unrelated address.
        for (const Case& c : cases) {
            ShowBlueprintView view(scene.plan, scene.style, c.highlight);
            const QImage image = test::render(view, Scene::size, appearance.dark, background);
            test::keepShot(
                image, QStringLiteral("blueprint_%1_%2").arg(appearance.name).arg(int(&c - cases)));
            const std::string where = std::string(appearance.name) + ", " + c.name;
            // The floor's left edge at 38.5 fills column 38 completely, so the line's 0.5 opacity
            // appears unblended.
            EXPECT_TRUE(pixelNear(image, 38, 63, over(opacity(line, 0.5), background)))
                << where << ", floor's left edge";
            EXPECT_TRUE(pixelNear(image, 60, 23, over(opacity(line, 0.5), background)))
                << where << ", floor's top edge";
            // The floor is an outline only; its interior shows the background.
            EXPECT_TRUE(pixelNear(image, 100, 60, background)) << where << ", inside the floor";
            for (int m = 0; m < 3; ++m) {
                const QPoint centre = centres[m];
                const QPoint edge = edges[m];
                switch (c.looks[m]) {
                case 0:
                    EXPECT_TRUE(
                        pixelNear(image, edge.x(), edge.y(), over(opacity(line, 0.8), background)))
                        << where << ", marker " << m;
                    break;
                case 1:
                    // A filled marker has the line colour at full strength at its centre, with no
                    // opacity applied.
                    EXPECT_TRUE(pixelNear(image, centre.x(), centre.y(), line))
                        << where << ", marker " << m;
                    break;
                default:
                    EXPECT_TRUE(
                        pixelNear(image, edge.x(), edge.y(), over(opacity(line, 0.25), background)))
                        << where << ", marker " << m;
                }
                // A grid line on the rectangle's left edge runs through the first marker's centre
                // in column 18, so that pixel is not plain background even when the marker is
                // hollow.
                if (c.looks[m] != 1 && m != 0) {
                    EXPECT_TRUE(pixelNear(image, centre.x(), centre.y(), background))
                        << where << ", marker " << m << " is hollow";
                }
            }
        }
    }
}

// The bounding box of pixels that differ clearly from the background inside `area`.
QRect inkIn(const QImage& image, const QRect& area, const QColor& background) {
    // Starts as a null rectangle, which united() ignores, so the first inked pixel sets the box.
    // If none is found, the null rectangle comes back and isEmpty() is true.
    QRect ink;
    // QRect's bottom() and right() are the last row and column inside the area, hence the
    // inclusive comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                40) {
                ink = ink.united(QRect(x, y, 1, 1));
            }
        }
    }
    return ink;
}

TEST(ShowBlueprintViewTest, StageLabelsSitInsideTheFloorsFarAndNearEdges) {
    const Scene scene;
    // Covers rows 25 to 40 and columns 60 to 176. Both boxes keep clear of the floor's edges and
    // the markers, so any ink found in them belongs to a label.
    const QRect upstage(60, 25, 117, 16);  // below the floor's top edge (row 23)
    const QRect audience(60, 86, 117, 16); // above its bottom edge (row 103)
    for (const auto& appearance : test::appearances) {
        const QColor background = TilePalette::surface().resolve(appearance.dark);
        ShowBlueprintView view(scene.plan, scene.style, std::nullopt);
        const QImage image = test::render(view, Scene::size, appearance.dark, background);
        const QRect up = inkIn(image, upstage, background);
        const QRect down = inkIn(image, audience, background);
        // Fatal on purpose: without ink there is no centre to compute, and the comparisons below
        // would be meaningless.
        ASSERT_FALSE(up.isEmpty()) << appearance.name;
        ASSERT_FALSE(down.isEmpty()) << appearance.name;
        // Centres at (midX, minY + 9) and (midX, maxY − 9) of the floor.
        EXPECT_NEAR((up.left() + up.right() + 1) / 2.0, 118.5, 1.5) << appearance.name;
        // Inked rows 28 to 36 cover the span from 28 to 37, whose middle is 32.5, hence the + 1.
        // The expected 32.5 is the floor's top at 23.5 plus 9; the lower label's 94.5 is the
        // bottom at 103.5 less 9.
        EXPECT_NEAR((up.top() + up.bottom() + 1) / 2.0, 32.5, 2.0) << appearance.name;
        EXPECT_NEAR((down.left() + down.right() + 1) / 2.0, 118.5, 1.5) << appearance.name;
        EXPECT_NEAR((down.top() + down.bottom() + 1) / 2.0, 94.5, 2.0) << appearance.name;
        EXPECT_GT(down.width(), up.width()) << "AUDIENCE is the longer word";

        // The same plan and style with only the labels switched off. Empty boxes here show that
        // the ink measured above came from the labels and from nothing else in the drawing.
        ShowBlueprintView::Style quiet = scene.style;
        quiet.showsStageLabels = false;
        ShowBlueprintView bare(scene.plan, quiet, std::nullopt);
        const QImage plain = test::render(bare, Scene::size, appearance.dark, background);
        EXPECT_TRUE(inkIn(plain, upstage, background).isEmpty()) << appearance.name;
        EXPECT_TRUE(inkIn(plain, audience, background).isEmpty()) << appearance.name;
    }
}

// Grid lines start at R's top-left corner; a side that is a whole number of steps long gets a
// line on its far edge as well. A 1-point line on a whole coordinate covers two pixel halves.
TEST(ShowBlueprintViewTest, GridLinesReachTheFarEdgesOnWholeSteps) {
    // Unlike the scene above, the inset is a whole number, so grid lines fall on the boundary
    // between two pixels and colour each at half strength.
    const ShowBlueprintView::Style style{
        .inset = 18, .markerSize = 9, .gridStep = 20, .showsStageLabels = false};
    struct Case {
        const char* name;
        QSize size;
        bool lineOnRightEdge;
    };
    // Twice the inset is 36: 236 leaves 200, ten steps of 20, while 246 leaves 210, ten and a
    // half, so its last line stops 10 short of the edge.
    const Case cases[] = {{"width 200 is ten steps", {236, 136}, true},
                          {"width 210 is not", {246, 136}, false}};
    for (const auto& appearance : test::appearances) {
        const QColor background = TilePalette::surface().resolve(appearance.dark);
        const QColor line = TilePalette::blueprintLine().resolve(appearance.dark);
        // The grid's opacity of 0.12 is halved, because each of the two pixels is covered by half
        // the line's width.
        const QColor halfLine = over(opacity(line, 0.12 * 0.5), background);
        for (const Case& c : cases) {
            // A zero floor far from the probes.
            ShowBlueprintView view(blueprint(0, 0), style, std::nullopt);
            const QImage image = test::render(view, c.size, appearance.dark, background);
            // The drawing rectangle's right edge as a coordinate. A line at 218 covers 217.5 to
            // 218.5, so column 218 holds its right half.
            const int right = c.size.width() - 18;
            // The first line after the edge is at 18 + 20 = 38. Row 50 lies between the horizontal
            // lines at 38 and 58, so only the vertical line colours this pixel.
            EXPECT_TRUE(pixelNear(image, 38, 50, halfLine)) << c.name << ", a grid line";
            // Ten pixels from the lines at 38 and 58, so this catches a step that is too small or
            // a line drawn too wide.
            EXPECT_TRUE(pixelNear(image, 48, 50, background)) << c.name << ", between lines";
            EXPECT_TRUE(pixelNear(image, right, 50, c.lineOnRightEdge ? halfLine : background))
                << appearance.name << ", " << c.name;
            // Height 100 is five steps: a line on the bottom edge.
            EXPECT_TRUE(pixelNear(image, 48, 118, halfLine)) << c.name << ", bottom edge";
        }
    }
}

// The patch screen's plan tile is 220 high and as wide as the window less its insets: at the
// smallest window (840) and the default (980) every marker and the floor stay inside.
TEST(ShowBlueprintViewTest, LayoutHoldsAtTheMinimumAndDefaultWindowSizes) {
    // Two markers lie one unit outside the 12 by 8 floor, so they and not the floor set the bounds
    // at 14 by 10, and they land right on the rectangle's top and bottom edges.
    const ShowBlueprint plan =
        blueprint(12, 8, {marker(-7, -5, QStringLiteral("Truss")), marker(7, 5), marker(0, 0)});
    for (const int windowWidth : {840, 980}) {
        // The 40 matches the gallery page's 20-pixel margins on the left and right.
        const QSizeF tile(windowWidth - 40, 220);
        const QRectF rect = ShowBlueprintView::drawingRect(tile, 18);
        // At 840 the rectangle is 764 by 184, so the scales are 54.6 and 18.4; height decides. The
        // wider window therefore keeps the same scale and only moves the plan's centre.
        const BlueprintProjection projection(plan, rect);
        // Allows a millionth of a pixel on each side, because points that belong exactly on an
        // edge may fall just beyond it through rounding.
        EXPECT_TRUE(rect.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(projection.floorRect))
            << windowWidth;
        for (const auto& m : plan.markers) {
            const QPointF p = projection.point(m.x, m.y);
            EXPECT_TRUE(rect.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(p)) << windowWidth;
            // Checks the marker's full 9-pixel square, 4.5 to each side of its centre. The topmost
            // centre is at 18, so its square begins at 13.5, still inside the tile.
            EXPECT_TRUE(
                QRectF(QPointF(0, 0), tile).contains(QRectF(p - QPointF(4.5, 4.5), QSizeF(9, 9))))
                << windowWidth;
        }
        // Drawn with the default style and only in the dark appearance, for the kept shot; the
        // checks above are on the geometry alone.
        ShowBlueprintView view(plan, {}, std::optional<QString>("Truss"));
        const QImage image =
            test::render(view, tile.toSize(), true, TilePalette::surface().resolve(true));
        test::keepShot(image, QStringLiteral("blueprint_tile_%1").arg(windowWidth));
    }
}

} // namespace
} // namespace harlune
