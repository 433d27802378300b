// The screen router over the real model in the real window: one screen per `screen` value, made
// afresh on each entry, the back action's order, the dashboard's navigation, and the drop
// diagnostics sheet that stays over screen changes and closes on Esc and "Done". Set
// HARLUNE_UI_SHOTS to look at the screens.

#include "ShellTestSupport.h"
#include "app/AudioInputView.h"
#include "app/ConnectionsView.h"
#include "app/ContentView.h"
#include "app/DropDiagnosticsPanel.h"
#include "app/LinkedBridgeDashboard.h"
#include "app/LinkedBridgeView.h"
#include "app/SheetOverlay.h"
#include "app/UniverseDetailView.h"
#include "support/PixelProbe.h"
#include "ui/BackButton.h"
#include "ui/InterpretationView.h"
#include "ui/LightingDeskView.h"
#include "ui/PatchView.h"
#include "ui/PlainTextLabel.h"

#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;

// Each test drives a real window through its model and reads the result back from the widgets.
// SetUp gives the model a workspace before the window is built, so the window's content holds a
// router. The tests then set the screen or the sheet flag on the model, or click and press keys,
// and look at both sides. screen() asks the router anew at each call, because a screen change puts
// another widget in place. settle() has to run before a test counts widgets or expects a left
// screen to be gone.
class ScreenRouter : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerBrandFontForShots();
        // A workspace to show: the router stands in the window from the start.
        model().setHasOfflineWorkspace(true);
        // The window is built over the model by reference, so it comes after the model is set up
        // and has to go before the harness does.
        shell_ = std::make_unique<test::ShellWindow>(model());
        ASSERT_TRUE(shell_->showActive());
        // A fatal failure in SetUp makes the test body be skipped, so the bodies can use router()
        // without a null check of their own.
        ASSERT_NE(router(), nullptr);
    }
    // Takes the window down while the model it refers to is still alive. The member order gives
    // the same guarantee, as shell_ is declared after harness_ and so is destroyed first.
    void TearDown() override { shell_.reset(); }

    AppModel& model() { return harness_.model(); }
    // Null while the link screen is shown, as the last test expects, so screen(), which goes
    // through it, needs a workspace.
    LinkedBridgeView* router() { return shell_->window->content()->router(); }
    QWidget* screen() { return router()->currentScreen(); }
    // Lets the screens that were left go.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void shoot(const QString& name) {
        for (const test::Appearance& appearance : test::appearances) {
            shell_->window->setPalette(test::appearancePalette(appearance.dark));
            // Delivers what the palette change posted, so that the grab shows the new appearance
            // and not a half-changed one.
            QCoreApplication::sendPostedEvents();
            test::keepShot(shell_->window->grab().toImage(), name + "-" + appearance.name);
        }
        // Ends in the light appearance, so the next case starts from the same palette whatever was
        // shot before it.
        shell_->window->setPalette(test::appearancePalette(false));
    }
    // Null for no back button and also for two or more, so the callers' null check demands exactly
    // one on the current screen.
    BackButton* backButton() {
        const QList<BackButton*> buttons = screen()->findChildren<BackButton*>();
        return buttons.size() == 1 ? buttons.front() : nullptr;
    }

    TestModelHarness harness_;
    std::unique_ptr<test::ShellWindow> shell_;
};

