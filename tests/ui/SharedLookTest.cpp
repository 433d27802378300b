// The shared colours, the tile chrome, the category chips and plain text.

#include "support/BrandFontForTests.h"
#include "support/PixelProbe.h"
#include "ui/AnimationCategoryPalette.h"
#include "ui/CategoryChip.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPalette>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::appearancePalette;
using test::over;
using test::pixelNear;

// Lets expected colours be written as 8-bit channels with a fractional alpha, opaque when none is
// given.
QColor rgb8(int r, int g, int b, double a = 1.0) {
    return srgb8(r, g, b, a);
}

TEST(AppearanceTest, DarkWhenTheWindowColourIsBelowHalfLightness) {
    struct Case {
        const char* name;
        QColor window;
        bool dark;
    };
    // The cases straddle the cut: 128 is light and 127 is dark. Blue (0, 0, 254) has HSL lightness
    // (254 + 0) / 2 = 127, so it counts as dark although one channel is almost full.
    const Case cases[] = {
        {"white window", QColor(255, 255, 255), false},
        {"lightness 128", QColor(128, 128, 128), false},
        {"lightness 127", QColor(127, 127, 127), true},
        {"saturated blue, lightness 127", QColor(0, 0, 254), true},
        {"near black", QColor(20, 20, 24), true},
    };
    for (const Case& c : cases) {
        QPalette palette;
        palette.setColor(QPalette::Window, c.window);
        EXPECT_EQ(isDarkPalette(palette), c.dark) << c.name;
        // Resolving through a palette must pick the same side as isDarkPalette, otherwise tiles
        // and the rest of the window could disagree about the appearance.
        EXPECT_EQ(TilePalette::surface().resolve(palette),
                  c.dark ? srgb(0.13, 0.12, 0.15) : srgb(1, 1, 1))
            << c.name;
    }
}

TEST(TilePaletteTest, NamedColoursInBothAppearances) {
    struct Case {
        const char* name;
        const DynamicColor& color;
        QColor light;
        QColor dark;
    };
    // Coral and the three low, mid and high line colours are the same in both appearances. Border
    // and well turn from grey level 0 to 1 and get a stronger alpha in the dark, so both columns
    // need updating when one of them changes.
    const Case cases[] = {
        {"coral", TilePalette::coral(), srgb(0.89, 0.45, 0.40), srgb(0.89, 0.45, 0.40)},
        {"surface", TilePalette::surface(), srgb(1, 1, 1), srgb(0.13, 0.12, 0.15)},
        {"border", TilePalette::border(), grey(0, 0.08), grey(1, 0.14)},
        {"ink", TilePalette::ink(), srgb(0.20, 0.15, 0.24), srgb(0.92, 0.90, 0.95)},
        {"inkMuted", TilePalette::inkMuted(), srgb(0.45, 0.40, 0.50), srgb(0.62, 0.59, 0.67)},
        {"lowLine", TilePalette::lowLine(), srgb(0.90, 0.28, 0.28), srgb(0.90, 0.28, 0.28)},
        {"midLine", TilePalette::midLine(), srgb(0.22, 0.72, 0.38), srgb(0.22, 0.72, 0.38)},
        {"highLine", TilePalette::highLine(), srgb(0.28, 0.52, 0.92), srgb(0.28, 0.52, 0.92)},
        {"well", TilePalette::well(), grey(0, 0.08), grey(1, 0.12)},
        {"knob", TilePalette::knob(), srgb(1, 1, 1), srgb(0.26, 0.25, 0.29)},
        {"blueprintLine", TilePalette::blueprintLine(), srgb(0.35, 0.52, 0.72),
         srgb(0.55, 0.72, 0.94)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.resolve(false), c.light) << c.name;
        EXPECT_EQ(c.color.resolve(true), c.dark) << c.name;
    }
}

