// The in-window sheet keeps the keyboard: Tab never leaves its card for the screen beneath, and
// closing it gives focus back to where it was.

#include "app/SheetOverlay.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace harlune {
namespace {

TEST(SheetOverlayFocus, TabStaysInTheCardAndClosingGivesFocusBack) {
    QWidget window;
    window.resize(600, 400);
    auto* column = new QVBoxLayout(&window);
    auto* beneathField = new QLineEdit;
    auto* beneathButton = new QPushButton(QStringLiteral("Beneath"));
    column->addWidget(beneathField);
    column->addWidget(beneathButton);
    auto* sheet = new SheetOverlay({}, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    beneathField->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), beneathField);

    auto* card = new QWidget;
    auto* cardColumn = new QVBoxLayout(card);
    auto* first = new QPushButton(QStringLiteral("First"));
    auto* second = new QPushButton(QStringLiteral("Done"));
    for (QPushButton* button : {first, second}) {
        button->setFocusPolicy(Qt::StrongFocus);
        cardColumn->addWidget(button);
    }
    sheet->present(card);
    EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget()));

    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus != nullptr && card->isAncestorOf(focus)) << "after Tab " << press + 1;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget()));

    // Something beneath asking for focus while the sheet is up does not get it either.
    beneathButton->setFocus();
    EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget()));

    sheet->close();
    EXPECT_EQ(QApplication::focusWidget(), beneathField);
}

} // namespace
} // namespace harlune
