// The menu bar over the real model in the real window: its menus and items, the enabled states
// and check marks across model states, what each item and each key does, and the one-second
// menu drop in virtual time.

#include "app/BridgeCommands.h"
#include "ShellTestSupport.h"
#include "app/AboutBox.h"
#include "cloud/BridgeServerConfig.h"
#include "support/ModelDocuments.h"
#include "ui/ControlStyle.h"
#include "ui/PlainTextLabel.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::menuItem;
using test::menuTitles;
using test::TestModelHarness;

// Puts the window over a harness model of its own for each test and gives the tests short ways to
// reach menu items, press keys and read check marks. SetUp() opens the window before a test body
// starts, the body changes the model or triggers items, and TearDown() takes the window down
// before the harness. loadWorkspace() fills the lists for the tests that need them; without it the
// menus show their empty state.
class MenuBar : public ::testing::Test {
protected:
    // The options must come in here: the harness and its model are built with the fixture, and by
    // the time SetUp() runs it is too late to change how the model starts.
    explicit MenuBar(TestModelHarness::Options options = {}) : harness_(std::move(options)) {}
    void SetUp() override {
        shell_ = std::make_unique<test::ShellWindow>(model());
        // A fatal failure in SetUp() keeps the test body from running. The key tests depend on
        // this, because Qt delivers a window's shortcuts only while that window is active.
        ASSERT_TRUE(shell_->showActive());
    }
    void TearDown() override {
        // The window works on the harness's model, so it goes first; settling afterwards finishes
        // outstanding work with no window left to react to it.
        shell_.reset();
        harness_.settle();
    }

    AppModel& model() { return harness_.model(); }
    BridgeCommands& commands() { return *shell_->window->commands(); }
    QAction* controls(const QString& title) { return menuItem(commands().controlsMenu(), title); }
    void trigger(QAction* action) {
        // This assertion leaves trigger() but not the test that called it: a missing item is
        // reported as a failure and the test goes on with its next line.
        ASSERT_NE(action, nullptr);
        action->trigger();
    }
    void keys(int key, Qt::KeyboardModifiers modifiers) {
        // The key goes to the window and not to an action, so the shortcut has to find its item by
        // itself and a wrong or disabled shortcut shows up as a missing effect.
        QTest::keyClick(shell_->window.get(), Qt::Key(key), modifiers);
    }
    // A workspace with two shows, three modes and two themes, none of it from the cloud.
    void loadWorkspace() {
        // Stands in for a connection: with this flag set, the items that need a workspace are
        // enabled although the link stays disconnected.
        model().setHasOfflineWorkspace(true);
        model().setShows({test::show("a", true), test::show("b", false)});
        model().setSelectedShowId(QStringLiteral("a"));
        // The tests address items by position, so this order matters: mode item 0 is the blackout
        // option, 1 is "Chill & Calm" and 2 is "Party". The ampersand is there for the check on
        // escaped titles.
        model().setLightingModes({BootstrapViewData::blackoutOption(),
                                  test::mode("chill", "Chill & Calm", 1),
                                  test::mode("party", "Party", 2)});
        // No theme is selected here, yet the tests count on item 0, "Rave", being the marked one.
        model().setThemes({test::theme("Rave"), test::theme("Sunset")});
    }
    // Returns the marks in item order, so a single comparison covers both the item that should be
    // marked and those that should not.
    std::vector<bool> checks(const QList<QAction*>& items) {
        std::vector<bool> marks;
        for (const QAction* item : items) {
            marks.push_back(item->isChecked());
        }
        return marks;
    }

    // Declared before the window on purpose: members are destroyed in reverse order, so the model
    // outlives the window even when TearDown() did not get to reset it.
    TestModelHarness harness_;
    std::unique_ptr<test::ShellWindow> shell_;
};