TEST(AnimationCategoryPaletteTest, StrobeStyleInBothAppearances) {
    // The two appearances share parts: the background keeps the same red and only its alpha rises
    // from 0.14 to 0.18, while the dark border reuses the dark foreground's lighter red at 0.36.
    const AnimationCategoryStyle& style = AnimationCategoryPalette::style("Strobe");
    EXPECT_EQ(style.foreground.resolve(false), rgb8(220, 38, 38));
    EXPECT_EQ(style.foreground.resolve(true), rgb8(252, 165, 165));
    EXPECT_EQ(style.background.resolve(false), rgb8(220, 38, 38, 0.14));
    EXPECT_EQ(style.background.resolve(true), rgb8(220, 38, 38, 0.18));
    EXPECT_EQ(style.border.resolve(false), rgb8(220, 38, 38, 0.38));
    EXPECT_EQ(style.border.resolve(true), rgb8(252, 165, 165, 0.36));
}

TEST(AnimationCategoryPaletteTest, EveryKeyHasItsOwnStyleAndOtherNamesFallBack) {
    const char* keys[] = {"Color", "Dimmer", "Movement", "Strobe",
                          "Gobo",  "Focus",  "Prism",    "Stack"};
    // Any name the palette does not know gives this style, which then serves as the yardstick for
    // the known keys and the near misses below.
    const AnimationCategoryStyle& fallback = AnimationCategoryPalette::style("Unknown");
    EXPECT_EQ(fallback.foreground.resolve(false), rgb8(88, 166, 255));
    EXPECT_EQ(fallback.foreground.resolve(true), rgb8(142, 197, 255));
    // A key dropped or misspelt in the palette would come back as the fallback, so differing from
    // it shows that the lookup matched.
    for (const char* key : keys) {
        EXPECT_NE(AnimationCategoryPalette::style(key), fallback) << key;
    }
    EXPECT_EQ(AnimationCategoryPalette::style("Color").foreground.resolve(false),
              rgb8(192, 38, 211));
    // The lookup is exact: letter case and surrounding spaces count, and an empty name is simply
    // an unknown one.
    const char* strangers[] = {"color", "Color ", "", "MOVEMENT", " Dimmer"};
    for (const char* name : strangers) {
        EXPECT_EQ(AnimationCategoryPalette::style(name), fallback) << '"' << name << '"';
    }
}

// The chrome's layers: the material wash, the fill at 0.72, a hairline inside the edge, and
// nothing outside the rounded corners.
TEST(TileChromeTest, FillBorderAndCornersInBothAppearances) {
    const QColor background(40, 120, 60);
    // Pure red for light and pure blue for dark, so a chrome that resolved the wrong appearance
    // misses the expected colour by a wide margin.
    const DynamicColor fill = DynamicColor::dynamic(srgb(1, 0, 0), srgb(0, 0, 1));
    for (const auto& appearance : test::appearances) {
        TileChrome chrome(fill);
        const QImage image = test::render(chrome, QSize(120, 80), appearance.dark, background);
        test::keepShot(image, QStringLiteral("tile_chrome_%1").arg(appearance.name));
        // The same stack the chrome paints, bottom up: background, material, then the fill at
        // 0.72.
        const QColor body =
            over(withOpacity(fill.resolve(appearance.dark), 0.72),
                 over(PlatformColors::ultraThinMaterial().resolve(appearance.dark), background));
        // The hairline lies over the finished body, not directly over the background, so it is
        // composited last.
        const QColor edge = over(TilePalette::border().resolve(appearance.dark), body);
        EXPECT_TRUE(pixelNear(image, 60, 40, body)) << appearance.name;
        EXPECT_TRUE(pixelNear(image, 0, 40, edge)) << appearance.name << ", left edge";
        EXPECT_TRUE(pixelNear(image, 60, 79, edge)) << appearance.name << ", bottom edge";
        // One pixel in from the left edge is plain body already, which together with the check at
        // x = 0 pins the hairline to a single pixel.
        EXPECT_TRUE(pixelNear(image, 1, 40, body)) << appearance.name << ", inside the hairline";
        // The extreme corner pixels lie outside the rounding, so neither the wash nor the fill may
        // reach them.
        EXPECT_TRUE(pixelNear(image, 0, 0, background)) << appearance.name << ", corner";
        EXPECT_TRUE(pixelNear(image, 119, 79, background)) << appearance.name << ", corner";
    }
}

