#pragma once
// The interpretation screen's grid: five columns (group, "Move", "Dimmer", "Other",
// "Fixtures"), a row per interpretation row, with the interpreters as chips in the colours of
// their category. "Movement" parts go to "Move", "Dimmer" parts to "Dimmer" and every other
// category to "Other" (exact, case-sensitive names). The group's label stands on its first row
// only; dividers lie under the column titles and between groups. Texts wrap instead of being
// cut. The grid is painted by this one widget; `layoutFor` places every cell for a width, and
// tests read it. Every row reaches assistive technologies as one element. Main thread only.

#include "show/InterpretationTree.h"
#include "ui/AccessibleRows.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <array>
#include <vector>

namespace harlune {

class InterpretationTable final : public QWidget, public AccessibleRows {
    Q_OBJECT

public:
    static constexpr double sideInset = 14;
    static constexpr double columnSpacing = 12;
    static constexpr double cellVerticalInset = 8;
    static constexpr double chipSpacing = 6;
    enum Column { groupColumn, moveColumn, dimmerColumn, otherColumn, fixturesColumn };
    static constexpr int columnCount = 5;

    struct Chip {
        QRectF rect;
        InterpretationLabelPart part;
    };
    struct Row {
        // The whole row across the grid, cell insets included.
        QRectF rect;
        int group = -1;
        int row = -1;
        // The texts' rectangles (the group cell's is empty after a group's first row).
        QRectF groupText;
        QRectF fixturesText;
        std::vector<Chip> chips;
    };
    struct Layout {
        std::array<double, columnCount> columnLeft{};
        std::array<double, columnCount> columnWidth{};
        double gridLeft = 0;
        double gridRight = 0;
        // The column titles' line, insets included.
        QRectF header;
        // The top edge of every divider, in order.
        std::vector<double> dividers;
        std::vector<Row> rows;
        double height = 0;
    };

    static Layout layoutFor(const QList<InterpretationGroup>& groups, double width);
    // The parts of `row` in `column`, in row order; none for the group and fixtures columns.
    static QList<InterpretationLabelPart> partsIn(const InterpretationRow& row, Column column);
    // "Group: a + b on fixtures" for a group's first row, "a + b on fixtures" after it.
    static QString rowText(const InterpretationGroup& group, int row);
    static QString columnTitle(Column column);

    static QFont groupFont();
    static QFont fixturesFont();

    explicit InterpretationTable(QWidget* parent = nullptr);

    void setGroups(const QList<InterpretationGroup>& groups);
    const QList<InterpretationGroup>& groups() const { return groups_; }
    const Layout& layout() const { return layout_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int accessibleRowCount() const override;
    QString accessibleRowName(int index) const override;
    QRect accessibleRowRect(int index) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QList<InterpretationGroup> groups_;
    Layout layout_;
};

} // namespace harlune
