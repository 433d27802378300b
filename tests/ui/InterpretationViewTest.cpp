// The interpretation screen over the real model: its header and Shift, the waiting and empty
// messages, the five-column grid with its chips, and the refresh that follows the window's
// screen choice. Set HARLUNE_UI_SHOTS to look at the screens.

#include "ui/InterpretationView.h"
#include "model/AppModel.h"
#include "support/AccessibleProbe.h"
#include "support/PixelProbe.h"
#include "support/TestModelHarness.h"
#include "ui/AnimationCategoryPalette.h"
#include "ui/BackButton.h"
#include "ui/DetailTable.h"
#include "ui/InterpretationTable.h"
#include "ui/PlainTextLabel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;

// Both files' screens are grabbed at this size. Here the checks on fixed positions, such as the
// message at x 20, read the view laid out at it.
const QSize kWindow(980, 680);

// The fixture text goes through fromUtf8 because the labels hold an en dash, as in "Spot 1–4 &
// co", which must arrive as one character. The ids may be left out and are then an empty list.
InterpretationRow row(QList<InterpretationLabelPart> parts, const char* fixtures,
                      QStringList ids = {}) {
    return InterpretationRow{std::move(parts), QString::fromUtf8(fixtures), std::move(ids)};
}

// Two shown groups around one without rows; names with markup and "&"; a "movement" part
// whose category differs from "Movement" in case, and a "Color" part, both for "Other".
InterpretationTree stageTree() {
    InterpretationTree tree;
    tree.modeId = "party";
    // Two of the three groups have rows, three rows in all, so the tests below expect 2 shown
    // groups, 3 laid out rows and 2 dividers. Changing a group here means changing those numbers
    // too.
    tree.groups = {
        {"Front <b>truss</b>",
         {row({{"Sweep", "Movement"}, {"Pulse & Fade", "Dimmer"}, {"Hue <i>drift</i>", "Color"}},
              "Spot 1–4 & co", {"f1", "f2"}),
          row({{"Tilt", "movement"}}, "Spot 5", {"f5"})}},
        {"Side", {}},
        {"Back", {row({{"Strobe", "Strobe"}, {"Breathe", "Dimmer"}}, "Wash", {"w1"})}},
    };
    return tree;
}

// An engine payload of one group and one row, named after `interpreter`.
QByteArray payload(const char* interpreter) {
    // The neighbouring raw literals join into one before `interpreter` is added. The name goes in
    // without JSON escaping, so it must hold no quote or backslash, or the payload no longer
    // parses.
    return QByteArray(R"({"mode":"m1","tree":{"children":[{"kind":"group","label":"Front",)"
                      R"("children":[{"kind":"interpreter","label":")") +
           interpreter + R"(","category":"Movement","fixtures":["f1"]}]}]}})";
}

// The view keeps a reference to the harness's model and a callback into this fixture, so it must
// die first. The tests hold it in a local pointer, which is destroyed before harness_ and backs_.
class InterpretationViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        LightingModeOption party;
        party.id = "party";
        party.key = "party";
        party.label = "Party & <Friends>";
        party.category = "energy";
        party.orderIndex = 3;
        model().setLightingModes({BootstrapViewData::blackoutOption(), party});
        model().setSelectedModeId("party");
        // The screen is chosen before a view exists, so a view made by makeView counts as entered
        // from its construction. The engine has no show at that point, which leaves the model
        // without a tree until a test supplies one.
        model().setScreen(BridgeScreen::interpretation());
    }
    AppModel& model() { return harness_.model(); }
    test::ScriptedEngineHost& engine() { return harness_.engine(); }
    std::unique_ptr<InterpretationView> makeView() {
        // The callback stands in for the window's way back and merely counts, so a test can tell
        // one call from none or two.
        return std::make_unique<InterpretationView>(model(), [this] { ++backs_; });
    }

    TestModelHarness harness_;
    int backs_ = 0;
};

