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
    // The one drop-diagnostics sheet of the window, for the menu's command and the drop tile
    // alike: Esc and "Done" end it for both, and any end of it writes the model's flag back.
    sheet_ = new SheetOverlay([this] { sheet_->close(); }, this);
    connect(sheet_, &SheetOverlay::closed, this, [this] {
        if (model_.showingDropDiagnostics()) {
            model_.setShowingDropDiagnostics(false);
        }
    });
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
    case BridgeScreen::Kind::home: {
        auto* dashboard = new LinkedBridgeDashboard(
            model,
            {.onOpenConnections = [&model] { model.setScreen(BridgeScreen::connections()); },
             .onOpenAudioInput = [&model] { model.setScreen(BridgeScreen::microphone()); },
             .onOpenInterpretation = [&model] { model.setScreen(BridgeScreen::interpretation()); },
             .onOpenUniverse =
                 [&model](std::int64_t n) { model.setScreen(BridgeScreen::universe(n)); }},
            this);
        dashboard->shareDiagnosticsSheet(sheet_);
        made = dashboard;
        break;
    }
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
    if (wanted == sheet_->isPresentedFor(this)) {
        return;
    }
    if (wanted) {
        sheet_->setGeometry(rect());
        // With the drop tile's panel up, the flag shows that one.
        sheet_->presentFor(
            this, [this] { return new DropDiagnosticsPanel(model_, [this] { sheet_->close(); }); });
    } else {
        sheet_->withdraw(this);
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
