/*
 * Draws a tile's background and keeps the result in two separate ways. paint() goes through
 * PaintCache and serves the widget's own paintEvent() as well as outside painters, while image()
 * looks after a small static list of pictures. Both end in drawChrome() and identify a picture by
 * the resolved tint, so two DynamicColors that resolve to the same value share one.
 */
#include "ui/TileChrome.h"

#include "ui/PaintCache.h"
#include "ui/PlatformColors.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace harlune {

TileChrome::TileChrome(const DynamicColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

void TileChrome::setFill(const DynamicColor& fill) {
    fill_ = fill;
    update();
}

QPainterPath TileChrome::shape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

namespace {

// The order matters: the wash goes down first, the translucent tint over it, and the hairline last
// so that neither fill dulls it. Saving and restoring keeps the pen, brush and render hint from
// leaking into the caller's painter.
void drawChrome(QPainter& painter, const QRectF& rect, const DynamicColor& fill,
                bool darkAppearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPainterPath outline = TileChrome::shape(rect);
    painter.fillPath(outline, PlatformColors::ultraThinMaterial().resolve(darkAppearance));
    painter.fillPath(outline, withOpacity(fill.resolve(darkAppearance), TileChrome::fillOpacity));
    // Centre line inset by half the width, so the whole stroke lies inside the shape.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // The half-point inset takes half a point off the radius too, 14 to 13.5, which keeps the
    // hairline's corners concentric with the outline.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(TilePalette::border().resolve(darkAppearance), 1.0));
    painter.drawRoundedRect(inner, TileChrome::cornerRadius - 0.5, TileChrome::cornerRadius - 0.5);
    painter.restore();
}

// Size, pixel ratio, tint and appearance together are the key of a kept picture; lastUse holds the
// call count at its latest use and decides which one is evicted.
struct KeptChrome {
    QSize size;
    double pixelRatio = 0;
    QRgb fill = 0;
    bool dark = false;
    QImage image;
    std::uint64_t lastUse = 0;
};

} // namespace

// The returned reference points into a static vector. A later call that adds or evicts a picture
// may move or destroy it, so use or copy the image before asking for another.
const QImage& TileChrome::image(QSize size, double pixelRatio, const DynamicColor& fill,
                                bool darkAppearance) {
    // A dashboard shows a handful of tile sizes; a few more cover a resize in progress.
    constexpr std::size_t kept = 16;
    static std::vector<KeptChrome> images;
    static std::uint64_t uses = 0;
    const QRgb tint = fill.resolve(darkAppearance).rgba();
    ++uses;
    for (KeptChrome& entry : images) {
        if (entry.size == size && entry.pixelRatio == pixelRatio && entry.fill == tint &&
            entry.dark == darkAppearance) {
            entry.lastUse = uses;
            return entry.image;
        }
    }
    // Evicting the entry with the smallest lastUse before adding the new one holds the list to 16
    // pictures.
    if (images.size() >= kept) {
        images.erase(std::min_element(
            images.begin(), images.end(),
            [](const KeptChrome& a, const KeptChrome& b) { return a.lastUse < b.lastUse; }));
    }
    // The image is measured in device pixels: a 100 × 50 tile at ratio 1.5 gets 150 × 75. Setting
    // the ratio on it afterwards lets drawChrome() go on working in points.
    KeptChrome entry{
        .size = size,
        .pixelRatio = pixelRatio,
        .fill = tint,
        .dark = darkAppearance,
        .image = QImage((QSizeF(size) * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied),
        .lastUse = uses};
    entry.image.setDevicePixelRatio(pixelRatio);
    // A new QImage has undefined contents, and drawChrome() leaves the area outside the rounded
    // corners untouched.
    entry.image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved into the list.
        QPainter painter(&entry.image);
        drawChrome(painter, QRectF(QPointF(0, 0), QSizeF(size)), fill, darkAppearance);
    }
    images.push_back(std::move(entry));
    return images.back().image;
}

void TileChrome::paint(QPainter& painter, const QRectF& rect, const DynamicColor& fill,
                       bool darkAppearance) {
    // The wash and the border depend on the appearance alone, so tint and appearance settle every
    // colour in the picture; the rectangle is passed to PaintCache separately.
    const QByteArray key = "chrome " + QByteArray::number(fill.resolve(darkAppearance).rgba()) +
                           (darkAppearance ? " dark" : " light");
    PaintCache::draw(painter, key, rect,
                     [&](QPainter& into) { drawChrome(into, rect, fill, darkAppearance); });
}

void TileChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), fill_, isDarkAppearance(*this));
}

void TileChrome::changeEvent(QEvent* event) {
    // The appearance is looked up at paint time, so a repaint is enough to follow a change.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
