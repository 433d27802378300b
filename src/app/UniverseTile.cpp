#include "app/UniverseTile.h"

#include "app/DmxCanvas.h"
#include "app/TileFrame.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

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
    channels_ = std::move(channels);
    pictureStale_ = true;
    update();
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

void UniverseTile::paintEvent(QPaintEvent*) {
    compose(isDarkAppearance(*this), devicePixelRatioF());
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture_);
}

void UniverseTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace harlune
