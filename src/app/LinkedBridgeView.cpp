#include "app/LinkedBridgeView.h"

#include "app/AudioInputView.h"
#include "app/ConnectionsView.h"
#include "app/DropDiagnosticsPanel.h"
#include "app/LinkedBridgeDashboard.h"
#include "app/SheetOverlay.h"
#include "app/UniverseDetailView.h"
#include "model/AppModel.h"
#include "ui/InterpretationView.h"
#include "ui/LightingDeskView.h"
#include "ui/PatchView.h"

#include <QResizeEvent>

namespace harlune {

LinkedBridgeView::LinkedBridgeView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    sheet_ = new SheetOverlay([this] { model_.setShowingDropDiagnostics(false); }, this);
    connect(&model, &AppModel::screenChanged, this, &LinkedBridgeView::showScreen);
    connect(&model, &AppModel::showingDropDiagnosticsChanged, this, &LinkedBridgeView::showSheet);
    shown_ = model.screen();
    current_ = makeScreen(shown_);
    current_->setGeometry(rect());
    current_->show();
    showSheet();
}

void LinkedBridgeView::back() {
    model_.setHomeControl(std::nullopt);
    model_.setScreen(BridgeScreen::home());
}

QWidget* LinkedBridgeView::makeScreen(const BridgeScreen& screen) {
    AppModel& model = model_;
    const auto onBack = [this] { back(); };
    QWidget* made = nullptr;
    switch (screen.kind) {
    case BridgeScreen::Kind::home:
        made = new LinkedBridgeDashboard(
            model,
            {.onOpenConnections = [&model] { model.setScreen(BridgeScreen::connections()); },
             .onOpenAudioInput = [&model] { model.setScreen(BridgeScreen::microphone()); },
             .onOpenInterpretation = [&model] { model.setScreen(BridgeScreen::interpretation()); },
             .onOpenUniverse =
                 [&model](std::int64_t n) { model.setScreen(BridgeScreen::universe(n)); }},
            this);
        break;
    case BridgeScreen::Kind::universe:
        made = new UniverseDetailView(model, screen.universeNumber, onBack, this);
        break;
    case BridgeScreen::Kind::manualControl:
        made = new LightingDeskView(model, onBack, this);
        break;
    case BridgeScreen::Kind::patch:
        made = new PatchView(model, onBack, this);
        break;
    case BridgeScreen::Kind::connections:
        made = new ConnectionsView(model, onBack, this);
        break;
    case BridgeScreen::Kind::microphone:
        made = new AudioInputView(model, onBack, this);
        break;
    case BridgeScreen::Kind::interpretation:
        made = new InterpretationView(model, onBack, this);
        break;
    }
    return made;
}

void LinkedBridgeView::showScreen() {
    const BridgeScreen wanted = model_.screen();
    // Every assignment is announced, also an equal one: the same screen stays as it is.
    if (wanted == shown_ && current_) {
        return;
    }
    if (current_) {
        // The old screen may be the one whose Back button is still handling its click.
        current_->hide();
        current_->deleteLater();
    }
    shown_ = wanted;
    current_ = makeScreen(wanted);
    current_->setGeometry(rect());
    current_->show();
    if (sheet_->isVisible()) {
        sheet_->raise();
    }
}

void LinkedBridgeView::showSheet() {
    const bool wanted = model_.showingDropDiagnostics();
    if (wanted == sheet_->isPresented()) {
        return;
    }
    if (wanted) {
        sheet_->setGeometry(rect());
        sheet_->present(
            new DropDiagnosticsPanel(model_, [this] { model_.setShowingDropDiagnostics(false); }));
    } else {
        sheet_->close();
    }
}

void LinkedBridgeView::resizeEvent(QResizeEvent* event) {
    if (current_) {
        current_->setGeometry(rect());
    }
    sheet_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace harlune