TEST_F(ScreenRouter, ShowsTheOneScreenThatTheModelNames) {
    struct Case {
        const char* name;
        BridgeScreen screen;
        std::function<bool(QWidget*)> is;
        QString title;
    };
    // Takes the first label that findChildren yields as the title; a screen without such labels
    // gives an empty string and not a crash.
    const auto title = [](QWidget* w) {
        const QList<PlainTextLabel*> labels = w->findChildren<PlainTextLabel*>();
        return labels.isEmpty() ? QString() : labels.front()->text();
    };
    const Case cases[] = {
        {"home", BridgeScreen::home(),
         [](QWidget* w) { return qobject_cast<LinkedBridgeDashboard*>(w) != nullptr; }, "Vantrel"},
        {"universe 3", BridgeScreen::universe(3),
         [](QWidget* w) {
             auto* view = qobject_cast<UniverseDetailView*>(w);
             // The type alone would not do here: a detail screen of another universe has to fail
             // as well.
             return view != nullptr && view->universe() == 3;
         },
         "Universe 3"},
        {"manual control", BridgeScreen::manualControl(),
         [](QWidget* w) { return qobject_cast<LightingDeskView*>(w) != nullptr; },
         "Manual Control"},
        {"patch", BridgeScreen::patch(),
         [](QWidget* w) { return qobject_cast<PatchView*>(w) != nullptr; }, "Patch"},
        {"connections", BridgeScreen::connections(),
         [](QWidget* w) { return qobject_cast<ConnectionsView*>(w) != nullptr; }, "Connections"},
        {"microphone", BridgeScreen::microphone(),
         [](QWidget* w) { return qobject_cast<AudioInputView*>(w) != nullptr; }, "Audio input"},
        {"interpretation", BridgeScreen::interpretation(),
         [](QWidget* w) { return qobject_cast<InterpretationView*>(w) != nullptr; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().setScreen(c.screen);
        // A screen that was left can stay a child of the router until its deferred delete is
        // delivered, which would spoil the counts below.
        settle();
        ASSERT_NE(screen(), nullptr);
        EXPECT_TRUE(c.is(screen()));
        EXPECT_EQ(router()->children().count(screen()), 1);
        EXPECT_EQ(router()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).count(),
                  2)
            << "one screen and the sheet's layer";
        EXPECT_EQ(screen()->geometry(), router()->rect());
        // The interpretation case carries an empty title, which means that its title is not looked
        // at.
        if (!c.title.isEmpty()) {
            EXPECT_EQ(title(screen()), c.title);
        }
        // Spaces become hyphens for the shot's name: "universe 3" gives "screen-universe-3", and
        // shoot() adds the appearance.
        shoot(QStringLiteral("screen-") + QString::fromUtf8(c.name).replace(' ', '-'));
    }
}

TEST_F(ScreenRouter, BackClearsTheHomeControlBeforeTheScreenChanges) {
    model().setHomeControl(HomeControl::color);
    model().setScreen(BridgeScreen::universe(3));
    // Setting up announces fields too; dropping those leaves just what the click causes.
    harness_.clearAnnouncements();
    ASSERT_NE(backButton(), nullptr);
    QTest::mouseClick(backButton(), Qt::LeftButton);

    EXPECT_EQ(model().screen(), BridgeScreen::home());
    EXPECT_EQ(model().homeControl(), std::nullopt);
    const std::vector<AppModel::Field> expected{AppModel::Field::homeControl,
                                                AppModel::Field::screen};
    // The whole list is compared in order, so a swapped order, a repeat or an extra field fails.
    // Control first, then screen, means that a listener to the screen change already finds the
    // control cleared.
    EXPECT_EQ(harness_.announcements(), expected);
    settle();
    EXPECT_NE(qobject_cast<LinkedBridgeDashboard*>(screen()), nullptr);
}

TEST_F(ScreenRouter, EveryDetailScreenGoesBackTheSameWay) {
    for (const BridgeScreen s : {BridgeScreen::universe(1), BridgeScreen::manualControl(),
                                 BridgeScreen::patch(), BridgeScreen::connections(),
                                 BridgeScreen::microphone(), BridgeScreen::interpretation()}) {
        // Set again in each round, because the back action of the round before has cleared it.
        model().setHomeControl(HomeControl::mode);
        model().setScreen(s);
        settle();
        ASSERT_NE(backButton(), nullptr);
        QTest::mouseClick(backButton(), Qt::LeftButton);
        EXPECT_EQ(model().screen(), BridgeScreen::home());
        EXPECT_EQ(model().homeControl(), std::nullopt);
    }
}

TEST_F(ScreenRouter, TheDashboardsActionsOpenTheirScreens) {
    auto* dashboard = qobject_cast<LinkedBridgeDashboard*>(screen());
    ASSERT_NE(dashboard, nullptr);
    // A copy, because the first call already leaves the dashboard and the later calls must not
    // reach into a screen that is on its way out.
    const LinkedBridgeDashboard::Navigation navigation = dashboard->navigation();
    navigation.onOpenUniverse(2);
    EXPECT_EQ(model().screen(), BridgeScreen::universe(2));
    navigation.onOpenConnections();
    EXPECT_EQ(model().screen(), BridgeScreen::connections());
    navigation.onOpenAudioInput();
    EXPECT_EQ(model().screen(), BridgeScreen::microphone());
    navigation.onOpenInterpretation();
    EXPECT_EQ(model().screen(), BridgeScreen::interpretation());
}

TEST_F(ScreenRouter, AScreenIsMadeOnEachEntryAndKeptWhileItStays) {
    model().setScreen(BridgeScreen::patch());
    // A QPointer turns null when its object is destroyed, which is how the test sees the end of
    // the screen without touching freed memory.
    QPointer<QWidget> first = screen();
    model().setScreen(BridgeScreen::patch());
    EXPECT_EQ(screen(), first) << "the same screen again is no new entry";

    model().setScreen(BridgeScreen::home());
    settle();
    EXPECT_TRUE(first.isNull()) << "a screen left is destroyed";
    model().setScreen(BridgeScreen::patch());
    // Comparing with the old address would prove nothing, since a new screen may be allocated at
    // the same place.
    EXPECT_NE(screen(), nullptr);

    model().setScreen(BridgeScreen::universe(2));
    QPointer<QWidget> two = screen();
    // The universe number is part of the screen value, so 2 to 3 counts as a new entry although
    // both use the same view class.
    model().setScreen(BridgeScreen::universe(3));
    settle();
    EXPECT_TRUE(two.isNull()) << "another universe is another screen";
    EXPECT_EQ(qobject_cast<UniverseDetailView*>(screen())->universe(), 3);
}

TEST_F(ScreenRouter, TheSheetStaysOverScreenChangesAndClosesOnEscAndDone) {
    model().setScreen(BridgeScreen::patch());
    model().setShowingDropDiagnostics(true);
    // The same layer is used for the whole test: it outlives the screens and both presentations,
    // while its content changes.
    SheetOverlay* sheet = router()->sheet();
    ASSERT_TRUE(sheet->isPresented());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->geometry(), router()->rect());
    auto* panel = qobject_cast<DropDiagnosticsPanel*>(sheet->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->titleLabel()->text(), "Drop detector");
    const QRect card = sheet->cardGeometry();
    EXPECT_EQ(card.width(), DropDiagnosticsPanel::panelWidth);
    // One pixel of slack, because QRect::center() works in whole pixels and rounds for even sizes.
    EXPECT_NEAR(card.center().x(), sheet->width() / 2, 1);
    EXPECT_NEAR(card.center().y(), sheet->height() / 2, 1);
    QWidget* hit = router()->childAt(card.center());
    EXPECT_TRUE(hit == panel || panel->isAncestorOf(hit)) << "the sheet lies over the screen";
    // This point lies outside the centred card, so the layer itself has to be hit; otherwise
    // clicks would reach the screen beneath.
    EXPECT_EQ(router()->childAt(QPoint(5, 5)), sheet) << "its layer takes the rest";
    shoot("sheet-over-patch");

    // The screen beneath changes from the menu bar; the sheet stays, over the new screen.
    model().setScreen(BridgeScreen::connections());
    settle();
    EXPECT_NE(qobject_cast<ConnectionsView*>(screen()), nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->content(), panel) << "the same presentation";
    // Qt stacks a child made later above its older siblings, so a new screen would cover the sheet
    // unless the order is kept on entry.
    EXPECT_EQ(router()->childAt(QPoint(5, 5)), sheet) << "still on top";

    // Sent to the window and not to the panel, so Esc has to work without aiming at the sheet.
    QTest::keyClick(shell_->window.get(), Qt::Key_Escape);
    EXPECT_FALSE(model().showingDropDiagnostics());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_NE(qobject_cast<ConnectionsView*>(screen()), nullptr) << "the screen remains";

    model().setShowingDropDiagnostics(true);
    // Read again from the sheet, as the panel of the closed presentation may no longer exist.
    panel = qobject_cast<DropDiagnosticsPanel*>(sheet->content());
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(model().showingDropDiagnostics());
    EXPECT_FALSE(sheet->isVisible());
    settle();
    // Closing hides the sheet at once, but its content is expected to be gone after the deferred
    // deletes have run.
    EXPECT_EQ(sheet->content(), nullptr);

    QTest::keyClick(shell_->window.get(), Qt::Key_Escape);
    EXPECT_FALSE(model().showingDropDiagnostics()) << "Esc without a sheet does nothing";
}

TEST_F(ScreenRouter, NoSheetWhileTheLinkScreenIsShown) {
    // Without a workspace the link screen takes the router's place, so the flag set below finds no
    // sheet layer to show it.
    model().setHasOfflineWorkspace(false);
    settle();
    ASSERT_NE(shell_->window->content()->linkScreen(), nullptr);
    model().setShowingDropDiagnostics(true);
    EXPECT_EQ(shell_->window->content()->router(), nullptr);
    EXPECT_TRUE(shell_->window->findChildren<DropDiagnosticsPanel*>().isEmpty());
}

} // namespace
} // namespace harlune
