/*
 * Lays out and paints a table of groups, each row showing category chips in three columns between
 * the group's label and a fixtures text. layoutFor turns groups and a width into rectangles, and
 * relayout keeps the result for the widget's width in layout_. Painting, tooltips and the
 * accessible rows all read that stored layout. Its rows hold indexes into groups_, so it has to be
 * rebuilt whenever the groups or the width change. heightForWidth lays out any other width on the
 * side and keeps only the height.
 */
#include "ui/InterpretationTable.h"

#include "ui/AnimationCategoryPalette.h"
#include "ui/CategoryChip.h"
#include "ui/DetailTable.h"
#include "ui/DynamicColor.h"
#include "ui/TextStyles.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace harlune {

namespace {

constexpr int wrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
// Stands for "no limit" where text is measured and a finite size has to be given.
constexpr double unbounded = 1e6;

// otherColumn takes each part whose category differs from both of these names, compared
// case-sensitively, so a category spelled differently lands there.
const QString kMovement = QStringLiteral("Movement");
const QString kDimmer = QStringLiteral("Dimmer");

// Rounded up, so that a column of exactly this width does not wrap its text for want of a fraction
// of a pixel.
double textWidth(const QFont& font, const QString& text) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

QSizeF wrappedSize(const QFont& font, const QString& text, double width) {
    const QFontMetricsF metrics(font);
    // Wrapping gets a width of at least 1 even in a column squeezed to 0. A word too long to break
    // can stick out of the bounds, so the width returned is capped at the column's; the height is
    // at least one line, even for an empty text.
    const QRectF bounds =
        metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), unbounded), wrapFlags, text);
    return {std::min(std::ceil(bounds.width()), std::max(width, 0.0)),
            std::ceil(std::max(bounds.height(), metrics.height()))};
}

// Widths for columns whose natural widths sum to more than `room`: the narrow ones keep theirs,
// the wide ones share what is left equally.
std::array<double, InterpretationTable::columnCount>
fitted(const std::array<double, InterpretationTable::columnCount>& natural, double room) {
    // Goes from the narrowest width up; share is an equal part of the room left for the columns
    // not yet placed. The first width to reach its share makes that share the cap for itself and
    // all wider ones. For a room of 300 and widths 40, 50, 60, 100 and 200, the shares are 60, 65,
    // 70 and then 150 / 2 = 75, which 100 reaches: the result is 40, 50, 60, 75, 75.
    std::array<double, InterpretationTable::columnCount> sorted = natural;
    std::sort(sorted.begin(), sorted.end());
    double cap = 0;
    double used = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const double remaining = double(sorted.size() - i);
        const double share = (room - used) / remaining;
        if (sorted[i] >= share) {
            cap = std::max(share, 0.0);
            break;
        }
        used += sorted[i];
        // If no width reaches its share, the cap ends as the widest one and cuts nothing.
        cap = sorted[i];
    }
    std::array<double, InterpretationTable::columnCount> widths{};
    // Applies the cap to the unsorted widths, so that each column keeps its place.
    for (std::size_t i = 0; i < natural.size(); ++i) {
        widths[i] = std::min(natural[i], cap);
    }
    return widths;
}

} // namespace

QFont InterpretationTable::groupFont() {
    return TextStyles::systemFont(13, FontWeight::semibold);
}

QFont InterpretationTable::fixturesFont() {
    return TextStyles::systemFont(11);
}

QString InterpretationTable::columnTitle(Column column) {
    switch (column) {
    case groupColumn:
        return QStringLiteral("Group");
    case moveColumn:
        return QStringLiteral("Move");
    case dimmerColumn:
        return QStringLiteral("Dimmer");
    case otherColumn:
        return QStringLiteral("Other");
    case fixturesColumn:
        return QStringLiteral("Fixtures");
    }
    return {};
}

