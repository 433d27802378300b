// The shared pieces put together as the screens will: tiles of chrome over the backdrop, with
// labels, chips, the mode slider and the floor plan laid out at the window's smallest and
// default sizes. Set HARLUNE_UI_SHOTS to look at the result.

#include "support/ManualClock.h"
#include "support/PixelProbe.h"
#include "ui/CategoryChip.h"
#include "ui/LightingPlotBackground.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/ShowBlueprintView.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"
#include "ui/VerticalModeSlider.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace harlune {
namespace {

// Called twice by the gallery test, once for the window and once for the expected backdrop, so it
// must give the same lamps each time; that is why everything derives from the index and nothing is
// random.
LightingPlot stagePlot() {
    LightingPlot plot;
    for (int i = 0; i < 14; ++i) {
        // Dividing by 13 rather than 14 makes the last lamp's share exactly 1: i = 0 gives 0 and i
        // = 13 gives 1. The sine and cosine terms stay within 0.1 to 0.9 and 0 to 1.
        const double share = i / 13.0;
        plot.lamps.append(PlotLamp{share, 0.5 + 0.4 * std::sin(i * 0.9), 0.5 + 0.5 * std::cos(i),
                                   0.5 + 0.5 * std::sin(i * 1.3), share, 0.4 + 0.6 * share, 0});
    }
    return plot;
}

// Builds one whole page of widgets on the stack. The raw pointers only give access: each widget is
// put into a layout under the window, so Qt's parent ownership deletes it along with the window.
struct Gallery {
    test::ManualClock clock;
    // Holds on to the clock given here, so the clock has to be declared first; members are then
    // destroyed in reverse and the window goes before it.
    LightingPlotBackground window{clock};
    TileChrome* modeTile = nullptr;
    TileChrome* planTile = nullptr;
    VerticalModeSlider* slider = nullptr;
    PlainTextLabel* title = nullptr;

