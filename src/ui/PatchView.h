#pragma once
// The patch screen: which fixtures the selected show drives, where and with how many channels,
// grouped by fixture group, with the groups' places on a small floor plan. The header names the
// show, sums the patch up and offers "Edit in cloud"; below it lie the floor plan tile and the
// fixture table, or a message while no patch has arrived or when it holds no fixtures. Pointing
// at a section of the table highlights its group on the plan.
//
// The screen only reads the model (`showPatch`, `selectedShowId`, `lightingPlot`) and calls
// `openEditShow()`; its one state of its own is the hovered group, which starts empty on every
// visit and is kept when the patch changes. Main thread only.

#include "show/ShowPatch.h"
#include "ui/DetailScreenFrame.h"
#include "ui/ShowBlueprintView.h"

#include <optional>

class QPushButton;

namespace harlune {

class DetailTable;
class PatchTable;
class PlainTextLabel;
class TileChrome;

class PatchView final : public DetailScreenFrame {
    Q_OBJECT

public:
    static constexpr int planHeight = 220;
    static inline const QString waitingMessage =
        QStringLiteral("Waiting for this show’s patch from the cloud…");
    static inline const QString noFixturesMessage =
        QStringLiteral("No fixtures are patched in this show.");

    PatchView(AppModel& model, std::function<void()> onBack, QWidget* parent = nullptr);

    // The show's name; "Patch" without a patch or for an empty name.
    static QString title(const std::optional<ShowPatch>& patch);
    // "12 fixtures · 3 groups · 2 overlapping"; the last part only when something overlaps.
    static QString summary(const ShowPatch& patch);

    const HighlightedGroup& hoveredGroup() const { return hoveredGroup_; }

    PlainTextLabel* titleLabel() const { return title_; }
    PlainTextLabel* summaryLabel() const { return summary_; }
    QPushButton* editButton() const { return edit_; }
    PlainTextLabel* waitingLabel() const { return waiting_; }
    PlainTextLabel* noFixturesLabel() const { return noFixtures_; }
    TileChrome* planTile() const { return planTile_; }
    ShowBlueprintView* blueprintView() const { return blueprint_; }
    DetailTable* tableContainer() const { return tableContainer_; }
    PatchTable* table() const { return table_; }

private:
    void showPatch();
    void showEditEnabled();
    void sectionEntered(const std::optional<QString>& group);
    void sectionLeft(const std::optional<QString>& group);
    void setHoveredGroup(const HighlightedGroup& group);

    HighlightedGroup hoveredGroup_;
    PlainTextLabel* title_ = nullptr;
    PlainTextLabel* summary_ = nullptr;
    QPushButton* edit_ = nullptr;
    PlainTextLabel* waiting_ = nullptr;
    TileChrome* planTile_ = nullptr;
    ShowBlueprintView* blueprint_ = nullptr;
    PlainTextLabel* noFixtures_ = nullptr;
    DetailTable* tableContainer_ = nullptr;
    PatchTable* table_ = nullptr;
};

} // namespace harlune
