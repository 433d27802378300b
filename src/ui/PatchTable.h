#pragma once
// The patch screen's table: a column header, then for every fixture group a divider and a
// section with the group's name, its fixture count and one row per fixture (universe, start
// address, channel width, name, fixture type, status chip). The whole table is painted by this
// one widget, row by row inside the exposed area only, so a patch of thousands of fixtures costs
// no widgets; `layoutFor` places every line for a width, and tests read it.
//
// Pointing at a section reports it (`sectionEntered`, `sectionLeft`); the screen decides what is
// hovered and hands it back with `setHoveredGroup`, which tints the matching sections. Texts from
// the patch are drawn as plain text. Every row reaches assistive technologies as one element
// that merges its cells. Main thread only.

#include "show/ShowPatch.h"
#include "ui/AccessibleRows.h"
#include "ui/ShowBlueprintView.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

namespace harlune {

class PatchTable final : public QWidget, public AccessibleRows {
    Q_OBJECT

public:
    static constexpr double universeWidth = 34;
    static constexpr double addressWidth = 64;
    static constexpr double widthWidth = 52;
    static constexpr double statusWidth = 76;
    static constexpr double columnSpacing = 12;
    static constexpr double sideInset = 14;

    // The six cells of one row, or of the column header.
    struct Cells {
        QRectF universe;
        QRectF address;
        QRectF width;
        QRectF name;
        QRectF fixtureType;
        QRectF status;
    };

    struct Line {
        enum class Kind { columnHeader, divider, groupHeader, fixture };
        Kind kind = Kind::divider;
        // The whole line, insets included, across the table's width.
        QRectF rect;
        // The line's content, insets taken off.
        QRectF content;
        int group = -1;
        int fixture = -1;
    };
    struct Section {
        // Group header, rows and the room below them: the hover area and the tint.
        QRectF rect;
        int group = -1;
    };
    struct Layout {
        std::vector<Line> lines;
        std::vector<Section> sections;
        double height = 0;
    };

    enum class Status { none, overlap, disabled };

    static Layout layoutFor(const QList<PatchGroup>& groups, double width);
    static Cells cellsFor(const QRectF& content);
    static Status statusOf(const PatchFixture& fixture);
    // The status chip of `status` for a row whose status cell is `cell`; empty for none.
    static QRectF chipRect(Status status, const QRectF& cell);
    // "Ungrouped" for the group without a name.
    static QString groupTitle(const PatchGroup& group);
    // "—" for a fixture without a name.
    static QString displayedName(const PatchFixture& fixture);
    // The row's cells as one text, as it is read out.
    static QString rowText(const PatchFixture& fixture);

    static QFont rowFont();
    static QFont chipFont();
    static QFont groupNameFont();
    static QFont countFont();

    explicit PatchTable(QWidget* parent = nullptr);

    void setGroups(const QList<PatchGroup>& groups);
    const QList<PatchGroup>& groups() const { return groups_; }
    void setHoveredGroup(const HighlightedGroup& group);
    const HighlightedGroup& hoveredGroup() const { return hovered_; }
    // For the current width.
    const Layout& layout() const { return layout_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int accessibleRowCount() const override;
    QString accessibleRowName(int index) const override;
    QRect accessibleRowRect(int index) const override;

signals:
    // The pointer moved into, or out of, the section of `group` (no name: the ungrouped one).
    void sectionEntered(const std::optional<QString>& group);
    void sectionLeft(const std::optional<QString>& group);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    // The index of the section at `point`; `onDivider` for a divider (no change), -1 for none.
    static constexpr int onDivider = -2;
    int sectionAt(QPointF point) const;
    void pointerMovedTo(int section);
    void paintLine(QPainter& painter, const Line& line, bool dark) const;
    bool isHovered(const PatchGroup& group) const;

    QList<PatchGroup> groups_;
    HighlightedGroup hovered_;
    Layout layout_;
    // The lines read out: all but the dividers.
    std::vector<int> spokenLines_;
    int pointerSection_ = -1;
};

} // namespace harlune
