// The symbols drawn as paths: names, placement inside their square, and shapes told apart.

#include "ui/SymbolPainter.h"
#include "support/PixelProbe.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// Checks the painter from two sides: the path it returns for a symbol, and the pixels it leaves on
// an image. The first test walks this table, taking each symbol from name to lookup, to outline
// bounds, to counted ink at two weights, and adds it to a contact sheet kept for viewing by eye.
// The second samples single pixels at places where similar shapes must differ. A symbol left out
// of this table escapes the first test.
constexpr Symbol allSymbols[] = {
    Symbol::chevronLeft,
    Symbol::chevronRight,
    Symbol::checkmark,
    Symbol::link,
    Symbol::arrowTriangle2Circlepath,
    Symbol::listBulletIndent,
    Symbol::waveformPathEcg,
    Symbol::cloudFill,
    Symbol::network,
    Symbol::cableConnector,
    Symbol::largecircleFillCircle,
    Symbol::circle,
};

// Draws in black, centred on an opaque white square, so darkness in the result comes from the
// symbol alone. The side is cut to a whole number while the centre uses the full size, so whole
// sizes keep the two aligned.
QImage draw(Symbol symbol, double size, FontWeight weight = FontWeight::regular) {
    const int side = static_cast<int>(size);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    SymbolPainter::paint(painter, symbol, QPointF(size / 2, size / 2), size, weight, Qt::black);
    return image;
}

// The number of dark pixels.
int inkOf(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // An antialiased edge pixel counts once it is darker than mid-grey.
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return count;
}

TEST(SymbolPainterTest, EveryNamedSymbolIsDrawnInsideItsSquare) {
    EXPECT_EQ(SymbolPainter::symbolNamed("chevron.left"), Symbol::chevronLeft);
    // Lookup is case-sensitive, and an unknown name gives nullopt rather than a default symbol.
    EXPECT_EQ(SymbolPainter::symbolNamed("Chevron.left"), std::nullopt);
    EXPECT_EQ(SymbolPainter::symbolNamed("gear"), std::nullopt);
    // One 44-pixel column for each of the 12 table entries and two rows; a longer table needs a
    // wider sheet.
    QImage sheet(12 * 44, 2 * 44, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int column = 0;
    for (const Symbol symbol : allSymbols) {
        const QString name = SymbolPainter::name(symbol);
        EXPECT_EQ(SymbolPainter::symbolNamed(name), symbol) << name.toStdString();
        for (const FontWeight weight : {FontWeight::regular, FontWeight::heavy}) {
            const QRectF bounds = SymbolPainter::path(symbol, 40, weight).boundingRect();
            EXPECT_TRUE(QRectF(0, 0, 40, 40).contains(bounds)) << name.toStdString();
            // The bounding box must cover over 320 of the 1600 square units, which catches a
            // collapsed or tiny path.
            EXPECT_GT(bounds.width() * bounds.height(), 0.2 * 40 * 40) << name.toStdString();
        }
        const int light = inkOf(draw(symbol, 40, FontWeight::regular));
        const int heavy = inkOf(draw(symbol, 40, FontWeight::heavy));
        EXPECT_GT(light, 40) << name.toStdString();
        // Equality is allowed, so a shape whose ink does not grow with weight still passes.
        EXPECT_GE(heavy, light) << name.toStdString();
        SymbolPainter::paint(sheetPainter, symbol, QPointF(column * 44 + 22, 22), 15,
                             FontWeight::semibold, Qt::black);
        SymbolPainter::paint(sheetPainter, symbol, QPointF(column * 44 + 22, 66), 40,
                             FontWeight::regular, Qt::black);
        ++column;
    }
    sheetPainter.end();
    test::keepShot(sheet, "symbols");
}

TEST(SymbolPainterTest, LookAlikesAreToldApart) {
    // The apex points the way the name says.
    const QImage left = draw(Symbol::chevronLeft, 40);
    const QImage right = draw(Symbol::chevronRight, 40);
    // x 13 and 27 mirror each other about the centre, 20. At mid-height a chevron has ink at its
    // apex and none on its open side.
    EXPECT_LT(qGray(left.pixel(13, 20)), 64);
    EXPECT_GT(qGray(left.pixel(27, 20)), 192);
    EXPECT_LT(qGray(right.pixel(27, 20)), 64);
    EXPECT_GT(qGray(right.pixel(13, 20)), 192);
    // A dot in a ring, and an empty ring.
    EXPECT_LT(qGray(draw(Symbol::largecircleFillCircle, 40).pixel(20, 20)), 64);
    EXPECT_GT(qGray(draw(Symbol::circle, 40).pixel(20, 20)), 192);
    EXPECT_LT(qGray(draw(Symbol::cloudFill, 40).pixel(22, 20)), 64) << "the cloud is filled";
    const QIcon icon = SymbolPainter::icon(Symbol::link, 13, FontWeight::semibold, Qt::black, 2);
    EXPECT_FALSE(icon.isNull());
}

} // namespace
} // namespace harlune
