#pragma once
// The rounded background of every tile, card and table: corner radius 14, the tile's tint at
// opacity 0.72 over a translucent wash, and a one-point hairline wholly inside the edge. A
// frosted blur-behind material has no QPainter form; the wash of
// PlatformColors::ultraThinMaterial is its flat equivalent. The chrome of each size, tint and
// appearance is drawn once into an image kept for later paints, which copy it. Main thread only.
//
// Use it as a widget behind a tile's children, or call paint() from a painter of one's own.

#include "ui/DynamicColor.h"

#include <QPainterPath>
#include <QWidget>

class QPainter;

namespace harlune {

class TileChrome : public QWidget {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 14.0;
    static constexpr double fillOpacity = 0.72;

    explicit TileChrome(const DynamicColor& fill, QWidget* parent = nullptr);

    void setFill(const DynamicColor& fill);
    const DynamicColor& fill() const { return fill_; }

    // Draws the chrome filling `rect` in the given appearance, as a copy of a kept picture.
    static void paint(QPainter& painter, const QRectF& rect, const DynamicColor& fill,
                      bool darkAppearance);
    // The chrome of a tile of `size` points at `pixelRatio`, premultiplied ARGB, drawn on first
    // use and kept (the few most recent sizes, tints and appearances).
    static const QImage& image(QSize size, double pixelRatio, const DynamicColor& fill,
                               bool darkAppearance);
    // The rounded outline that tiles clip their content to.
    static QPainterPath shape(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    DynamicColor fill_;
};

} // namespace harlune
