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
    update();
}

void UniverseTile::updateAccessibleName() {
    setAccessibleName(title_->text());
    setAccessibleDescription(destination_->text());
}

void UniverseTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = isDarkAppearance(*this);
    const QRectF area(rect());
    // The chrome is the same from frame to frame: drawn once per size and appearance.
    const double ratio = devicePixelRatioF();
    if (chrome_.isNull() || chromeDark_ != dark || chrome_.devicePixelRatio() != ratio ||
        chrome_.size() != (QSizeF(size()) * ratio).toSize()) {
        chrome_ = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        chrome_.setDevicePixelRatio(ratio);
        chrome_.fill(Qt::transparent);
        QPainter chromePainter(&chrome_);
        TileChrome::paint(chromePainter, area, TilePalette::surface(), dark);
        chromeDark_ = dark;
    }
    painter.drawImage(QPointF(0, 0), chrome_);
    DmxPixelBackground::paintInto(painter, TileChrome::shape(area), area, channels_, dark,
                                  backgroundOpacity, cells_);
}

void UniverseTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace harlune