TEST(CategoryChipTest, FillOutlineAndTooltipFollowTheCategory) {
    // The light surface lies beneath the chip in both appearances; only the chip's own colours
    // change with the loop.
    const QColor background = TilePalette::surface().resolve(false);
    for (const auto& appearance : test::appearances) {
        CategoryChip chip("Pulse", "Dimmer");
        // Drawn at exactly the size it asks for, so column 0 is the outline and the probes need no
        // offset.
        const QSize size = chip.sizeHint();
        const QImage image = test::render(chip, size, appearance.dark, background);
        test::keepShot(image, QStringLiteral("category_chip_%1").arg(appearance.name));
        const AnimationCategoryStyle& style = AnimationCategoryPalette::style("Dimmer");
        const QColor fill = over(style.background.resolve(appearance.dark), background);
        // Column 3 at mid-height is past the outline but still in the padding before the first
        // letter, so it shows the bare fill.
        EXPECT_TRUE(pixelNear(image, 3, size.height() / 2, fill)) << appearance.name;
        EXPECT_TRUE(pixelNear(image, 0, size.height() / 2,
                              over(style.border.resolve(appearance.dark), fill)))
            << appearance.name;
        // The tooltip carries the category, not the chip's name \"Pulse\".
        EXPECT_EQ(chip.toolTip(), "Dimmer");
    }
}

// The horizontal extent of pixels that differ from the background.
std::pair<int, int> inkColumns(const QImage& image, const QColor& background) {
    // Starting values for an image without ink: the result is then {width, -1}, which makes last -
    // first + 1 negative, so a blank label fails the width check instead of passing.
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed and must exceed 60, which drops the
            // faintest antialiased fringes; 20 in each channel still counts as background.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                60) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

// Names come from the network: markup stays text and "&" is no mnemonic.
TEST(PlainTextTest, NamesWithMarkupOrAmpersandAreDrawnAsTyped) {
    // Each name breaks differently if interpreted: tags would vanish, single ampersands would be
    // swallowed or underline a letter, double ones would collapse into one, and the entity would
    // shrink to one sign.
    const QString names[] = {"<b>Front wash</b>", "Rock & Roll", "&&Strobe &x", "<i>&amp;</i>"};
    const QColor background(255, 255, 255);
    for (const QString& name : names) {
        PlainTextLabel label(name);
        label.setFont(TextStyles::systemFont(13, FontWeight::semibold));
        const QFontMetrics metrics(label.font());
        // The size hint is whole pixels while the measured advance is fractional, hence the
        // tolerance of one.
        EXPECT_NEAR(label.sizeHint().width(), QFontMetricsF(label.font()).horizontalAdvance(name),
                    1.0)
            << name.toStdString();
        // The 20 extra pixels of width keep the text from being cut, so the ink measured below is
        // that of the full name.
        const QImage image =
            test::render(label, label.sizeHint() + QSize(20, 0), false, background);
        EXPECT_EQ(label.displayedText(), name);
        // First and last are inclusive columns, so the ink width is last - first + 1. The
        // tolerance of 3 allows for antialiased edges that fall below the threshold or spread
        // beyond the metrics.
        const auto [first, last] = inkColumns(image, background);
        // The ink spans the literal text; markup read as such would be far shorter.
        EXPECT_NEAR(last - first + 1, metrics.boundingRect(name).width(), 3) << name.toStdString();

        CategoryChip chip(name, "Color");
        const QFontMetricsF chipMetrics(CategoryChip::font());
        // The chip asks for the literal text plus 14 pixels in all, measured with the font that
        // the class itself hands out.
        EXPECT_NEAR(chip.sizeHint().width(), chipMetrics.horizontalAdvance(name) + 14, 1.0)
            << name.toStdString();
    }
}

TEST(PlainTextTest, ATextTooLongForItsWidthIsCutWithAnEllipsis) {
    PlainTextLabel label("A very long show name that does not fit the tile");
    label.resize(120, label.sizeHint().height());
    const QString shown = label.displayedText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The ellipsis counts towards the limit: the shortened text and its ellipsis together must fit
    // the 120 pixels.
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(shown), 120);

    // The same label, not resized: a new mode has to take effect on the next read of the displayed
    // text, keeping both the start and the end of the name.
    label.setElideMode(Qt::ElideMiddle);
    EXPECT_TRUE(label.displayedText().startsWith("A very")) << label.displayedText().toStdString();
    EXPECT_TRUE(label.displayedText().endsWith("tile"));
}