// With no tree in the model the view shows the waiting message in place of the table, while the
// title already comes from the selected mode. The label "Party & <Friends>" would lose characters
// if it were read as markup or as a mnemonic.
TEST_F(InterpretationViewTest, BeforeTheEngineHasAShowItWaitsUnderTheModesTitle) {
    auto view = makeView();
    for (const auto& appearance : test::appearances) {
        const QImage image = test::grabShown(*view, kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("interpretation_waiting_%1").arg(appearance.name));
        EXPECT_EQ(view->titleLabel()->text(), "Party & <Friends>");
        EXPECT_EQ(view->titleLabel()->displayedText(), "Party & <Friends>");
        // isVisible holds only while the widget and its ancestors are shown, so this check must
        // follow grabShown.
        ASSERT_TRUE(view->messageLabel()->isVisible());
        EXPECT_EQ(view->messageLabel()->text(), "Waiting for the engine to realize the show…");
        EXPECT_EQ(view->messageLabel()->mapTo(view.get(), QPoint(0, 0)).x(), 20);
        EXPECT_FALSE(view->tableContainer()->isVisible());
    }
    EXPECT_EQ(view->accessibleName(), "Current interpretation");
    EXPECT_EQ(view->shiftButton()->text(), "Shift");
    EXPECT_EQ(view->shiftButton()->toolTip(),
              "Regenerate all lighting interpreters and the color scheme");

    // A blend names the mode with the larger share.
    model().setSelectedModeId("blackout");
    model().setSelectedModeTo(QStringLiteral("party"));
    model().setSelectedModeLerp(0.25);
    EXPECT_EQ(view->titleLabel()->text(), "25% Party & <Friends>");

    view->backButton()->click();
    EXPECT_EQ(backs_, 1);
}

TEST_F(InterpretationViewTest, RowsSortTheirInterpretersIntoMoveDimmerAndOther) {
    auto view = makeView();
    // Entering found no engine show; the tree arrives with a later refresh.
    model().setInterpretationTree(stageTree());
    for (const auto& appearance : test::appearances) {
        const QImage image = test::grabShown(*view, kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("interpretation_rows_%1").arg(appearance.name));
        ASSERT_TRUE(view->tableContainer()->isVisible());
        EXPECT_FALSE(view->messageLabel()->isVisible());

        // Each chip is its category's fill over what lies behind it.
        const InterpretationTable& table = *view->table();
        for (const auto& shownRow : table.layout().rows) {
            for (const auto& chip : shownRow.chips) {
                const QPoint inside = table.mapTo(
                    view.get(), QPointF(chip.rect.left() + 3, chip.rect.center().y()).toPoint());
                const QPoint behind = table.mapTo(
                    view.get(), QPointF(chip.rect.left() - 4, chip.rect.center().y()).toPoint());
                const AnimationCategoryStyle& style =
                    AnimationCategoryPalette::style(chip.part.category);
                // The fill is blended over the sampled background instead of being compared as it
                // is, so the check holds for translucent fills in both appearances. The tolerance
                // of 4 leaves room for rounding.
                EXPECT_TRUE(test::pixelNear(
                    image, inside.x(), inside.y(),
                    test::over(style.background.resolve(appearance.dark), image.pixelColor(behind)),
                    4))
                    << appearance.name << " " << chip.part.label.toStdString();
            }
        }
    }

    // The spoken names keep the order of the parts in the tree, "Strobe + Breathe", although the
    // chips of that row stand in column order with Breathe first. Markup and "&" are spoken as
    // written.
    EXPECT_EQ(test::accessibleChildNames(*view->table()),
              (QStringList{"Front <b>truss</b>: Sweep + Pulse & Fade + Hue <i>drift</i> on Spot "
                           "1–4 & co",
                           "Tilt on Spot 5", "Back: Strobe + Breathe on Wash"}))
        << "the group's label on its first row only";

    const InterpretationTable::Layout layout = view->table()->layout();
    ASSERT_EQ(layout.rows.size(), 3u);
    EXPECT_EQ(layout.dividers.size(), 2u) << "under the titles and between the two shown groups";
    EXPECT_TRUE(layout.rows[1].groupText.isNull()) << "no label on a group's later rows";
    // The comparison of doubles is exact on purpose: a chip must start precisely at its column's
    // left edge. A chip that starts nowhere in the list is reported as groupColumn and so shows up
    // in the list of placed chips.
    const auto columnOf = [&layout](const InterpretationTable::Chip& chip) {
        for (int c = 0; c < InterpretationTable::columnCount; ++c) {
            if (chip.rect.left() == layout.columnLeft[std::size_t(c)]) {
                return InterpretationTable::Column(c);
            }
        }
        return InterpretationTable::groupColumn;
    };
    // The chips come column by column within a row, which puts Breathe@Dimmer ahead of
    // Strobe@Other. "Tilt" lands in Other because the category match respects case and "movement"
    // is not "Movement".
    QStringList placed;
    for (const auto& shownRow : layout.rows) {
        for (const auto& chip : shownRow.chips) {
            placed.append(chip.part.label + u'@' +
                          InterpretationTable::columnTitle(columnOf(chip)));
        }
    }
    EXPECT_EQ(placed, (QStringList{"Sweep@Move", "Pulse & Fade@Dimmer", "Hue <i>drift</i>@Other",
                                   "Tilt@Other", "Breathe@Dimmer", "Strobe@Other"}));
    // A row whose parts all fall into one column keeps its fixtures cell and its height.
    EXPECT_FALSE(layout.rows[1].fixturesText.isEmpty());
    EXPECT_GE(layout.rows[1].rect.height(), layout.rows[1].chips[0].rect.height() + 16);
    // The columns stand 12 apart inside 14 on each side, and the grid spans the table.
    EXPECT_DOUBLE_EQ(layout.columnLeft[0], 14);
    // The second column, for example, starts at 14 plus the first column's width plus 12.
    for (int c = 1; c < InterpretationTable::columnCount; ++c) {
        EXPECT_DOUBLE_EQ(layout.columnLeft[std::size_t(c)],
                         layout.columnLeft[std::size_t(c - 1)] +
                             layout.columnWidth[std::size_t(c - 1)] + 12);
    }
    EXPECT_DOUBLE_EQ(layout.gridRight, view->table()->width() - 14);

    // A lower-case "movement" chip wears the fallback colours, "Color" its own.
    EXPECT_EQ(AnimationCategoryPalette::style("movement"), AnimationCategoryPalette::style("?"));

    const InterpretationTable::Chip& tilt = layout.rows[1].chips[0];
    const QPoint point = tilt.rect.center().toPoint();
    // The event carries the point in local and in global coordinates. sendEvent delivers it before
    // returning, so the tooltip's text can be read on the next line.
    QHelpEvent help(QEvent::ToolTip, point, view->table()->mapToGlobal(point));
    QApplication::sendEvent(view->table(), &help);
    EXPECT_EQ(QToolTip::text(), "movement") << "the category as typed";
    // The tooltip is shared by the whole application, so it is put away before anything else looks
    // at it.
    QToolTip::hideText();

    EXPECT_EQ(InterpretationView::shownGroups(stageTree()).size(), 2);
}

