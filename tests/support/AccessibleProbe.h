#pragma once
// Reading a widget the way assistive technologies do: the names of its accessible children, in
// order (for tables that paint their rows and list them as children). Needs a QApplication.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace harlune::test {

inline QStringList accessibleChildNames(QWidget& widget) {
    QStringList names;
    QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(&widget);
    if (parent == nullptr) {
        ADD_FAILURE() << "no accessible interface";
        return names;
    }
    for (int i = 0; i < parent->childCount(); ++i) {
        names.append(parent->child(i)->text(QAccessible::Name));
    }
    return names;
}

} // namespace harlune::test