// Compares whole title lists, so an added, missing or moved item fails as well as a renamed one.
// No workspace is loaded, which is why the places for shows and themes are still empty.
TEST_F(MenuBar, HoldsTheApplicationMenuAndTheFourMenusInOrder) {
    QStringList titles;
    for (const QAction* menu : shell_->window->menuBar()->actions()) {
        titles.append(menu->text());
    }
    EXPECT_EQ(titles, (QStringList{"Vantrel", "Show", "Controls", "Window", "Help"}));
    EXPECT_EQ(menuTitles(commands().applicationMenu()),
              (QStringList{"About Vantrel", "—", "Quit Vantrel"}))
        << "no update item: this platform has no update framework";
    EXPECT_EQ(menuTitles(commands().controlsMenu()),
              (QStringList{"Home", "—", "Lighting Mode", "Color Scheme", "Drop (1 second)",
                           "Drop Diagnostics", "—", "Microphone", "Connections", "—",
                           "Manual Control", "Patch", "Universes"}));
    EXPECT_EQ(menuTitles(commands().lightingModeMenu()),
              (QStringList{"Slider", "Modes", "—", "Blackout", "—", "Shift Lighting",
                           "View Interpretation"}));
    // The two separators in a row enclose the empty theme list; once themes are loaded their items
    // stand between them. In the same way the Show menu below begins with a separator while there
    // are no shows.
    EXPECT_EQ(menuTitles(commands().colorSchemeMenu()),
              (QStringList{"Show Color Controls", "—", "—", "Shift Colors"}));
    EXPECT_EQ(menuTitles(commands().windowMenu()),
              (QStringList{"Minimize", "Zoom", "Toggle Full Screen", "—", "Bring All to Front"}));
    EXPECT_EQ(menuTitles(commands().helpMenu()), (QStringList{"Vantrel Support"}));
    EXPECT_EQ(menuTitles(commands().showMenu()), (QStringList{"—", "Edit Show in Browser"}));

    // Checks the shortcut stored in each action only; that pressing these keys has the right
    // effect is tested separately, with real key events sent to the window.
    const std::pair<QAction*, QKeySequence> keyed[] = {
        {controls("Home"), QKeySequence("Ctrl+1")},
        {controls("Connections"), QKeySequence("Ctrl+,")},
        {controls("Manual Control"), QKeySequence("Ctrl+Shift+D")},
        {controls("Patch"), QKeySequence("Ctrl+Shift+P")},
        {menuItem(commands().windowMenu(), "Minimize"), QKeySequence("Ctrl+M")},
        {menuItem(commands().windowMenu(), "Toggle Full Screen"), QKeySequence("F11")},
        {menuItem(commands().applicationMenu(), "Quit Vantrel"), QKeySequence("Ctrl+Q")},
    };
    for (const auto& [action, sequence] : keyed) {
        // Stops before the next line dereferences the pointer, so a title that is not found ends
        // as a test failure and not as a crash.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), sequence) << action->text().toStdString();
    }
}

