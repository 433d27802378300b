/*
 * Presents a self-painted widget to Qt's accessibility layer as a table whose children are its
 * painted rows. An installed factory recognises a widget that adopts AccessibleRows and gives it a
 * table interface, which makes a small row interface when an index is first asked for. Both kinds
 * query the widget again for counts, texts and rectangles on each call, so the table keeps no more
 * than the list of row interfaces already handed out.
 */
#include "ui/AccessibleRows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace harlune {

namespace {

// A cast across to a base unrelated to QWidget, hence dynamic_cast. The result is null for a null
// widget as well as for one that does not adopt the interface.
const AccessibleRows* rowsOf(const QWidget* widget) {
    return dynamic_cast<const AccessibleRows*>(widget);
}

// One painted row. It has no object of its own; everything is read from the table when asked.
class RowInterface final : public QAccessibleInterface {
public:
    RowInterface(QAccessibleInterface* table, QWidget* widget, int index)
        : table_(table), widget_(widget), index_(index) {}

    // A row interface outlives its row: with 5 made and 3 rows left, indices 3 and 4 turn invalid,
    // and valid again if the table grows back. A destroyed widget leaves the QPointer null, which
    // also ends here.
    bool isValid() const override {
        const AccessibleRows* rows = rowsOf(widget_.data());
        return rows != nullptr && index_ < rows->accessibleRowCount();
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return table_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) {
            return {};
        }
        return rowsOf(widget_.data())->accessibleRowName(index_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect local = rowsOf(widget_.data())->accessibleRowRect(index_);
        return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Row; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isValid();
        return state;
    }

private:
    QAccessibleInterface* table_;
    QPointer<QWidget> widget_;
    int index_;
};

class TableInterface final : public QAccessibleWidget {
public:
    explicit TableInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Table) {}
    // Registering a row gave it to Qt's accessibility cache, so it is removed through its id, not
    // with a plain delete.
    ~TableInterface() override {
        for (QAccessibleInterface* row : rows_) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(row));
        }
    }

    int childCount() const override {
        const AccessibleRows* rows = rowsOf(widget());
        return rows != nullptr ? rows->accessibleRowCount() : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        // Made once per index and kept: the cache hands assistive technologies stable ids.
        while (int(rows_.size()) <= index) {
            // Filling up from the end keeps a row's place in rows_ equal to its own index: asking
            // for child 3 first makes rows 0 to 3.
            auto* row =
                new RowInterface(const_cast<TableInterface*>(this), widget(), int(rows_.size()));
            QAccessible::registerAccessibleInterface(row);
            rows_.push_back(row);
        }
        return rows_[std::size_t(index)];
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i] == child) {
                // A kept row beyond the present count is no child, in agreement with child().
                return int(i) < childCount() ? int(i) : -1;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const AccessibleRows* rows = rowsOf(widget());
        if (rows == nullptr) {
            return nullptr;
        }
        // The query comes in screen coordinates, while the row rectangles are in the widget's.
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < rows->accessibleRowCount(); ++i) {
            if (rows->accessibleRowRect(i).contains(local)) {
                return child(i);
            }
        }
        return nullptr;
    }

private:
    mutable std::vector<QAccessibleInterface*> rows_;
};

// Returning null makes Qt go on to its other factories, so widgets without painted rows keep their
// usual interface.
QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && rowsOf(widget) != nullptr) {
        return new TableInterface(widget);
    }
    return nullptr;
}

} // namespace

void installAccessibleRows() {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

} // namespace harlune
