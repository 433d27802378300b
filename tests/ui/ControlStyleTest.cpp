// The application's control style: check boxes whose box stands out in both appearances, in a
// card and in a menu, and focus frames only while the keyboard moves the focus.

#include "ui/ControlStyle.h"
#include "support/PixelProbe.h"
#include "ui/PlatformColors.h"
#include "ui/SwitchButton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::over;
using test::pixelNear;

// The card colours beneath a check box: a white tile, and the dark tile as drawn, 34, 32, 38.
QColor cardColour(bool dark) {
    return dark ? QColor(34, 32, 38) : QColor(255, 255, 255);
}

// Where the style draws a check box's box.
QRect indicatorRect(const QCheckBox& box) {
    QStyleOptionButton option;
    option.initFrom(&box);
    return box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
}

TEST(ControlStyleTest, ACheckBoxShowsItsBoxCheckedOrNotInBothAppearances) {
    ASSERT_NE(qobject_cast<ControlStyle*>(QApplication::style()), nullptr)
        << "the tests draw with the application's style";
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        const bool dark = appearance.dark;
        const QColor card = cardColour(dark);
        for (const bool checked : {false, true}) {
            SCOPED_TRACE(checked ? "checked" : "unchecked");
            QCheckBox box(QStringLiteral("Fix node address and universes automatically"));
            box.setChecked(checked);
            const QImage image = test::render(box, box.sizeHint(), dark, card);
            test::keepShot(
                image,
                QStringLiteral("check-box-%1-%2").arg(checked ? "on" : "off", appearance.name));
            const QRect indicator = indicatorRect(box);
            ASSERT_GE(indicator.width(), 12);
            const int middle = indicator.center().y();
            if (checked) {
                EXPECT_TRUE(pixelNear(image, indicator.left() + 3, indicator.top() + 2,
                                      ControlStyle::checkBoxFill().resolve(dark)))
                    << "the accent fill";
                continue;
            }
            const QColor outline = over(ControlStyle::checkBoxOutline().resolve(dark), card);
            EXPECT_TRUE(pixelNear(image, indicator.left(), middle, outline)) << "left edge";
            EXPECT_TRUE(pixelNear(image, indicator.center().x(), indicator.top(), outline))
                << "top edge";
            EXPECT_TRUE(pixelNear(image, indicator.center().x(), middle,
                                  over(ControlStyle::checkBoxFace().resolve(dark), card)))
                << "the face";
            // An outline one can see: far from the card in lightness.
            EXPECT_GE(
                std::abs(image.pixelColor(indicator.left(), middle).lightness() - card.lightness()),
                70);
        }
    }
}

TEST(ControlStyleTest, AMenusUncheckedItemShowsItsBox) {
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        QMenu menu;
        menu.setPalette(test::appearancePalette(appearance.dark));
        QAction* item = menu.addAction(QStringLiteral("Unchecked item"));
        item->setCheckable(true);
        menu.adjustSize();
        const QImage image = menu.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        test::keepShot(image, QStringLiteral("menu-check-box-") + appearance.name);
        const QRect row = menu.actionGeometry(item);
        const QColor beneath = image.pixelColor(row.left() + 2, row.center().y());
        const QColor outline =
            over(ControlStyle::checkBoxOutline().resolve(appearance.dark), beneath);
        int outlinePixels = 0;
        for (int x = row.left(); x < row.left() + 32; ++x) {
            outlinePixels += pixelNear(image, x, row.center().y(), outline) ? 1 : 0;
        }
        EXPECT_GE(outlinePixels, 2) << "the box's left and right edges left of the title";
    }
}

// A window with a push button and a switch, as the desk's header has them.
struct FocusWindow {
    FocusWindow() : window(), button(new QPushButton(QStringLiteral("Clear"))) {
        auto* row = new QHBoxLayout(&window);
        row->addWidget(button);
        toggle = new SwitchButton(QStringLiteral("Live"), PlatformColors::controlAccent());
        row->addWidget(toggle);
        window.setPalette(test::appearancePalette(false));
        window.resize(260, 60);
        window.show();
        window.activateWindow();
    }
    // The focus ring's left side, halfway down the track, and the same point with no ring.
    ::testing::AssertionResult ringShown(bool shown) {
        QCoreApplication::processEvents();
        const QImage image = toggle->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const SwitchButton::Layout layout = toggle->layoutFor(QSizeF(toggle->size()), false);
        const int x = int(layout.track.left()) - 2;
        const int y = int(layout.track.center().y());
        const QColor expected = shown ? PlatformColors::controlAccent().light
                                      : image.pixelColor(int(layout.caption.right()) + 1, y);
        return pixelNear(image, x, y, expected);
    }

    QWidget window;
    QPushButton* button;
    SwitchButton* toggle = nullptr;
};

TEST(ControlStyleTest, FocusFramesShowOnlyWhileTheKeyboardMovesTheFocus) {
    FocusWindow shown;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window, 5000));

    // A click gives the switch the focus, but no frame.
    QTest::mouseClick(shown.toggle, Qt::LeftButton);
    ASSERT_TRUE(shown.toggle->hasFocus());
    EXPECT_FALSE(showsFocusFrame(*shown.toggle));
    EXPECT_TRUE(shown.ringShown(false)) << "after a click";

    // Backtab to the button and Tab back: the frame shows.
    QTest::keyClick(&shown.window, Qt::Key_Backtab);
    ASSERT_TRUE(shown.button->hasFocus());
    QTest::keyClick(&shown.window, Qt::Key_Tab);
    ASSERT_TRUE(shown.toggle->hasFocus());
    EXPECT_TRUE(showsFocusFrame(*shown.toggle));
    EXPECT_TRUE(shown.ringShown(true)) << "after Tab";

    // Space keeps keyboard use going; a click on the focused switch ends it, the focus stays.
    const bool wasOn = shown.toggle->isChecked();
    QTest::keyClick(shown.toggle, Qt::Key_Space);
    EXPECT_NE(shown.toggle->isChecked(), wasOn) << "Space switches it";
    EXPECT_TRUE(showsFocusFrame(*shown.toggle));
    QTest::mouseClick(shown.toggle, Qt::LeftButton);
    EXPECT_TRUE(shown.toggle->hasFocus());
    EXPECT_FALSE(showsFocusFrame(*shown.toggle));
    EXPECT_TRUE(shown.ringShown(false)) << "after a click on the focused switch";

    // A click elsewhere, then Tab: the frame comes back with the keyboard.
    QTest::mouseClick(shown.button, Qt::LeftButton);
    QTest::keyClick(&shown.window, Qt::Key_Tab);
    ASSERT_TRUE(shown.toggle->hasFocus());
    EXPECT_TRUE(showsFocusFrame(*shown.toggle));
}

} // namespace
} // namespace harlune