QList<InterpretationLabelPart> InterpretationTable::partsIn(const InterpretationRow& row,
                                                            Column column) {
    switch (column) {
    case moveColumn:
        return row.partsIn(kMovement);
    case dimmerColumn:
        return row.partsIn(kDimmer);
    case otherColumn: {
        QList<InterpretationLabelPart> other;
        for (const InterpretationLabelPart& part : row.parts) {
            if (part.category != kMovement && part.category != kDimmer) {
                other.append(part);
            }
        }
        return other;
    }
    case groupColumn:
    case fixturesColumn:
        break;
    }
    return {};
}

QString InterpretationTable::rowText(const InterpretationGroup& group, int row) {
    // `row` must be a valid index into the group's rows. With group label A, row label B and
    // fixtures C, row 0 reads "A: B on C" and a later row "B on C".
    const InterpretationRow& shown = group.rows[row];
    QString text = row == 0 ? group.label + QStringLiteral(": ") : QString();
    return text + shown.label() + QStringLiteral(" on ") + shown.fixtureLabel;
}

InterpretationTable::Layout InterpretationTable::layoutFor(const QList<InterpretationGroup>& groups,
                                                           double width) {
    // Works in three passes: the natural width of each column, then the widths and left edges that
    // fit the table, then the rectangles from top to bottom, with y as the lower edge of what is
    // placed so far.
    const QFont titleFont = DetailTable::columnTitleFont();
    std::array<double, columnCount> natural{};
    for (int c = 0; c < columnCount; ++c) {
        // Measured in upper case because paintColumnTitle draws the titles that way. This is the
        // least natural width of a column, whatever the rows hold.
        natural[std::size_t(c)] = textWidth(titleFont, columnTitle(Column(c)).toUpper());
    }
    for (const InterpretationGroup& group : groups) {
        // A group without rows is not shown, so its label must not widen the column.
        if (!group.rows.isEmpty()) {
            natural[groupColumn] =
                std::max(natural[groupColumn], textWidth(groupFont(), group.label));
        }
        for (const InterpretationRow& row : group.rows) {
            for (const Column c : {moveColumn, dimmerColumn, otherColumn}) {
                for (const InterpretationLabelPart& part : partsIn(row, c)) {
                    // Chips in a cell stand one below another, so the widest chip counts, not the
                    // sum.
                    natural[c] =
                        std::max(natural[c], CategoryChip::sizeFor(part.label, unbounded).width());
                }
            }
            natural[fixturesColumn] =
                std::max(natural[fixturesColumn], textWidth(fixturesFont(), row.fixtureLabel));
        }
    }

    Layout layout;
    // Five columns would have four gaps, hence columnCount - 1. When insets and gaps alone exceed
    // the width, the room is 0 rather than negative, and every column shrinks to 0.
    const double room = std::max(width - 2 * sideInset - (columnCount - 1) * columnSpacing, 0.0);
    const double total = std::accumulate(natural.begin(), natural.end(), 0.0);
    if (total <= room) {
        layout.columnWidth = natural;
        // The fixtures column takes the rest, so the grid and its dividers span the table.
        layout.columnWidth[fixturesColumn] += room - total;
    } else {
        layout.columnWidth = fitted(natural, room);
    }
    double x = sideInset;
    for (int c = 0; c < columnCount; ++c) {
        layout.columnLeft[std::size_t(c)] = x;
        // No gap follows the last column, so x ends on its right edge, which becomes gridRight.
        x += layout.columnWidth[std::size_t(c)] + (c + 1 < columnCount ? columnSpacing : 0);
    }
    layout.gridLeft = sideInset;
    layout.gridRight = x;

    double y = 0;
    const double titleHeight = std::ceil(QFontMetricsF(titleFont).height());
    layout.header = QRectF(layout.gridLeft, y, layout.gridRight - layout.gridLeft,
                           titleHeight + 2 * cellVerticalInset);
    y = layout.header.bottom();
    layout.dividers.push_back(y);
    // A divider is one point high with y as its top edge, so what follows starts below it.
    y += 1;

    int shownGroups = 0;
    for (int g = 0; g < groups.size(); ++g) {
        const InterpretationGroup& group = groups[g];
        if (group.rows.isEmpty()) {
            continue;
        }
        // Counts the groups shown, not g, so an empty group leaves no divider behind. For A, an
        // empty group and B, there is one divider between A and B; the one under the header
        // already stands above A.
        if (shownGroups++ > 0) {
            layout.dividers.push_back(y);
            y += 1;
        }
        for (int r = 0; r < group.rows.size(); ++r) {
            const InterpretationRow& source = group.rows[r];
            Row row;
            row.group = g;
            row.row = r;
            const double top = y + cellVerticalInset;
            double contentHeight = 0;

            // The label belongs to the group's first row alone, and a label that wraps makes that
            // row taller instead of running over the next. In later rows groupText stays empty.
            if (r == 0) {
                const QSizeF size =
                    wrappedSize(groupFont(), group.label, layout.columnWidth[groupColumn]);
                row.groupText = QRectF(layout.columnLeft[groupColumn], top,
                                       layout.columnWidth[groupColumn], size.height());
                contentHeight = std::max(contentHeight, size.height());
            }
            for (const Column c : {moveColumn, dimmerColumn, otherColumn}) {
                double chipTop = top;
                const QList<InterpretationLabelPart> parts = partsIn(source, c);
                for (int p = 0; p < parts.size(); ++p) {
                    // Measured again with the fitted width, because a capped column can be
                    // narrower than the chip's natural size used above.
                    const QSizeF size =
                        CategoryChip::sizeFor(parts[p].label, layout.columnWidth[c]);
                    row.chips.push_back(
                        {QRectF(layout.columnLeft[c], chipTop,
                                std::min(size.width(), layout.columnWidth[c]), size.height()),
                         parts[p]});
                    // The gap is left out after the last chip, so chipTop - top is the exact
                    // height of the stack: two chips of 18 give 36 + chipSpacing, and no chips
                    // give 0.
                    chipTop += size.height() + (p + 1 < parts.size() ? chipSpacing : 0);
                }
                contentHeight = std::max(contentHeight, chipTop - top);
            }
            const QSizeF fixtures = wrappedSize(fixturesFont(), source.fixtureLabel,
                                                layout.columnWidth[fixturesColumn]);
            row.fixturesText = QRectF(layout.columnLeft[fixturesColumn], top,
                                      layout.columnWidth[fixturesColumn], fixtures.height());
            contentHeight = std::max(contentHeight, fixtures.height());

            // The tallest cell sets the row's height, with the inset added above and below it.
            row.rect = QRectF(layout.gridLeft, y, layout.gridRight - layout.gridLeft,
                              contentHeight + 2 * cellVerticalInset);
            y = row.rect.bottom();
            layout.rows.push_back(std::move(row));
        }
    }
    layout.height = y;
    return layout;
}