// A label given the width it asks for shows its whole text, whatever its letter spacing: the
// width it asks for and the eliding are measured alike, fractions of a pixel included.
TEST(PlainTextTest, ALabelAtItsOwnWidthShowsItsWholeText) {
    // Comes before any of the fonts below is built. The expectations compare the label with its
    // own size hint, so they hold no fixed widths that depend on a particular typeface.
    test::registerBrandFontForShots();
    const auto brand = [](int size, double tracking) {
        QFont font(QStringLiteral("Syne"));
        font.setPixelSize(size);
        font.setWeight(QFont::ExtraBold);
        return TextStyles::tracked(font, tracking);
    };
    struct Case {
        const char* name;
        QFont font;
        QString text;
    };
    // Tracking makes the widths fractional: seven letters at -2.4 take off about 16.8 pixels. A
    // hint rounded down, or measured differently from the eliding, would cut a title that has all
    // the room it asked for.
    const Case cases[] = {
        {"desk title, brand 28 tracked -1.2", brand(28, -1.2), "Manual Control"},
        {"dashboard title, brand 30 tracked -1.4", brand(30, -1.4), "Vantrel"},
        {"link title, brand 56 tracked -2.4", brand(56, -2.4), "Vantrel"},
        {"brand 28 untracked", brand(28, 0), "Manual Control"},
        {"column title tracked 0.6",
         TextStyles::tracked(TextStyles::systemFont(10, FontWeight::semibold), 0.6), "CHANNEL"},
        {"system 13 tracked -0.4",
         TextStyles::tracked(TextStyles::systemFont(13, FontWeight::semibold), -0.4),
         "Universe 12 → Art-Net 3"},
    };
    for (const Case& c : cases) {
        PlainTextLabel label(c.text);
        label.setFont(c.font);
        label.resize(label.sizeHint());
        EXPECT_EQ(label.displayedText(), c.text) << c.name;
        // Six pixels fewer must force a cut, which keeps the hint from passing the first check
        // merely by being generous. The hint is read again after the resize and has to be based on
        // the full text.
        label.resize(label.sizeHint() - QSize(6, 0));
        EXPECT_TRUE(label.displayedText().endsWith(QChar(0x2026)))
            << c.name << ": " << label.displayedText().toStdString();
    }
}

TEST(TextStylesTest, SizesArePixelsAndDigitsShareOneWidth) {
    const QFont font = TextStyles::systemFont(12, FontWeight::semibold);
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    // QFont keeps letter spacing in 64ths of a pixel, so 0.6 becomes 38/64 = 0.59375 and an exact
    // comparison would fail.
    EXPECT_NEAR(TextStyles::tracked(font, 0.6).letterSpacing(), 0.6, 1.0 / 64);
    // Absolute spacing means pixels; under percentage spacing the same 0.6 would squeeze the
    // letters together.
    EXPECT_EQ(TextStyles::tracked(font, 0.6).letterSpacingType(), QFont::AbsoluteSpacing);
    // Measured in fractions, so digits that differ by less than a pixel are caught too; otherwise
    // changing numbers would shift sideways as they update.
    const QFontMetricsF digits(TextStyles::monospacedDigits(TextStyles::systemFont(12)));
    for (const QChar digit : QStringLiteral("0123456789")) {
        EXPECT_EQ(digits.horizontalAdvance(digit), digits.horizontalAdvance('0'))
            << int(digit.unicode());
    }
    // QFontInfo describes the font actually matched on this machine, whereas QFont would only
    // repeat the request.
    EXPECT_EQ(QFontInfo(TextStyles::systemFont(12, FontWeight::regular, FontDesign::monospaced))
                  .fixedPitch(),
              true);
}

} // namespace
} // namespace harlune
