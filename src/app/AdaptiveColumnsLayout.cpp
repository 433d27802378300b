/*
 * Measures and places items with one routine: arrange walks the visible items row by row and
 * either just adds up the height or also sets the geometries, so the height reported for a width
 * matches the one used there. Nothing is cached; each call works from the current items. The
 * layout owns the items it is given until takeAt hands one back.
 */
#include "app/AdaptiveColumnsLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace harlune {

AdaptiveColumnsLayout::AdaptiveColumnsLayout(double minimumColumnWidth, int spacing,
                                             QWidget* parent)
    : QLayout(parent), minimumColumnWidth_(minimumColumnWidth), gridSpacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its subclass to free the items. Deleting a widget's item does not delete the
// widget, which belongs to its parent.
AdaptiveColumnsLayout::~AdaptiveColumnsLayout() {
    for (QLayoutItem* item : items_) {
        delete item;
    }
}

int AdaptiveColumnsLayout::columnCount(double width, double minimumColumnWidth, double spacing) {
    // One spacing is added to the width because n columns have n − 1 gaps. With a minimum of 200
    // and a spacing of 10, a width of 620 gives 630 / 210 = 3 columns and 619 gives 2. The floor
    // of 1 keeps columnWidth from dividing by zero.
    return std::max(1, int(std::floor((width + spacing) / (minimumColumnWidth + spacing))));
}

double AdaptiveColumnsLayout::columnWidth(double width, int columns, double spacing) {
    return (width - spacing * (columns - 1)) / columns;
}

void AdaptiveColumnsLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
}

QLayoutItem* AdaptiveColumnsLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

// The caller owns the returned item. Null past the end is what stops the usual loop that calls
// takeAt(0) until nothing is left.
QLayoutItem* AdaptiveColumnsLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize AdaptiveColumnsLayout::sizeHint() const {
    const int width = int(std::ceil(minimumColumnWidth_));
    return {width, heightForWidth(width)};
}

// Half a column, so the parent may squeeze the layout below the minimum column width; arrange then
// uses a single column as wide as the rectangle.
QSize AdaptiveColumnsLayout::minimumSize() const {
    return {int(std::ceil(minimumColumnWidth_)) / 2, 0};
}

int AdaptiveColumnsLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveColumnsLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveColumnsLayout::arrange(const QRect& rect, bool apply) const {
    const double spacing = gridSpacing_;
    const int columns = columnCount(rect.width(), minimumColumnWidth_, spacing);
    const double width = columnWidth(rect.width(), columns, spacing);
    const int cellWidth = std::max(0, int(std::floor(width)));
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        // Items of hidden widgets count as empty; skipping them lets the later ones move up
        // without a gap.
        if (!item->isEmpty()) {
            shown.push_back(item);
        }
    }
    double y = rect.y();
    for (std::size_t first = 0; first < shown.size(); first += std::size_t(columns)) {
        const std::size_t end = std::min(shown.size(), first + std::size_t(columns));
        int rowHeight = 0;
        for (std::size_t i = first; i < end; ++i) {
            QLayoutItem* item = shown[i];
            const int height = item->hasHeightForWidth() ? item->heightForWidth(cellWidth)
                                                         : item->sizeHint().height();
            rowHeight = std::max({rowHeight, height, item->minimumSize().height()});
        }
        if (apply) {
            for (std::size_t i = first; i < end; ++i) {
                // Positions use the unrounded width so that rounding errors do not add up: 100
                // wide with 3 columns and spacing 10 gives cells of 26 at 0, 37 and 73.
                const double x = rect.x() + double(i - first) * (width + spacing);
                shown[i]->setGeometry(QRect(int(std::round(x)), int(y), cellWidth, rowHeight));
            }
        }
        // The last row adds no spacing, and a layout with nothing visible returns 0.
        y += rowHeight + (end < shown.size() ? spacing : 0);
    }
    return int(y - rect.y());
}

} // namespace harlune
