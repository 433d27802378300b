#include "ui/DetailScreenFrame.h"

#include "model/AppModel.h"
#include "ui/BackButton.h"
#include "ui/LightingPlotBackground.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace harlune {

DetailScreenFrame::DetailScreenFrame(AppModel& model, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), model_(model) {
    // Virtual time in tests, the steady clock in the application: the flicker follows the
    // model's own clock.
    backdrop_ = new LightingPlotBackground(model.scheduler().clock(), this);
    backdrop_->setPlot(model.lightingPlot());
    connect(&model, &AppModel::lightingPlotChanged, this,
            [this] { backdrop_->setPlot(model_.lightingPlot()); });

    column_ = new QWidget(this);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(screenInset, screenInset, screenInset, screenInset);
    column->setSpacing(sectionSpacing);

    header_ = new QHBoxLayout;
    header_->setSpacing(headerSpacing);
    backButton_ = new BackButton(std::move(onBack));
    header_->addWidget(backButton_, 0, Qt::AlignVCenter);
    column->addLayout(header_);

    body_ = new QVBoxLayout;
    body_->setSpacing(sectionSpacing);
    column->addLayout(body_, 1);
}

void DetailScreenFrame::addTitleGap() {
    // A spacer item takes no layout spacing of its own: the gap is the least room plus the
    // spacing that stands on each side of it.
    header_->addSpacing(titleGap + headerSpacing);
}

PlainTextLabel* DetailScreenFrame::makeTitle(QWidget* parent) {
    auto* title = new PlainTextLabel({}, parent);
    title->setFont(TextStyles::systemFont(24, FontWeight::semibold));
    title->setColor(PlatformColors::label());
    title->setElideMode(Qt::ElideRight);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return title;
}

PlainTextLabel* DetailScreenFrame::makeEmptyState(const QString& message, QWidget* parent) {
    auto* label = new PlainTextLabel(message, parent);
    label->setFont(TextStyles::systemFont(13, FontWeight::medium));
    label->setColor(PlatformColors::secondaryLabel());
    label->setElideMode(Qt::ElideNone);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    return label;
}

void DetailScreenFrame::resizeEvent(QResizeEvent* event) {
    // The backdrop lies under the whole screen, the column over it.
    backdrop_->setGeometry(rect());
    column_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace harlune
