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

// A card with two buttons that take the keyboard.
QWidget* twoButtonCard(const QString& name) {
    auto* card = new QWidget;
    card->setObjectName(name);
    auto* column = new QVBoxLayout(card);
    for (const QString& title : {name + QStringLiteral(" first"), name + QStringLiteral(" done")}) {
        auto* button = new QPushButton(title);
        button->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(button);
    }
    return card;
}

// Two sheets up in one window at once: the one presented last holds the keyboard and Esc, and
// the one beneath does not pull focus back (two sheets that each keep the focus would pass it
// back and forth until the stack runs out). When the upper one closes, the lower one holds both
// again.
TEST(SheetOverlayFocus, TwoSheetsInOneWindowNeverFightOverTheKeyboard) {
    QWidget window;
    window.resize(600, 400);
    auto* column = new QVBoxLayout(&window);
    auto* beneath = new QLineEdit;
    column->addWidget(beneath);
    int lowerDismissed = 0;
    int upperDismissed = 0;
    auto* lower = new SheetOverlay([&] { ++lowerDismissed; }, &window);
    auto* upper = new SheetOverlay([&] { ++upperDismissed; }, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    beneath->setFocus();

    QWidget* lowerCard = twoButtonCard(QStringLiteral("lower"));
    lower->present(lowerCard);
    ASSERT_TRUE(lowerCard->isAncestorOf(QApplication::focusWidget()));
    QWidget* upperCard = twoButtonCard(QStringLiteral("upper"));
    upper->present(upperCard);
    EXPECT_TRUE(upperCard->isAncestorOf(QApplication::focusWidget()));
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(upperCard->isAncestorOf(QApplication::focusWidget())) << "after Tab " << press;
    }
    // A widget of the lower card asking for focus does not take it from the upper one.
    lowerCard->findChild<QPushButton*>()->setFocus();
    EXPECT_TRUE(upperCard->isAncestorOf(QApplication::focusWidget()));

    // Esc is the upper sheet's.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(upperDismissed, 1);
    EXPECT_EQ(lowerDismissed, 0);

    upper->close();
    EXPECT_TRUE(lowerCard->isAncestorOf(QApplication::focusWidget()))
        << "the sheet beneath holds the keyboard again";
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(lowerDismissed, 1);
    beneath->setFocus();
    EXPECT_TRUE(lowerCard->isAncestorOf(QApplication::focusWidget()));
    lower->close();
    EXPECT_EQ(QApplication::focusWidget(), beneath);
}

} // namespace
} // namespace harlune