TEST_F(InterpretationViewTest, ANarrowWindowWrapsTextsInsteadOfCuttingThem) {
    InterpretationTree tree = stageTree();
    // Eighteen names make a cell too long for one line at width 700. layoutFor is static, so the
    // two widths are compared without showing a widget.
    tree.groups[0].rows[0].fixtureLabel =
        "Spot 1, Spot 2, Spot 3, Spot 4, Spot 5, Spot 6, Spot 7, Spot 8, Spot 9, Spot 10, "
        "Spot 11, Spot 12, Spot 13, Spot 14, Spot 15, Spot 16, Spot 17, Spot 18";
    const InterpretationTable::Layout wide = InterpretationTable::layoutFor(tree.groups, 2400);
    const InterpretationTable::Layout narrow = InterpretationTable::layoutFor(tree.groups, 700);
    EXPECT_GT(narrow.rows[0].fixturesText.height(), wide.rows[0].fixturesText.height());
    // The right margin is 14, which puts the grid's end at 686. The half point allows for
    // fractions in the measured widths.
    EXPECT_LE(narrow.gridRight, 700 - 14 + 0.5);
    double sum = 0;
    for (const double width : narrow.columnWidth) {
        sum += width;
    }
    // From 700 go two margins of 14 and the four gaps of 12 between five columns, which leaves 624
    // for the columns together.
    EXPECT_NEAR(sum, 700 - 28 - 48, 0.5) << "the columns share the room";
}

// Here the model does have a tree, but its groups are empty. That must read differently from
// having no tree, where the view waits for the engine.
TEST_F(InterpretationViewTest, ATreeWithoutRowsSaysNoInterpreterIsActive) {
    InterpretationTree tree;
    tree.modeId = "party";
    tree.groups = {{"Front", {}}, {"Back", {}}};
    auto view = makeView();
    model().setInterpretationTree(tree);
    for (const auto& appearance : test::appearances) {
        const QImage image = test::grabShown(*view, kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("interpretation_none_%1").arg(appearance.name));
        ASSERT_TRUE(view->messageLabel()->isVisible());
        EXPECT_EQ(view->messageLabel()->text(), "No interpreters are active for this mode.");
        EXPECT_FALSE(view->tableContainer()->isVisible());
        // The message is drawn at the top left, under the header, and nothing below it.
        const QPoint message = view->messageLabel()->mapTo(view.get(), QPoint(0, 0));
        EXPECT_EQ(message.x(), 20);
        EXPECT_LT(message.y(), 90);
    }

    // The same shown view now gets rows, so the message and the table must swap on the model's
    // change without a new grab.
    model().setInterpretationTree(stageTree());
    EXPECT_FALSE(view->messageLabel()->isVisible());
    EXPECT_TRUE(view->tableContainer()->isVisible());
}

