#pragma once
// The dashboard tile with which the operator chooses the lighting mode, one unit wide and 338
// points high. Two tabs: "Slider" shows the energy slider over the show's energy modes with
// their names beside it (top of the travel first, the names nearest the knob tinted violet);
// "Modes" lists every mode as a button under General, Show and Utility. Below sit two capsules:
// Shift and one that opens the interpretation screen.
//
// A leaf view: the owner sets the modes, the selection, the tab, and whether a show switch or a
// shift runs, and hears of the operator's choices through its actions. Setting the inputs never
// calls an action, so a model update does not come back as a choice; only a user move of the
// slider, a press of a mode or a tab does. Main thread only.

#include "show/LightingModeSelection.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace harlune {

class CapsuleButton;
class VerticalModeSlider;

class LightingModeTile final : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileHeight = 338;
    static constexpr double cornerRadius = 16;
    static constexpr int sliderWidth = 38;

    struct Actions {
        std::function<void(const LightingModeSelection&)> onSelect;
        std::function<void(const QString&)> onSelectTab;
        std::function<void()> onShift;
        std::function<void()> onOpenInterpretation;
    };

    struct Group {
        QString label;
        QString category;
        QList<LightingModeOption> modes;

        bool operator==(const Group&) const = default;
    };

    static const QStringList& tabs();
    // General, Show and Utility, in that order, each sorted by order index (stable); empty
    // groups and modes of any other category are left out.
    static std::vector<Group> groupedModes(const QList<LightingModeOption>& modes);
    // Whether the slider is shown: tab "Slider" and at least one energy mode.
    static bool showsSlider(const QString& tab, const QList<LightingModeOption>& energyModes);
    // The colour of the energy label of mode `index`.
    static QColor labelColor(int index, const LightingModeSelection& selection,
                             const QList<LightingModeOption>& energyModes, bool darkAppearance);

    explicit LightingModeTile(Actions actions, QWidget* parent = nullptr);

    void setModes(const QList<LightingModeOption>& modes);
    void setSelection(const LightingModeSelection& selection);
    void setSelectedTab(const QString& tab);
    void setIsUpdating(bool updating);
    void setIsShifting(bool shifting);

    const QList<LightingModeOption>& modes() const { return modes_; }
    const LightingModeSelection& selection() const { return selection_; }
    QList<LightingModeOption> energyModes() const { return energyModes_; }
    bool isShowingSlider() const;

    QList<QAbstractButton*> tabButtons() const { return tabButtons_; }
    VerticalModeSlider* slider() const { return slider_; }
    QWidget* energyLabels() const { return labels_; }
    // The mode list's buttons in shown order, and its group headers.
    QList<QAbstractButton*> modeButtons() const { return modeButtons_; }
    QStringList groupHeaders() const;
    CapsuleButton* shiftButton() const { return shift_; }
    CapsuleButton* interpretationButton() const { return interpretation_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildList();
    void showState();

    Actions actions_;
    QList<LightingModeOption> modes_;
    QList<LightingModeOption> energyModes_;
    LightingModeSelection selection_{QStringLiteral("blackout"), std::nullopt, 0};
    QString selectedTab_ = QStringLiteral("Slider");
    bool isUpdating_ = false;
    bool isShifting_ = false;

    QList<QAbstractButton*> tabButtons_;
    QStackedWidget* content_ = nullptr;
    VerticalModeSlider* slider_ = nullptr;
    QWidget* labels_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* listPage_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QList<QAbstractButton*> modeButtons_;
    QList<QWidget*> headers_;
    CapsuleButton* shift_ = nullptr;
    CapsuleButton* interpretation_ = nullptr;
};

} // namespace harlune
