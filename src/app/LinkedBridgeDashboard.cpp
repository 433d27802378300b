#include "app/LinkedBridgeDashboard.h"

#include "model/AppModel.h"
#include "model/BrandFont.h"
#include "ui/LightingPlotBackground.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace harlune {

QFont LinkedBridgeDashboard::titleFont() {
    QFont font(QStringLiteral("Syne"));
    font.setPixelSize(32);
    font.setWeight(QFont::ExtraBold);
    return TextStyles::tracked(font, -1.4);
}

LinkedBridgeDashboard::LinkedBridgeDashboard(AppModel& model, Navigation navigation,
                                             QWidget* parent)
    : QWidget(parent), navigation_(std::move(navigation)) {
    setAccessibleName(QStringLiteral("Vantrel"));
    backdrop_ = new LightingPlotBackground(model.scheduler().clock(), this);
    backdrop_->setPlot(model.lightingPlot());
    connect(&model, &AppModel::lightingPlotChanged, this,
            [this, &model] { backdrop_->setPlot(model.lightingPlot()); });

    page_ = new QWidget(this);
    auto* page = new QVBoxLayout(page_);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(20);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(12);
    BrandFont::registerIfNeeded(*model.services().fontRegistrar);
    title_ = new PlainTextLabel(QStringLiteral("Vantrel"));
    title_->setFont(titleFont());
    title_->setColor(PlatformColors::label());
    title_->setElideMode(Qt::ElideNone);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    page->addLayout(header);
    page->addStretch(1);
}

void LinkedBridgeDashboard::resizeEvent(QResizeEvent* event) {
    backdrop_->setGeometry(rect());
    page_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace harlune