InterpretationTable::InterpretationTable(QWidget* parent) : QWidget(parent) {
    installAccessibleRows();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Even without groups the layout holds the header and its divider, so the size hints have a
    // height before the first setGroups.
    relayout();
}

void InterpretationTable::setGroups(const QList<InterpretationGroup>& groups) {
    if (groups == groups_) {
        return;
    }
    groups_ = groups;
    // Has to come before updateGeometry: the size hints that the parent then asks for again are
    // answered from layout_.
    relayout();
    updateGeometry();
    update();
}

void InterpretationTable::relayout() {
    layout_ = layoutFor(groups_, width());
}

int InterpretationTable::heightForWidth(int width) const {
    if (width == this->width()) {
        // Rounded up, so that the last row does not lose a fraction of a pixel.
        return int(std::ceil(layout_.height));
    }
    return int(std::ceil(layoutFor(groups_, width).height));
}

QSize InterpretationTable::sizeHint() const {
    return {480, heightForWidth(width())};
}

QSize InterpretationTable::minimumSizeHint() const {
    // The width of 0 lets a scroll view make the table as narrow as itself, while the full height
    // as a minimum keeps the rows from being squeezed, so the view scrolls instead.
    return {0, heightForWidth(width())};
}

void InterpretationTable::resizeEvent(QResizeEvent* event) {
    // Column widths and line breaks depend on the width, so the rectangles are rebuilt before the
    // next paint reads them.
    relayout();
    QWidget::resizeEvent(event);
}