    Gallery() {
        window.setPlot(stagePlot());
        auto* page = new QVBoxLayout(&window);
        page->setContentsMargins(20, 20, 20, 20);
        page->setSpacing(14);
        // Markup and an ampersand in one title: the test reads the text back and expects it
        // unchanged at both window sizes.
        title = new PlainTextLabel("Friday <b>Club</b> & Friends");
        title->setFont(TextStyles::systemFont(24, FontWeight::semibold));
        page->addWidget(title);

        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        modeTile = new TileChrome(TilePalette::surface());
        // The fixed height decides the slider's: 338 less the 12-pixel margins above and below
        // leaves the 314 that the test expects.
        modeTile->setFixedHeight(338);
        auto* modeLayout = new QHBoxLayout(modeTile);
        modeLayout->setContentsMargins(12, 12, 12, 12);
        slider = new VerticalModeSlider;
        slider->setRange(0, 3);
        // A value between two whole positions, so the slider is drawn off its stops. The range 0
        // to 3 goes with the four labels beside it.
        slider->setValue(1.37);
        modeLayout->addWidget(slider);
        auto* labels = new QVBoxLayout;
        for (const char* name : {"Peak", "Drive", "Groove", "Chill"}) {
            auto* label = new PlainTextLabel(name);
            label->setFont(TextStyles::systemFont(16, FontWeight::bold));
            labels->addWidget(label);
        }
        modeLayout->addLayout(labels);
        // Added without a stretch factor, while the column beside it gets 1, so spare width goes
        // to the column and the plan tile rather than to this tile.
        row->addWidget(modeTile);

        auto* chipTile = new TileChrome(TilePalette::surface());
        auto* chips = new QVBoxLayout(chipTile);
        chips->setContentsMargins(14, 14, 14, 14);
        for (const char* category :
             {"Color", "Dimmer", "Movement", "Strobe", "Gobo", "Focus", "Prism", "Stack", "Misc"}) {
            chips->addWidget(
                new CategoryChip(QStringLiteral("%1 <sweep> & co").arg(category), category));
        }
        auto* column = new QVBoxLayout;
        column->setSpacing(14);
        // Stretch 1 lets the chip tile take the height the plan tile, fixed at 220, does not use.
        column->addWidget(chipTile, 1);
        row->addLayout(column, 1);
        page->addLayout(row);

        ShowBlueprint plan;
        plan.floorWidth = 12;
        plan.floorDepth = 8;
        plan.markers = {{-5, -3, QStringLiteral("Truss")},
                        {5, -3, QStringLiteral("Truss")},
                        {0, 2, std::nullopt}};
        planTile = new TileChrome(TilePalette::surface());
        planTile->setFixedHeight(220);
        auto* planLayout = new QVBoxLayout(planTile);
        planLayout->setContentsMargins(0, 0, 0, 0);
        // With \"Truss\" highlighted, two markers belong to the group and the ungrouped one does
        // not. The layout's zero margins let the view cover the whole tile, so any space around
        // the plan comes from the view's own style.
        planLayout->addWidget(new ShowBlueprintView(plan, {}, std::optional<QString>("Truss")));
        column->addWidget(planTile);
        // Takes up leftover height at the bottom, so a taller window does not pull the title and
        // tiles apart.
        page->addStretch(1);
    }
};

TEST(SharedLookGalleryTest, TilesOverTheBackdropHoldAtTheWindowSizes) {
    const QSize sizes[] = {{840, 560}, {980, 680}};
    for (const auto& appearance : test::appearances) {
        for (const QSize size : sizes) {
            // A fresh gallery for each appearance and size, so no layout or palette carries over
            // from the previous round.
            Gallery gallery;
            gallery.window.setPalette(test::appearancePalette(appearance.dark));
            gallery.window.resize(size);
            gallery.window.show();
            const QImage image = gallery.window.grab().toImage();
            test::keepShot(image,
                           QStringLiteral("gallery_%1_%2").arg(appearance.name).arg(size.width()));
            const std::string where =
                std::string(appearance.name) + " " + std::to_string(size.width());

            // Nothing is squeezed or spills out of the window.
            for (QWidget* tile : {static_cast<QWidget*>(gallery.modeTile),
                                  static_cast<QWidget*>(gallery.planTile)}) {
                const QRect placed(tile->mapTo(&gallery.window, QPoint(0, 0)), tile->size());
                EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(placed)) << where;
            }
            EXPECT_EQ(gallery.planTile->height(), 220) << where;
            // At 840 wide the page has 800 between its margins; with 14 of spacing, the mode tile
            // may take at most 186 before this fails.
            EXPECT_GE(gallery.planTile->width(), 600) << where;
            EXPECT_EQ(gallery.slider->width(), 38) << where;
            EXPECT_EQ(gallery.slider->height(), 338 - 24) << where;
            EXPECT_EQ(gallery.title->displayedText(), "Friday <b>Club</b> & Friends") << where;

            // The tile's surface is laid over the glowing backdrop, not over a blank.
            LightingPlotPainter painter;
            // Paints the backdrop a second time without any widgets, which gives the colour
            // beneath the tile at the probe.
            QImage backdrop(size, QImage::Format_RGB32);
            painter.render(backdrop, QSizeF(size), stagePlot(),
                           PlotPalette::forAppearance(appearance.dark), 1.0);
            // Six pixels in from the left edge and halfway down the 220-high tile: clear of the
            // hairline and rounded corners, and of anything the plan view draws.
            const QPoint probe = gallery.planTile->mapTo(&gallery.window, QPoint(6, 110));
            // Composited from the inside out: backdrop first, then the material, then the surface
            // at 0.72. Changing that order changes the expected colour.
            const QColor expected =
                test::over(withOpacity(TilePalette::surface().resolve(appearance.dark), 0.72),
                           test::over(PlatformColors::ultraThinMaterial().resolve(appearance.dark),
                                      backdrop.pixelColor(probe)));
            EXPECT_TRUE(test::pixelNear(image, probe.x(), probe.y(), expected)) << where;
        }
    }
}

} // namespace
} // namespace harlune
