/*
 * Builds the patch screen's widgets once, then refills them and switches their visibility as the
 * model reports changes. A new patch runs through `showPatch`, which feeds the plan and the table;
 * a new selection affects the edit button alone. Hovering takes a separate loop: the table reports
 * a section, this class stores the group and hands it to both the plan and the table, so the two
 * stay in step.
 */
#include "ui/PatchView.h"

#include "model/AppModel.h"
#include "ui/DetailTable.h"
#include "ui/PatchTable.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolPushButton.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace harlune {

namespace {

// The plural is a bare "s" for every count but 1, zero included: "1 group", "0 groups". A noun
// with an irregular plural would come out wrong.
QString counted(std::int64_t count, const char* noun) {
    QString text = QString::number(count) + u' ' + QString::fromLatin1(noun);
    if (count != 1) {
        text += u's';
    }
    return text;
}

} // namespace

QString PatchView::title(const std::optional<ShowPatch>& patch) {
    if (!patch || patch->showName.isEmpty()) {
        return QStringLiteral("Patch");
    }
    return patch->showName;
}

QString PatchView::summary(const ShowPatch& patch) {
    QStringList parts{counted(patch.fixtureCount(), "fixture"),
                      counted(patch.groups.size(), "group")};
    const std::int64_t overlapping = patch.overlapCount();
    if (overlapping > 0) {
        parts.append(QString::number(overlapping) + QStringLiteral(" overlapping"));
    }
    return parts.join(QStringLiteral(" · "));
}

PatchView::PatchView(AppModel& model, std::function<void()> onBack, QWidget* parent)
    : DetailScreenFrame(model, std::move(onBack), parent) {
    setAccessibleName(QStringLiteral("Show patch"));

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = makeTitle();
    titles->addWidget(title_);
    summary_ = new PlainTextLabel;
    summary_->setFont(TextStyles::systemFont(12));
    summary_->setColor(TilePalette::inkMuted());
    // Ignoring the width hint keeps a long summary from forcing the header wider.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    titles->addWidget(summary_);
    header()->addLayout(titles, 1);
    addTitleGap();
    edit_ = new SymbolPushButton(QStringLiteral("Edit in cloud"), Symbol::link, 12,
                                 FontWeight::semibold);
    // `this->` is needed because the constructor's parameter `model` hides the method of that
    // name, and the lambda doesn't capture the parameter.
    connect(edit_, &QPushButton::clicked, this, [this] { this->model().openEditShow(); });
    header()->addWidget(edit_, 0, Qt::AlignVCenter);

    waiting_ = makeEmptyState(waitingMessage);
    body()->addWidget(waiting_);

    planTile_ = new TileChrome(TilePalette::surface());
    planTile_->setFixedHeight(planHeight);
    auto* planLayout = new QVBoxLayout(planTile_);
    planLayout->setContentsMargins(0, 0, 0, 0);
    blueprint_ = new ShowBlueprintView(ShowBlueprint::empty,
                                       ShowBlueprintView::Style{18, 9, 20, true}, hoveredGroup_);
    planLayout->addWidget(blueprint_);
    body()->addWidget(planTile_);

    noFixtures_ = makeEmptyState(noFixturesMessage);
    body()->addWidget(noFixtures_);

    table_ = new PatchTable;
    tableContainer_ = new DetailTable(table_);
    body()->addWidget(tableContainer_, 1);
    connect(table_, &PatchTable::sectionEntered, this, &PatchView::sectionEntered);
    connect(table_, &PatchTable::sectionLeft, this, &PatchView::sectionLeft);

    connect(&model, &AppModel::showPatchChanged, this, &PatchView::showPatch);
    connect(&model, &AppModel::selectedShowIdChanged, this, &PatchView::showEditEnabled);
    // The signals report later changes only, so the current state is pulled in here, once every
    // widget that `showPatch` dereferences exists.
    showPatch();
    showEditEnabled();
}

void PatchView::showPatch() {
    const std::optional<ShowPatch>& patch = model().showPatch();
    title_->setText(title(patch));
    summary_->setVisible(patch.has_value());
    summary_->setText(patch ? summary(*patch) : QString());

    // Three states follow: no patch shows the waiting message alone, a patch with 0 fixtures shows
    // the plan and the empty message, and one with fixtures shows the plan and the table.
    const bool hasFixtures = patch && patch->fixtureCount() > 0;
    waiting_->setVisible(!patch);
    planTile_->setVisible(patch.has_value());
    noFixtures_->setVisible(patch && !hasFixtures);
    tableContainer_->setVisible(hasFixtures);
    if (patch) {
        blueprint_->setBlueprint(patch->blueprint);
        table_->setGroups(patch->groups);
    } else {
        // The plan keeps its last blueprint, hidden along with its tile.
        table_->setGroups({});
    }
}

// Depends on the selection, not the patch, so editing can be offered while the patch is still
// awaited.
void PatchView::showEditEnabled() {
    edit_->setEnabled(model().selectedShowId().has_value());
}

void PatchView::sectionEntered(const std::optional<QString>& group) {
    // The outer optional is filled even when `group` is empty, so hovering the ungrouped section
    // differs from hovering nothing.
    setHoveredGroup(HighlightedGroup(std::in_place, group));
}

// Moving from A to B may report B entered, then A left; B is stored by then, doesn't equal A, and
// stays highlighted.
void PatchView::sectionLeft(const std::optional<QString>& group) {
    // Only the section that is hovered clears it: a neighbour's enter may have come first.
    if (hoveredGroup_.has_value() && *hoveredGroup_ == group) {
        setHoveredGroup(std::nullopt);
    }
}

void PatchView::setHoveredGroup(const HighlightedGroup& group) {
    hoveredGroup_ = group;
    blueprint_->setHighlightedGroup(group);
    table_->setHoveredGroup(group);
}

} // namespace harlune