// Runs one model through a table of states. The expectations follow four rules: linked items need
// an offline workspace or a connection; Lighting Mode needs the same and no switch under way; the
// list of shows is closed only during a switch; and the items about one show need a selected show,
// whatever the link does.
TEST_F(MenuBar, EnabledStatesFollowTheWorkspaceTheLinkTheSwitchAndTheShow) {
    struct Case {
        const char* name;
        bool offline;
        ConnectionStatus status;
        bool switching;
        bool show;
        bool linkedItems; // Color Scheme, the drop items, Manual Control, Universes
        bool lightingMode;
        bool showList;
        bool showItems; // Edit Show in Browser, Patch
    };
    using S = ConnectionStatus;
    // Read the last row as an example: connected, switching, show selected. The linked items stay
    // enabled, Lighting Mode and the show list are disabled, and Edit Show and Patch remain
    // enabled because a show is still selected.
    const Case cases[] = {
        {"nothing", false, S::disconnected, false, false, false, false, true, false},
        {"nothing but a selected show", false, S::disconnected, false, true, false, false, true,
         true},
        {"pairing", false, S::pairing, false, false, false, false, true, false},
        {"offline workspace", true, S::disconnected, false, true, true, true, true, true},
        {"connected", false, S::connected, false, true, true, true, true, true},
        {"connected during a switch", false, S::connected, true, true, true, false, false, true},
    };
    // Set once for the whole table, so the list holds one item in every row. In rows without a
    // selected show, "a" is listed but not chosen, which separates the list's state from that of
    // the items about the selected show.
    model().setShows({test::show("a", true)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model carries its state from row to row, so all four inputs are written each time.
        // Leaving one out would let a row inherit the value of the row before it.
        model().setHasOfflineWorkspace(c.offline);
        model().setConnectionStatus(c.status);
        model().setIsSwitchingShow(c.switching);
        model().setSelectedShowId(c.show ? std::optional<QString>("a") : std::nullopt);

        for (const char* title : {"Color Scheme", "Drop (1 second)", "Drop Diagnostics",
                                  "Manual Control", "Universes"}) {
            EXPECT_EQ(controls(title)->isEnabled(), c.linkedItems) << title;
        }
        EXPECT_EQ(controls("Lighting Mode")->isEnabled(), c.lightingMode);
        ASSERT_EQ(commands().showItems().size(), 1);
        EXPECT_EQ(commands().showItems().front()->isEnabled(), c.showList);
        EXPECT_EQ(menuItem(commands().showMenu(), "Edit Show in Browser")->isEnabled(),
                  c.showItems);
        EXPECT_EQ(controls("Patch")->isEnabled(), c.showItems);
        // Home, Microphone and Connections do not depend on the four inputs. Connections in
        // particular has to be reachable while nothing is linked.
        for (const char* title : {"Home", "Microphone", "Connections"}) {
            EXPECT_TRUE(controls(title)->isEnabled()) << title;
        }
        for (QAction* item : commands().windowMenu()->actions()) {
            EXPECT_TRUE(item->isEnabled());
        }
        EXPECT_TRUE(menuItem(commands().helpMenu(), "Vantrel Support")->isEnabled());
    }
}

TEST_F(MenuBar, ChoiceListsMarkTheSelectionAndFollowTheirLists) {
    loadWorkspace();
    ASSERT_EQ(commands().showItems().size(), 2);
    EXPECT_EQ(commands().showItems()[0]->text(), "Show a");
    EXPECT_EQ(checks(commands().showItems()), (std::vector<bool>{true, false}));
    // Choosing an item in an exclusive group moves the mark but cannot clear it. An empty
    // selection therefore needs the marks written from the model, or the show that is no longer
    // selected would keep its mark.
    model().setSelectedShowId(std::nullopt);
    EXPECT_EQ(checks(commands().showItems()), (std::vector<bool>{false, false})) << "none marked";

    ASSERT_EQ(commands().modeItems().size(), 3) << "all modes, not only the slider's";
    // Qt takes a single ampersand in an action's text as the sign for a mnemonic letter and hides
    // it. Doubled, it is drawn as one ampersand, so "Chill & Calm" has to be stored as "Chill &&
    // Calm".
    EXPECT_EQ(commands().modeItems()[1]->text(), "Chill && Calm") << "an ampersand as written";
    EXPECT_EQ(checks(commands().modeItems()), (std::vector<bool>{true, false, false}));
    // At 0.4 the selection lies between two modes. It still names "chill" as its first one, so
    // marking by that name alone would wrongly show a plain choice.
    model().selectLightingBlend({"chill", "party", 0.4});
    EXPECT_EQ(checks(commands().modeItems()), (std::vector<bool>{false, false, false}))
        << "no mode marked during a blend";

    ASSERT_EQ(commands().themeItems().size(), 2);
    EXPECT_EQ(checks(commands().themeItems()), (std::vector<bool>{true, false}));
    EXPECT_EQ(menuTitles(commands().colorSchemeMenu()),
              (QStringList{"Show Color Controls", "—", "Rave", "Sunset", "—", "Shift Colors"}));

    // Replaces the list while nothing is selected. The old two items have to disappear and the new
    // one has to land above the separator, with the fixed item below it untouched.
    model().setShows({test::show("c", false)});
    ASSERT_EQ(commands().showItems().size(), 1);
    EXPECT_EQ(menuTitles(commands().showMenu()),
              (QStringList{"Show c", "—", "Edit Show in Browser"}));
}

// Shows, modes and themes are one-of-many choices: each list is one exclusive group and draws
// as radio items, a dot by the chosen item and no box by the others.
TEST_F(MenuBar, ChoiceListsAreExclusiveAndDrawAsRadioItems) {
    loadWorkspace();
    // One row per choice list. The name labels failures and saved pictures, and the index says
    // which item should carry the dot: show "a", the blackout option and "Rave" each stand first
    // in their list.
    struct List {
        const char* name;
        QMenu* menu;
        const QList<QAction*>& items;
        int marked;
    };
    const List lists[] = {
        {"Active Show", commands().showMenu(), commands().showItems(), 0},
        {"Mode", commands().lightingModeMenu(), commands().modeItems(), 0},
        {"Theme", commands().colorSchemeMenu(), commands().themeItems(), 0},
    };
    QSet<const QActionGroup*> groups;
    for (const List& list : lists) {
        SCOPED_TRACE(list.name);
        // With a single item neither exclusiveness nor the absence of a dot beside the others
        // could be seen.
        ASSERT_GE(list.items.size(), 2);
        const QActionGroup* group = list.items.front()->actionGroup();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
        for (const QAction* item : list.items) {
            EXPECT_EQ(item->actionGroup(), group);
        }
        // The loop above shows that the list's items are in the group; equal sizes show that
        // nothing else is, such as items of another list or ones left over from an earlier list.
        EXPECT_EQ(group->actions().size(), list.items.size()) << "only this list's items";
        // Collected to compare across lists: if two lists shared a group, choosing a theme would
        // take the mark off the active show.
        groups.insert(group);

        for (const test::Appearance& appearance : test::appearances) {
            SCOPED_TRACE(appearance.name);
            list.menu->setPalette(test::appearancePalette(appearance.dark));
            // The menu is not popped up here, so it gets its size by hand before its picture and
            // the positions of its rows are read.
            list.menu->adjustSize();
            const QImage image = list.menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            test::keepShot(image, QStringLiteral("menu-%1-%2").arg(list.name, appearance.name));
            for (qsizetype i = 0; i < list.items.size(); ++i) {
                const QRect row = list.menu->actionGeometry(list.items[i]);
                // Inside the menu's frame, left of the title.
                const int left = row.left() + 4;
                // The leftmost sampled pixel serves as the background for this row, which holds as
                // long as the dot starts further right. Taking it from the picture keeps the
                // comparison right in both appearances.
                const QColor beneath = image.pixelColor(left, row.center().y());
                const QColor box =
                    test::over(ControlStyle::checkBoxOutline().resolve(appearance.dark), beneath);
                int boxPixels = 0;
                int inked = 0;
                // Walks 24 pixels along the middle of the row. A check box would cross this line
                // with its two upright edges in the outline colour; a dot leaves pixels that
                // differ from the background by more than the wide tolerance of 60, so faint
                // shading does not count as ink.
                for (int x = left; x < left + 24; ++x) {
                    boxPixels += test::pixelNear(image, x, row.center().y(), box) ? 1 : 0;
                    inked += test::pixelNear(image, x, row.center().y(), beneath, 60) ? 0 : 1;
                }
                EXPECT_EQ(boxPixels, 0) << "no check box by item " << i;
                EXPECT_EQ(inked > 0, i == list.marked) << "a dot by the chosen item only, " << i;
            }
        }
        list.menu->setPalette(test::appearancePalette(false));
    }
    EXPECT_EQ(groups.size(), 3) << "one group per list";
}

TEST_F(MenuBar, ChoosingFromTheListsActsThroughTheModel) {
    loadWorkspace();
    // A mode chosen during a blend ends it, also the mode already named.
    model().selectLightingBlend({"chill", "party", 0.4});
    // The blend named "chill" first and "party" second at 0.4. Choosing "Chill & Calm" has to drop
    // the second mode and put the position back to 0, not merely keep the first name.
    trigger(commands().modeItems()[1]);
    EXPECT_EQ(model().lightingModeSelection(), (LightingModeSelection{"chill", std::nullopt, 0}));
    EXPECT_EQ(checks(commands().modeItems()), (std::vector<bool>{false, true, false}));
    // Triggers an item that is already checked. A checkable action normally toggles when
    // triggered, so this makes sure that choosing the current mode again does not remove its mark.
    trigger(commands().modeItems()[1]);
    EXPECT_TRUE(commands().modeItems()[1]->isChecked()) << "the mark follows the model";

    // Without a device token a show choice changes nothing; its mark stays with the model.
    trigger(commands().showItems()[1]);
    // The click itself already moves the group's mark to "Show b". Only after the pending work has
    // run is it fair to ask whether the mark is back with the model's selection.
    harness_.runPending();
    EXPECT_EQ(model().selectedShowId(), "a");
    EXPECT_EQ(checks(commands().showItems()), (std::vector<bool>{true, false}));

    // A theme still applies locally.
    trigger(commands().themeItems()[1]);
    harness_.runPending();
    EXPECT_EQ(model().selectedThemeName(), "Sunset");
    EXPECT_EQ(checks(commands().themeItems()), (std::vector<bool>{false, true}));
}

TEST_F(MenuBar, NavigationWritesTheTabThenTheControlThenTheScreen) {
    loadWorkspace();
    // Starts away from home so that going home is a real change, then drops the announcements made
    // by the setup, leaving just those of the item under test.
    model().setScreen(BridgeScreen::connections());
    harness_.clearAnnouncements();
    trigger(menuItem(commands().lightingModeMenu(), "Slider"));
    // The order is part of the contract: the screen is announced last, so whatever reacts to it
    // already finds the right tab and control in the model. With the screen first, Home could
    // briefly come up with the old control.
    EXPECT_EQ(
        harness_.announcements(),
        (std::vector<AppModel::Field>{AppModel::Field::modeControlTab, AppModel::Field::homeControl,
                                      AppModel::Field::screen}));
    EXPECT_EQ(model().modeControlTab(), "Slider");
    EXPECT_EQ(model().homeControl(), HomeControl::mode);
    EXPECT_EQ(model().screen(), BridgeScreen::home());

    trigger(menuItem(commands().lightingModeMenu(), "Modes"));
    EXPECT_EQ(model().modeControlTab(), "Modes");
    // "Modes" was chosen just before, which also set a home control. Home clears that control and
    // goes to the plain home screen but leaves the tab for the next visit.
    keys(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(model().modeControlTab(), "Modes") << "Home keeps the tab";
    EXPECT_EQ(model().homeControl(), std::nullopt);

    trigger(menuItem(commands().colorSchemeMenu(), "Show Color Controls"));
    EXPECT_EQ(model().homeControl(), HomeControl::color);
    EXPECT_EQ(model().screen(), BridgeScreen::home());

    trigger(menuItem(commands().lightingModeMenu(), "View Interpretation"));
    EXPECT_EQ(model().screen(), BridgeScreen::interpretation());
    trigger(controls("Microphone"));
    EXPECT_EQ(model().screen(), BridgeScreen::microphone());
    trigger(controls("Drop Diagnostics"));
    EXPECT_TRUE(model().showingDropDiagnostics());
}

TEST_F(MenuBar, EachKeyDoesWhatItsItemDoesAndADisabledItemsKeyNothing) {
    // Moves to Connections first because it is the target of neither key that follows. If a
    // disabled item's key did act, the screen would change and show it.
    keys(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(model().screen(), BridgeScreen::connections());
    keys(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model().screen(), BridgeScreen::connections()) << "no workspace: disabled";
    keys(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model().screen(), BridgeScreen::connections()) << "no show: disabled";

    // Nothing but the workspace changes between the two rounds, so the same keys working now
    // proves that the enabled state alone held them back before.
    loadWorkspace();
    keys(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model().screen(), BridgeScreen::manualControl());
    keys(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model().screen(), BridgeScreen::patch());
    // Gives the Home key something to clear; otherwise the empty control expected below would
    // prove nothing.
    model().setHomeControl(HomeControl::color);
    keys(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(model().screen(), BridgeScreen::home());
    EXPECT_EQ(model().homeControl(), std::nullopt);

    keys(Qt::Key_F11, Qt::NoModifier);
    // Tests one bit and not the whole value, since a window state can combine several flags.
    EXPECT_TRUE(shell_->window->windowState() & Qt::WindowFullScreen);
    keys(Qt::Key_F11, Qt::NoModifier);
    EXPECT_FALSE(shell_->window->windowState() & Qt::WindowFullScreen);
    trigger(menuItem(commands().windowMenu(), "Zoom"));
    EXPECT_TRUE(shell_->window->windowState() & Qt::WindowMaximized);
    trigger(menuItem(commands().windowMenu(), "Zoom"));
    EXPECT_FALSE(shell_->window->windowState() & Qt::WindowMaximized);
    trigger(menuItem(commands().windowMenu(), "Bring All to Front"));
    // Minimizing comes last, as the steps before it need the window up and taking keys.
    keys(Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(shell_->window->windowState() & Qt::WindowMinimized);
}

TEST_F(MenuBar, TheUniversesFollowTheRoutesInTheirOrder) {
    loadWorkspace();
    QStringList titles;
    for (const QAction* item : commands().universeItems()) {
        titles.append(item->text());
    }
    EXPECT_EQ(titles, (QStringList{"Universe 1", "Universe 2", "Universe 3", "Universe 4"}));
    // The index counts from zero while the universe comes from the route: item 2 is the third
    // entry and opens universe 3.
    trigger(commands().universeItems()[2]);
    EXPECT_EQ(model().screen(), BridgeScreen::universe(3));

    // Deliberately out of numeric order, and with an unmapped route: the menu keeps the order of
    // the routes, so universe 7 stays before 5, and it lists a universe even when it goes nowhere.
    model().setRoutes({{7, UniverseRoute::Unmapped{}}, {5, UniverseRoute::ArtNet{3}}});
    ASSERT_EQ(commands().universeItems().size(), 2);
    EXPECT_EQ(commands().universeItems()[0]->text(), "Universe 7");
    model().setRoutes({});
    EXPECT_TRUE(commands().universesMenu()->actions().isEmpty());
}

TEST_F(MenuBar, ShiftColorsGoesToTheEngineAloneAndShiftLightingToTheModel) {
    loadWorkspace();
    trigger(menuItem(commands().colorSchemeMenu(), "Shift Colors"));
    // Checked without running pending work first: Shift Colors reaches the engine within the click
    // itself, unlike Shift Lighting further down.
    EXPECT_EQ(harness_.engine().sessionMethods, QStringList{"shiftColorScheme"});
    EXPECT_EQ(harness_.http().requests().size(), 0) << "nothing to the cloud";
    harness_.engine().session = false;
    trigger(menuItem(commands().colorSchemeMenu(), "Shift Colors"));
    EXPECT_EQ(harness_.engine().sessionMethods.size(), 1) << "no session: nothing";

    harness_.engine().session = true;
    trigger(menuItem(commands().lightingModeMenu(), "Shift Lighting"));
    // The count is still 1 straight after the click because the model starts this work as a
    // separate task. runPending() then lets it run, and the call appears second in the list.
    EXPECT_EQ(harness_.engine().sessionMethods.size(), 1) << "a task of its own, started later";
    harness_.runPending();
    EXPECT_EQ(harness_.engine().sessionMethods, (QStringList{"shiftColorScheme", "shiftLighting"}));
}

// The About box shows the application icon and its description on one line, uncut, over the
// window without a nested event loop; OK closes it for good.
TEST_F(MenuBar, AboutShowsTheIconAndTheDescriptionOnOneLine) {
    // This call returning at all is part of the test: a box run with its own event loop would hold
    // the test here until someone closed it.
    trigger(menuItem(commands().applicationMenu(), "About Vantrel"));
    auto* box = shell_->window->findChild<AboutBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->windowTitle(), "About Vantrel");
    EXPECT_EQ(box->name()->text(), AboutBox::nameLine());
    EXPECT_TRUE(AboutBox::nameLine().startsWith("Vantrel "));
    EXPECT_EQ(box->description()->text(),
              "A lighting bridge from live sound to DMX over Art-Net and USB.");
    // The label can shorten what it draws, so its text alone does not show that the line fits. The
    // height check below rules out the other way to make room, a second line.
    EXPECT_EQ(box->description()->displayedText(), box->description()->text()) << "uncut";
    EXPECT_EQ(box->description()->height(), box->description()->fontMetrics().height())
        << "one line";
    ASSERT_FALSE(box->icon()->pixmap().isNull()) << "the application icon";
    EXPECT_EQ(box->icon()->size(), QSize(AboutBox::iconSize, AboutBox::iconSize));

    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        box->setPalette(test::appearancePalette(appearance.dark));
        // Delivers the events that the palette change has posted, so the picture is taken in the
        // new appearance.
        QCoreApplication::sendPostedEvents();
        const QImage image = box->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        test::keepShot(image, QStringLiteral("about-") + appearance.name);
        const QColor background = image.pixelColor(4, 4);
        // The icon's dark ground at its middle, well apart from the box's own background.
        const QPoint middle = box->icon()->geometry().center();
        // Compares the same row of the icon in both pictures: bottom() is the top plus iconSize −
        // 1, so bottom() − 6 is row iconSize − 7 of the pixmap. An icon drawn shifted or scaled
        // would give a different colour there.
        EXPECT_TRUE(test::pixelNear(image, middle.x(), box->icon()->geometry().bottom() - 6,
                                    box->icon()->pixmap().toImage().pixelColor(
                                        AboutBox::iconSize / 2, AboutBox::iconSize - 7),
                                    8))
            << "the icon drawn where it stands";
        EXPECT_FALSE(test::pixelNear(image, middle.x(), middle.y(), background, 20));
    }

    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    // A box deleted with deleteLater() goes away only when an event loop handles the request. None
    // runs here, so the deletion is delivered by hand before the search.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shell_->window->findChild<AboutBox*>(), nullptr) << "closed and gone";
}

TEST_F(MenuBar, EditShowOpensTheSelectedShowsEditorPage) {
    loadWorkspace();
    trigger(menuItem(commands().showMenu(), "Edit Show in Browser"));
    // Compares the whole list of opened addresses, so opening the page twice would fail too. The
    // address is built from the server the model currently uses and the id of the selected show.
    EXPECT_EQ(harness_.urlOpener().opened,
              QList<QUrl>{*BridgeServerConfig::showEditorURL(model().serverURL(), "a")});
}

TEST_F(MenuBar, TheMenuDropHoldsForOneSecondOnceAndLeavesOtherHolds) {
    loadWorkspace();
    trigger(controls("Drop (1 second)"));
    EXPECT_TRUE(model().isDropHeld());
    // The times are virtual and add up: the second choice falls at 0.6 s, the check that the drop
    // still holds at 0.9 s, and the one that it is over at 1.05 s. Had the second choice restarted
    // the second, the drop would last until 1.6 s.
    harness_.advance(0.6);
    trigger(controls("Drop (1 second)"));
    harness_.advance(0.3);
    EXPECT_TRUE(model().isDropHeld()) << "0.9 s after the first";
    harness_.advance(0.15);
    EXPECT_FALSE(model().isDropHeld()) << "a second choice neither extended nor restarted it";

    // Holds are kept per source. After 1.1 s the menu's own hold is over, but it may end only
    // itself: the drop stays until the pointer lets go as well.
    model().beginForcedDrop(AppModel::DropHoldSource::pointer);
    trigger(controls("Drop (1 second)"));
    harness_.advance(1.1);
    EXPECT_TRUE(model().isDropHeld()) << "the pointer still holds";
    model().endForcedDrop(AppModel::DropHoldSource::pointer);
    EXPECT_FALSE(model().isDropHeld());
}

// Repeats the fixture with a model started for a local server. The window and helpers are the
// base's, unchanged.
class MenuBarOnALocalServer : public MenuBar {
protected:
    // Static because the result is passed to the base constructor, before this object is there to
    // call a member on. The first argument takes the program name's place, so the switch comes
    // second.
    static TestModelHarness::Options local() {
        TestModelHarness::Options options;
        options.arguments = {QStringLiteral("harlune"), QStringLiteral("--local")};
        return options;
    }
    MenuBarOnALocalServer() : MenuBar(local()) {}
};

TEST_F(MenuBarOnALocalServer, SupportOpensTheProductionSupportPage) {
    model().bootstrap();
    // Makes sure the switch has taken effect. If the model still used the production server, the
    // expectation below would hold without showing that the support page ignores the current
    // server.
    ASSERT_EQ(model().serverURL(), BridgeServerConfig::localURL());
    trigger(menuItem(commands().helpMenu(), "Vantrel Support"));
    const QUrl expected = BridgeServerConfig::productionURL().resolved(QUrl("support"));
    EXPECT_EQ(harness_.urlOpener().opened, QList<QUrl>{expected});
    EXPECT_EQ(BridgeCommands::supportURL(), expected);
}

} // namespace
} // namespace harlune
