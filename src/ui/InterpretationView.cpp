/*
 * Mirrors three things from the model into widgets: the mode's label, the interpretation tree and
 * whether a shift may start. Model signals call the show methods, which read the current values
 * from the model again. On a separate path, followScreen turns the model's screen choice into
 * enter and leave, with entered_ keeping the two paired. The Shift button works the other way and
 * hands its request to the model's scheduler.
 */
#include "ui/InterpretationView.h"

#include "model/AppModel.h"
#include "model/ModelTask.h"
#include "ui/DetailTable.h"
#include "ui/InterpretationTable.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolPushButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace harlune {

InterpretationView::InterpretationView(AppModel& model, std::function<void()> onBack,
                                       QWidget* parent)
    : DetailScreenFrame(model, std::move(onBack), parent) {
    setAccessibleName(QStringLiteral("Current interpretation"));

    title_ = makeTitle();
    header()->addWidget(title_, 1, Qt::AlignVCenter);
    addTitleGap();
    shift_ = new SymbolPushButton(QStringLiteral("Shift"), Symbol::arrowTriangle2Circlepath, 12,
                                  FontWeight::semibold);
    shift_->setToolTip(QStringLiteral("Regenerate all lighting interpreters and the color scheme"));
    connect(shift_, &QPushButton::clicked, this, &InterpretationView::startShift);
    header()->addWidget(shift_, 0, Qt::AlignVCenter);

    message_ = makeEmptyState({});
    body()->addWidget(message_);
    table_ = new InterpretationTable;
    tableContainer_ = new DetailTable(table_);
    body()->addWidget(tableContainer_, 1);

    connect(&model, &AppModel::lightingModeSelectionChanged, this, &InterpretationView::showTitle);
    connect(&model, &AppModel::lightingModesChanged, this, &InterpretationView::showTitle);
    connect(&model, &AppModel::interpretationTreeChanged, this, &InterpretationView::showTree);
    connect(&model, &AppModel::isShiftingInterpretationChanged, this,
            &InterpretationView::showShiftEnabled);
    connect(&model, &AppModel::isSwitchingShowChanged, this, &InterpretationView::showShiftEnabled);
    connect(&model, &AppModel::screenChanged, this, &InterpretationView::followScreen);
    // The signals report later changes, so the first values are fetched here. followScreen comes
    // last because enter can refresh the tree, and the message and table are already set up by
    // then.
    showTitle();
    showTree();
    showShiftEnabled();
    followScreen();
}

// Leaves here so that the model's visible flag does not stay set once the view is gone; the model
// must therefore still exist at this point.
InterpretationView::~InterpretationView() {
    leave();
}

QList<InterpretationGroup> InterpretationView::shownGroups(const InterpretationTree& tree) {
    QList<InterpretationGroup> groups;
    for (const InterpretationGroup& group : tree.groups) {
        if (!group.rows.isEmpty()) {
            groups.append(group);
        }
    }
    return groups;
}

void InterpretationView::followScreen() {
    if (model().screen() == BridgeScreen::interpretation()) {
        enter();
    } else {
        leave();
    }
}

void InterpretationView::enter() {
    if (entered_) {
        return;
    }
    entered_ = true;
    // Read before the set below, because afterwards the flag is true in both cases and could no
    // longer tell a fresh entry from one where it was already set.
    const bool wasVisible = model().interpretationScreenVisible();
    model().setInterpretationScreenVisible(true);
    if (wasVisible) {
        return;
    }
    // Read at once instead of on the next refresh tick; the model publishes only a change.
    model().refreshInterpretationTree();
}

void InterpretationView::leave() {
    // A view that was not entered must leave the flag alone; followScreen also comes here from the
    // constructor when another screen is chosen.
    if (!entered_) {
        return;
    }
    entered_ = false;
    model().setInterpretationScreenVisible(false);
}

void InterpretationView::showTitle() {
    title_->setText(model().lightingModeSelection().label(model().lightingModes()));
}

void InterpretationView::showTree() {
    const std::optional<InterpretationTree>& tree = model().interpretationTree();
    // A missing tree and a tree whose groups have no rows both give an empty list and hide the
    // table; the message text tells them apart.
    const QList<InterpretationGroup> groups =
        tree ? shownGroups(*tree) : QList<InterpretationGroup>();
    if (!tree) {
        message_->setText(waitingMessage);
    } else if (groups.isEmpty()) {
        message_->setText(noInterpretersMessage);
    }
    message_->setVisible(groups.isEmpty());
    tableContainer_->setVisible(!groups.isEmpty());
    table_->setGroups(groups);
}

void InterpretationView::showShiftEnabled() {
    shift_->setEnabled(!model().isShiftingInterpretation() && !model().isSwitchingShow());
}

void InterpretationView::startShift() {
    // A task of its own, so the click returns at once; the model reports any failure. The
    // model owns the scheduler, so the task never starts once the model is gone.
    AppModel* target = &model();
    (void)ModelTask::start(model().scheduler(),
                           [target](CancelToken) { return target->shiftLightingInterpretation(); });
}

} // namespace harlune
