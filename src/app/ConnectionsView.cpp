#include "app/ConnectionsView.h"

#include "app/AdaptiveColumnsLayout.h"
#include "app/ArtNetConnectionPanel.h"
#include "app/CloudConnectionPanel.h"
#include "app/EnttecConnectionPanel.h"
#include "app/ScreenHeader.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace harlune {

ConnectionsView::ConnectionsView(AppModel& model, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setAccessibleName(QStringLiteral("Connection configuration and diagnostics"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(screenInset, screenInset, screenInset, screenInset);
    column->setSpacing(itemSpacing);
    header_ = new ScreenHeader(QStringLiteral("Connections"), std::move(onBack));
    column->addWidget(header_);

    grid_ = new QWidget;
    auto* grid = new AdaptiveColumnsLayout(minimumColumnWidth, gridSpacing, grid_);
    cloud_ = new CloudConnectionPanel(model);
    artNet_ = new ArtNetConnectionPanel(model);
    enttec_ = new EnttecConnectionPanel(model);
    grid->addWidget(cloud_);
    grid->addWidget(artNet_);
    grid->addWidget(enttec_);
    column->addWidget(grid_);
    column->addStretch(1);
    scroll_->setWidget(page);
}

} // namespace harlune