void InterpretationTable::changeEvent(QEvent* event) {
    // The layout holds no colours, so it stays valid when the palette changes.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

bool InterpretationTable::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    auto* help = static_cast<QHelpEvent*>(event);
    for (const Row& row : layout_.rows) {
        if (!row.rect.contains(help->pos())) {
            continue;
        }
        // Only chips have a tooltip, which names the category that the chip itself shows by its
        // style.
        for (const Chip& chip : row.chips) {
            if (chip.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), chip.part.category, this);
                return true;
            }
        }
    }
    // Away from the chips, the tip of a chip that the pointer has left is taken down. The ignored
    // event can still go on to the parent widget.
    QToolTip::hideText();
    event->ignore();
    return true;
}

void InterpretationTable::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(DetailTable::clipFor(*this));
    const bool dark = isDarkAppearance(*this);
    const QRectF exposed(event->rect());

    if (layout_.header.intersects(exposed)) {
        for (int c = 0; c < columnCount; ++c) {
            const QRectF cell(layout_.columnLeft[std::size_t(c)],
                              layout_.header.top() + cellVerticalInset,
                              layout_.columnWidth[std::size_t(c)],
                              layout_.header.height() - 2 * cellVerticalInset);
            DetailTable::paintColumnTitle(painter, cell, columnTitle(Column(c)), dark);
        }
    }
    for (const double y : layout_.dividers) {
        DetailTable::paintDivider(painter, y, layout_.gridLeft, layout_.gridRight, dark);
    }

    const QColor ink = TilePalette::ink().resolve(dark);
    const QColor muted = TilePalette::inkMuted().resolve(dark);
    for (const Row& row : layout_.rows) {
        // A partial repaint draws only the rows it touches.
        if (!row.rect.intersects(exposed)) {
            continue;
        }
        // The index refers to the groups that the layout was made from; with an outdated layout it
        // could pick the wrong group or run past the end.
        const InterpretationGroup& group = groups_[row.group];
        if (row.row == 0) {
            painter.setFont(groupFont());
            painter.setPen(ink);
            // Uses the same font and flags as wrappedSize, so that the lines break where the
            // layout measured them.
            painter.drawText(row.groupText, wrapFlags, group.label);
        }
        for (const Chip& chip : row.chips) {
            CategoryChip::paint(painter, chip.rect, chip.part.label,
                                AnimationCategoryPalette::style(chip.part.category), dark);
        }
        painter.setFont(fixturesFont());
        painter.setPen(muted);
        painter.drawText(row.fixturesText, wrapFlags, group.rows[row.row].fixtureLabel);
    }
}

int InterpretationTable::accessibleRowCount() const {
    // Rows are numbered across all groups, and empty groups add none: with groups of 2, 0 and 3
    // rows there are 5, and index 2 is the first row of the third group.
    return int(layout_.rows.size());
}

QString InterpretationTable::accessibleRowName(int index) const {
    // An index out of range, such as one from before the groups shrank, gives an empty name
    // instead of reading past the rows.
    if (index < 0 || index >= accessibleRowCount()) {
        return {};
    }
    const Row& row = layout_.rows[std::size_t(index)];
    return rowText(groups_[row.group], row.row);
}

QRect InterpretationTable::accessibleRowRect(int index) const {
    if (index < 0 || index >= accessibleRowCount()) {
        return {};
    }
    // In the table's own coordinates, rounded outwards to whole pixels so that the entire row lies
    // inside.
    return layout_.rows[std::size_t(index)].rect.toAlignedRect();
}

} // namespace harlune
