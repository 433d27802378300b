#pragma once
// Rows that a widget paints itself (the patch table, the interpretation grid) still reach
// assistive technologies as one element per row: the widget adopts `AccessibleRows`, and its
// accessible interface lists a child per row whose name is the row's merged text and whose
// rectangle is the row's. Children are asked for afresh on every read, so a table that changes
// its rows needs no notice beyond a repaint. Main thread only.

#include <QRect>
#include <QString>

class QWidget;

namespace harlune {

class AccessibleRows {
public:
    virtual ~AccessibleRows() = default;
    virtual int accessibleRowCount() const = 0;
    // The merged text of row `index`, as it is read out.
    virtual QString accessibleRowName(int index) const = 0;
    // The row's rectangle in the widget's coordinates.
    virtual QRect accessibleRowRect(int index) const = 0;
};

// Makes Qt build the row-listing interface for every widget that adopts `AccessibleRows`. Call
// from the widget's constructor; the first call installs it for the process.
void installAccessibleRows();

} // namespace harlune
