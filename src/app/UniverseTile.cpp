#include "app/UniverseTile.h"

#include "app/DmxCanvas.h"
#include "app/TileFrame.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace harlune {

UniverseTile::UniverseTile(std::int64_t universe, const QString& destinationLabel,
                           std::vector<std::uint8_t> channels, QWidget* parent)
    : QAbstractButton(parent), universe_(universe), channels_(std::move(channels)) {
    tileFrame(*this, dashboardTileHeight);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(lineSpacing);
    title_ = new PlainTextLabel(QStringLiteral("Universe ") + QString::number(universe));
    title_->setFont(TextStyles::systemFont(14, FontWeight::semibold));
    title_->setColor(PlatformColors::label());
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    destination_ = new PlainTextLabel(destinationLabel);
    destination_->setFont(TextStyles::systemFont(11, FontWeight::medium));
    destination_->setColor(PlatformColors::secondaryLabel());
    destination_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    destination_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(title_);
    column->addWidget(destination_);
    column->addStretch(1);
    updateAccessibleName();
}

void UniverseTile::setUniverse(std::int64_t universe) {
    universe_ = universe;
    title_->setText(QStringLiteral("Universe ") + QString::number(universe));
    updateAccessibleName();
}

void UniverseTile::setDestinationLabel(const QString& label) {
    destination_->setText(label);
    updateAccessibleName();
}

void UniverseTile::setChannels(std::vector<std::uint8_t> channels) {
    // The preview is announced every frame, mostly with the levels it already had.
    if (channels == channels_) {
        return;
    }
    // Only the cells whose level changed are repainted: the titles over the picture and the
    // backdrop beneath its corners are left alone when those cells lie elsewhere.
    const auto byteAt = [](const std::vector<std::uint8_t>& levels, std::size_t i) {
        return i < levels.size() ? levels[i] : std::uint8_t(0);
    };
    int firstRow = DmxCanvas::rows;
    int lastRow = -1;
    int firstColumn = DmxCanvas::columns;
    int lastColumn = -1;
    for (int row = 0; row < DmxCanvas::rows; ++row) {
        for (int column = 0; column < DmxCanvas::columns; ++column) {
            const std::size_t i = std::size_t(row * DmxCanvas::columns + column);
            if (byteAt(channels, i) != byteAt(channels_, i)) {
                firstRow = std::min(firstRow, row);
                lastRow = std::max(lastRow, row);
                firstColumn = std::min(firstColumn, column);
                lastColumn = std::max(lastColumn, column);
            }
        }
    }
    channels_ = std::move(channels);
    pictureStale_ = true;
    if (lastRow < 0) {
        return;
    }
    const double cellWidth = double(width()) / DmxCanvas::columns;
    const double cellHeight = double(height()) / DmxCanvas::rows;
    // A pixel of slack round the cells: each pixel shows the cell nearest its centre.
    update(QRectF(firstColumn * cellWidth, firstRow * cellHeight,
                  (lastColumn - firstColumn + 1) * cellWidth, (lastRow - firstRow + 1) * cellHeight)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

void UniverseTile::updateAccessibleName() {
    setAccessibleName(title_->text());
    setAccessibleDescription(destination_->text());
}

void UniverseTile::compose(bool dark, double ratio) {
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const ComposedFor wanted{.pixels = pixels, .ratio = ratio, .dark = dark};
    if (!pictureStale_ && composedFor_ == wanted) {
        return;
    }
    const QRectF area(rect());
    const QImage& chrome = TileChrome::image(size(), ratio, TilePalette::surface(), dark);
    if (outline_.size() != pixels || composedFor_.ratio != ratio) {
        // The outline is drawn once per size: inside the one-point hairline, its radius one less.
        outline_ = QImage(pixels, QImage::Format_Alpha8);
        outline_.setDevicePixelRatio(ratio);
        outline_.fill(Qt::transparent);
        QPainter painter(&outline_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const double hairline = 1.0;
        painter.drawRoundedRect(area.adjusted(hairline, hairline, -hairline, -hairline),
                                TileChrome::cornerRadius - hairline,
                                TileChrome::cornerRadius - hairline);
    }
    // Only the cells whose level changed are laid again on a picture of the same size and look.
    const bool sameLook = composedFor_ == wanted && picture_.size() == pixels;
    if (picture_.size() != pixels) {
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    picture_.setDevicePixelRatio(ratio);
    DmxPixelBackground::compose(picture_, chrome, outline_, channels_, dark, backgroundOpacity,
                                sameLook ? &shownChannels_ : nullptr);
    shownChannels_ = channels_;
    composedFor_ = wanted;
    pictureStale_ = false;
}

void UniverseTile::paintEvent(QPaintEvent* event) {
    const double ratio = devicePixelRatioF();
    compose(isDarkAppearance(*this), ratio);
    // One copy per rectangle of the region: a copy clipped to a region of several goes through
    // the span blender, which Qt splits across its thread pool.
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        painter.drawImage(QRectF(area), picture_,
                          QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
}

void UniverseTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace harlune