// The click only queues the work: the engine's list of calls stays empty until runPending, and
// then holds a single shiftLighting.
TEST_F(InterpretationViewTest, ShiftAsksTheModelOnceAndWaitsWhileAShiftOrSwitchRuns) {
    auto view = makeView();
    view->shiftButton()->click();
    EXPECT_TRUE(engine().sessionMethods.isEmpty()) << "the shift runs as a task of its own";
    harness_.runPending();
    EXPECT_EQ(engine().sessionMethods, QStringList{"shiftLighting"});
    EXPECT_FALSE(model().isShiftingInterpretation()) << "unlinked: no publish to wait for";

    struct Case {
        bool shifting;
        bool switching;
        bool enabled;
    };
    // Both flags are set before the button is checked, so a case does not depend on the one before
    // it. The last case proves that the button comes back once neither flag is set.
    for (const Case c : {Case{true, false, false},
                         {false, true, false},
                         {true, true, false},
                         {false, false, true}}) {
        model().setIsShiftingInterpretation(c.shifting);
        model().setIsSwitchingShow(c.switching);
        EXPECT_EQ(view->shiftButton()->isEnabled(), c.enabled)
            << "shifting " << c.shifting << ", switching " << c.switching;
    }
    EXPECT_EQ(view->shiftButton()->text(), "Shift") << "the label stays";
}

TEST_F(InterpretationViewTest, EnteringAndLeavingTheScreenStartsAndStopsTheRefresh) {
    // The engine must be realized and hold a payload before the screen is entered, since entering
    // reads the tree at once. Going home first undoes the choice made in SetUp, so the view starts
    // outside its screen.
    engine().realized = true;
    engine().interpretation = payload("Sweep");
    model().setScreen(BridgeScreen::home());
    auto view = makeView();
    EXPECT_FALSE(view->isEntered());
    EXPECT_FALSE(model().interpretationScreenVisible());
    EXPECT_FALSE(model().interpretationTree().has_value());

    // The window moves to the screen: the tree is read at once, then on refresh ticks.
    model().setScreen(BridgeScreen::interpretation());
    EXPECT_TRUE(model().interpretationScreenVisible());
    EXPECT_EQ(model().interpretationTree(), InterpretationTree::decode(payload("Sweep")));
    // The view itself has not been shown yet, so isVisible would be false here whatever the
    // container's state. isVisibleTo asks whether it would appear if the view were shown.
    EXPECT_TRUE(view->tableContainer()->isVisibleTo(view.get()));
    engine().interpretation = payload("Chase");
    // The test does not fix which tick refreshes, only that five ticks include a refresh.
    for (int i = 0; i < 5; ++i) {
        model().tick();
    }
    EXPECT_EQ(model().interpretationTree(), InterpretationTree::decode(payload("Chase")));
    EXPECT_EQ(view->table()->groups()[0].rows[0].parts[0].label, "Chase");

    // The window moves on: the refresh stops and the tree keeps its last value.
    model().setScreen(BridgeScreen::home());
    EXPECT_FALSE(model().interpretationScreenVisible());
    // The same five ticks that brought "Chase" must now change nothing, so the old tree shows a
    // stopped refresh and not too short a wait.
    engine().interpretation = payload("Orbit");
    for (int i = 0; i < 5; ++i) {
        model().tick();
    }
    EXPECT_EQ(model().interpretationTree(), InterpretationTree::decode(payload("Chase")));

    // Coming back refreshes at once.
    model().setScreen(BridgeScreen::interpretation());
    EXPECT_EQ(model().interpretationTree(), InterpretationTree::decode(payload("Orbit")));

    // Hiding the widget is no leave; destroying it is.
    view->show();
    view->hide();
    EXPECT_TRUE(model().interpretationScreenVisible());
    // The screen choice is still the interpretation here, so it is the destructor that clears the
    // flag.
    view.reset();
    EXPECT_FALSE(model().interpretationScreenVisible());

    // A screen made while the flag is still set reads nothing.
    model().setInterpretationScreenVisible(true);
    engine().interpretation = payload("Spiral");
    harness_.clearAnnouncements();
    view = makeView();
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::interpretationTree), 0);
    EXPECT_EQ(model().interpretationTree(), InterpretationTree::decode(payload("Orbit")));
}

} // namespace
} // namespace harlune
