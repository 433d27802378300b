/*
 * Keeps a column with no margins in step with the model: an optional banner at index 0 and one
 * main view below it. Model signals call showBanner and showMainView, which compare the model's
 * state with the pointers that are set and build or drop widgets only where the two disagree. The
 * constructor calls both once, because signals tell only of later changes. The first showEvent
 * separately schedules the model's start-up.
 */
#include "app/ContentView.h"

#include "app/AppUpdateBanner.h"
#include "app/LinkToCloudView.h"
#include "app/LinkedBridgeView.h"
#include "model/AppModel.h"
#include "platform/Scheduler.h"

#include <QVBoxLayout>

namespace harlune {

ContentView::ContentView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setMinimumSize(minimumWidth, minimumHeight);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    connect(&model, &AppModel::appUpdateDownloadURLChanged, this, &ContentView::showBanner);
    connect(&model, &AppModel::showsLinkedWorkspaceChanged, this, &ContentView::showMainView);
    connect(&model, &AppModel::screenChanged, this, &ContentView::showMainView);
    showBanner();
    showMainView();
}

// Defaulted here, where Timer is a complete type; the header only declares it, and unique_ptr
// needs the whole type to delete it.
ContentView::~ContentView() = default;

AppUpdateBanner* ContentView::banner() const {
    return banner_;
}

LinkToCloudView* ContentView::linkScreen() const {
    return linkScreen_;
}

LinkedBridgeView* ContentView::router() const {
    return router_;
}

bool ContentView::showsLinkScreen(const AppModel& model) {
    return !model.showsLinkedWorkspace() && model.screen() == BridgeScreen::home();
}

void ContentView::showBanner() {
    const std::optional<QUrl>& url = model_.appUpdateDownloadURL();
    if (!url) {
        if (banner_) {
            // Deleted on a later turn, so a banner whose own handler led here outlives that
            // handler. Clearing the pointer lets the next URL build a new one.
            banner_->hide();
            banner_->deleteLater();
            banner_ = nullptr;
        }
        return;
    }
    if (banner_) {
        banner_->setDownloadURL(*url);
        return;
    }
    AppModel* model = &model_;
    banner_ = new AppUpdateBanner(
        [model](const QUrl& download) { (void)model->services().urlOpener->open(download); }, *url,
        this);
    column_->insertWidget(0, banner_);
}

void ContentView::showMainView() {
    const bool link = showsLinkScreen(model_);
    // Returns when the wanted view is already up. On the first call with no link screen wanted,
    // both sides of the comparison are false although nothing is shown yet; the test of router_
    // makes sure the router is then built.
    if (link == !linkScreen_.isNull() && (link || router_)) {
        return;
    }
    // The old view may be handling the event that changed the state: it goes on a later turn.
    for (QWidget* old : {static_cast<QWidget*>(linkScreen_), static_cast<QWidget*>(router_)}) {
        if (old != nullptr) {
            old->hide();
            old->deleteLater();
        }
    }
    linkScreen_ = nullptr;
    router_ = nullptr;
    QWidget* view = nullptr;
    if (link) {
        linkScreen_ = new LinkToCloudView(model_, this);
        view = linkScreen_;
    } else {
        router_ = new LinkedBridgeView(model_, this);
        view = router_;
    }
    column_->addWidget(view, 1);
    // A child added to a parent that is already visible has to be shown explicitly.
    view->show();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (bootstrapScheduled_) {
        return;
    }
    bootstrapScheduled_ = true;
    bootstrapStart_ = model_.scheduler().after(0, [this] {
        bootstrapRan_ = true;
        // The program starts the model before it builds the window, so the lights never wait
        // for it; a model started that way is not started twice.
        if (!model_.hasBootstrapped()) {
            model_.bootstrap();
        }
    });
}

} // namespace harlune
