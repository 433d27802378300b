// The patch screen over the real model: its header, the waiting and empty messages, the floor
// plan and the fixture table with its chips, the hovered section shared with the plan, and
// "Edit in cloud". Set HARLUNE_UI_SHOTS to look at the screens.

#include "ui/PatchView.h"
#include "model/AppModel.h"
#include "support/AccessibleProbe.h"
#include "support/PixelProbe.h"
#include "support/TestModelHarness.h"
#include "ui/BackButton.h"
#include "ui/DetailTable.h"
#include "ui/PatchTable.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;

// Pixel positions and widths below depend on this size: margins of 20 on both sides leave the plan
// tile 940 wide.
const QSize kWindow(980, 680);

// The overlap flag is set by the caller and not worked out from the addresses, so test data must
// keep the two in step where it matters. The group name stays unset until group() fills it in.
PatchFixture fixture(const char* id, const char* name, std::int64_t address,
                     std::int64_t width = 16, bool overlaps = false, bool disabled = false,
                     const char* type = "Spot 575") {
    PatchFixture f;
    f.id = QString::fromUtf8(id);
    f.name = QString::fromUtf8(name);
    f.fixtureType = QString::fromUtf8(type);
    f.universe = 1;
    f.address = address;
    f.width = width;
    f.overlaps = overlaps;
    f.isDisabled = disabled;
    return f;
}

// Both arguments are taken by value because the fixtures are changed and then moved into the
// result. A name of nullopt makes the section for fixtures without a group.
PatchGroup group(std::optional<QString> name, QList<PatchFixture> fixtures) {
    for (PatchFixture& f : fixtures) {
        f.groupName = name;
    }
    // The name may be moved only now, after the loop has copied it into every fixture.
    return PatchGroup{std::move(name), std::move(fixtures)};
}

// A show with a truss of spots, two of them overlapping (one disabled too), a wash pair, a
// disabled blinder and an unnamed fixture without a group. Names carry markup and "&".
ShowPatch clubPatch() {
    // With a width of 16, the first fixture takes addresses 1 to 16 and the second 9 to 24, so
    // they share 9 to 16. The other ranges are apart: 33 to 48, 49 to 56, 57 to 64, and 101.
    ShowPatch patch;
    patch.showId = "s1";
    patch.showName = "Friday <b>Club</b> & Friends";
    patch.revision = 3;
    patch.groups = {
        group("Truss & Spots",
              {fixture("f1", "Spot <i>1</i>", 1, 16, true),
               fixture("f2", "Spot 2", 9, 16, true, true), fixture("f3", "Spot 3", 33)}),
        group("Wash", {fixture("f4", "Wash L", 49, 8, false, false, "Par 64 RGBW"),
                       fixture("f5", "Wash R", 57, 8, false, true, "Par 64 RGBW")}),
        group(std::nullopt, {fixture("f6", "", 101, 1, false, false,
                                     "Generic dimmer with a very long type name that must be cut "
                                     "in the middle of its text")}),
    };
    // The markers match the groups in number, three, two and one. The last one has no group name,
    // which is what the ungrouped section highlights on the plan.
    patch.blueprint.floorWidth = 12;
    patch.blueprint.floorDepth = 8;
    patch.blueprint.markers = {
        {-5, -3, "Truss & Spots"}, {0, -3, "Truss & Spots"}, {5, -3, "Truss & Spots"},
        {-3, 2, "Wash"},           {3, 2, "Wash"},           {0, 3, std::nullopt}};
    return patch;
}

// The event goes straight to the widget and is handled before this returns, so a test can check
// the result on the next line without an event loop or a real pointer.
void moveMouse(QWidget& widget, QPointF local) {
    QMouseEvent event(QEvent::MouseMove, local, widget.mapToGlobal(local), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void leave(QWidget& widget) {
    // The event lives on the stack, which sendEvent() allows; postEvent() would take ownership and
    // need one from the heap.
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

// A point of the table in the screen's coordinates.
QPoint onScreen(const PatchView& view, QPointF local) {
    // Table positions can't be used on a grabbed image directly, because the image shows the whole
    // screen and the table sits somewhere inside it.
    return view.table()->mapTo(&view, local.toPoint());
}

class PatchViewTest : public ::testing::Test {
protected:
    AppModel& model() { return harness_.model(); }
    std::unique_ptr<PatchView> makeView() {
        // The callback holds a pointer to the test object. Views are locals of the test bodies, so
        // they are gone before the counter and the harness whose model they were given.
        return std::make_unique<PatchView>(model(), [this] { ++backs_; });
    }

    TestModelHarness harness_;
    int backs_ = 0;
};

TEST(PatchViewSummary, CountsFixturesGroupsAndOnlyPresentOverlaps) {
    struct Case {
        const char* name;
        QList<PatchGroup> groups;
        const char* summary;
    };
    const Case cases[] = {
        {"nothing patched: both plurals with 0", {}, "0 fixtures · 0 groups"},
        {"one fixture in one group: both singular",
         {group("A", {fixture("a", "a", 1)})},
         "1 fixture · 1 group"},
        {"two groups, one overlap: the count without a plural",
         {group("A", {fixture("a", "a", 1, 8, true)}), group("B", {fixture("b", "b", 20)})},
         "2 fixtures · 2 groups · 1 overlapping"},
        {"the unnamed group counts as one, a group without fixtures too",
         {group("A", {}), group(std::nullopt, {fixture("a", "a", 1), fixture("b", "b", 5)})},
         "2 fixtures · 2 groups"},
    };
    for (const Case& c : cases) {
        ShowPatch patch;
        patch.groups = c.groups;
        // The expected text contains a middle dot outside ASCII, so it is decoded as UTF-8
        // explicitly.
        EXPECT_EQ(PatchView::summary(patch), QString::fromUtf8(c.summary)) << c.name;
    }
    // The second spot is both overlapping and disabled and still counts as overlapping, while the
    // summary says nothing about disabled fixtures.
    EXPECT_EQ(PatchView::summary(clubPatch()), "6 fixtures · 3 groups · 2 overlapping");

    ShowPatch named;
    EXPECT_EQ(PatchView::title(std::nullopt), "Patch");
    EXPECT_EQ(PatchView::title(named), "Patch") << "an empty name";
    named.showName = "  ";
    EXPECT_EQ(PatchView::title(named), "  ") << "blanks are a name";
}

TEST_F(PatchViewTest, WithoutAPatchWaitsAndEditFollowsTheSelectedShow) {
    auto view = makeView();
    for (const auto& appearance : test::appearances) {
        // The view has to be shown before the checks below, because Qt reports a child as not
        // visible as long as its window is hidden.
        const QImage image = test::grabShown(*view, kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("patch_waiting_%1").arg(appearance.name));

        EXPECT_EQ(view->titleLabel()->text(), "Patch");
        EXPECT_FALSE(view->summaryLabel()->isVisible());
        ASSERT_TRUE(view->waitingLabel()->isVisible());
        EXPECT_EQ(view->waitingLabel()->text(), "Waiting for this show’s patch from the cloud…");
        EXPECT_FALSE(view->planTile()->isVisible());
        EXPECT_FALSE(view->tableContainer()->isVisible());
        EXPECT_FALSE(view->noFixturesLabel()->isVisible());

        // The message sits at the left, right under the header, not in the middle.
        const QRect message(view->waitingLabel()->mapTo(view.get(), QPoint(0, 0)),
                            view->waitingLabel()->size());
        EXPECT_EQ(message.left(), 20);
        // The bound is loose on purpose of layout: a message centred in a window 680 high would
        // sit near 340, far below 90.
        EXPECT_LT(message.top(), 90);
        EXPECT_EQ(view->backButton()->mapTo(view.get(), QPoint(0, 0)).x(), 20);
    }
    EXPECT_EQ(view->accessibleName(), "Show patch");
    EXPECT_EQ(view->backButton()->toolTip(), "Back to dashboard");
    EXPECT_EQ(view->backButton()->accessibleName(), "Back");

    EXPECT_EQ(view->editButton()->text(), "Edit in cloud");
    EXPECT_FALSE(view->editButton()->isEnabled()) << "no show selected";
    // The id contains a space, so the address opened below also proves that ids are
    // percent-encoded: "s 1" becomes s%201.
    model().setSelectedShowId(QStringLiteral("s 1"));
    EXPECT_TRUE(view->editButton()->isEnabled()) << "a selection, patch or no patch";
    view->editButton()->click();
    // The whole list is compared, so a click that opened the page twice would fail as well.
    EXPECT_EQ(harness_.urlOpener().opened,
              QList<QUrl>{QUrl("https://cloud.vantrel.app/shows/s%201")});
    model().setSelectedShowId(std::nullopt);
    EXPECT_FALSE(view->editButton()->isEnabled());

    view->backButton()->click();
    EXPECT_EQ(backs_, 1);
}

TEST_F(PatchViewTest, APatchShowsThePlanAndEveryRowAsTyped) {
    // The patch is in the model before the view exists, so the view has to read the current state
    // when it is built and not just react to changes.
    model().setShowPatch(clubPatch());
    auto view = makeView();
    for (const auto& appearance : test::appearances) {
        const QImage image = test::grabShown(*view, kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("patch_groups_%1").arg(appearance.name));
        const bool dark = appearance.dark;

        EXPECT_EQ(view->titleLabel()->text(), "Friday <b>Club</b> & Friends");
        // The stored and the displayed text are both compared, so markup that was interpreted or
        // an "&" that was swallowed on the way to the screen would show up here.
        EXPECT_EQ(view->titleLabel()->displayedText(), "Friday <b>Club</b> & Friends");
        EXPECT_EQ(view->summaryLabel()->text(), "6 fixtures · 3 groups · 2 overlapping");
        EXPECT_FALSE(view->waitingLabel()->isVisible());
        EXPECT_FALSE(view->noFixturesLabel()->isVisible());
        ASSERT_TRUE(view->planTile()->isVisible());
        EXPECT_EQ(view->planTile()->height(), 220);
        EXPECT_EQ(view->planTile()->width(), kWindow.width() - 40);
        ASSERT_TRUE(view->tableContainer()->isVisible());
        EXPECT_EQ(view->tableContainer()->mapTo(view.get(), QPoint(0, 0)).y(),
                  view->planTile()->mapTo(view.get(), QPoint(0, 0)).y() + 220 + 16);

        // Each chip tints what lies behind it with its colour at 0.14: coral for an overlap
        // (also on a disabled row, dimmed to 0.55 with it), muted ink for a disabled fixture.
        const PatchTable& table = *view->table();
        const auto& lines = table.layout().lines;
        // The row is looked up by group and fixture index, since headers and dividers shift the
        // line numbers. The lambda returns a value, so it can't use a fatal assertion; a missing
        // row is reported as a failure and an empty line is returned.
        const auto rowLine = [&lines](int group, int fixture) {
            for (const auto& line : lines) {
                if (line.kind == PatchTable::Line::Kind::fixture && line.group == group &&
                    line.fixture == fixture) {
                    return line;
                }
            }
            ADD_FAILURE() << "no row " << group << "/" << fixture;
            return PatchTable::Line{};
        };
        struct Chip {
            int group;
            int fixture;
            const DynamicColor& colour;
            double opacity;
        };
        // Tint and row dimming multiply: the overlapping disabled spot gets 0.14 * 0.55 = 0.077 of
        // coral, while the first spot gets the full 0.14.
        const Chip chips[] = {{0, 0, TilePalette::coral(), 1.0},
                              {0, 1, TilePalette::coral(), 0.55},
                              {1, 1, TilePalette::inkMuted(), 0.55}};
        for (const Chip& chip : chips) {
            const PatchTable::Line line = rowLine(chip.group, chip.fixture);
            const QRectF cell = PatchTable::cellsFor(line.content).status;
            const QRectF rect = PatchTable::chipRect(
                PatchTable::statusOf(table.groups()[chip.group].fixtures[chip.fixture]), cell);
            // One sample lies 2 pixels inside the chip's left edge, before its text. The other
            // lies at the right end of the status cell, past the chip on the same height, and
            // gives the colour behind it, so the test need not know how the background was built
            // up.
            const QPoint inside = onScreen(*view, QPointF(rect.left() + 2, rect.center().y()));
            const QPoint behind = onScreen(*view, QPointF(cell.right() - 1, rect.center().y()));
            const QColor plain = image.pixelColor(behind);
            EXPECT_TRUE(test::pixelNear(
                image, inside.x(), inside.y(),
                test::over(test::opacity(chip.colour.resolve(dark), 0.14 * chip.opacity), plain),
                4))
                << appearance.name << " chip " << chip.group << "/" << chip.fixture;
        }
        // The section tint is off while nothing is hovered.
        EXPECT_FALSE(view->hoveredGroup().has_value());
    }

    // The ten names follow the table from top to bottom and leave out its dividers. The status is
    // added only when there is one, an empty name is read as a dash, and the long type is given
    // whole even where the screen cuts it.
    EXPECT_EQ(test::accessibleChildNames(*view->table()),
              (QStringList{"Univ, Address, Width, Name, Fixture type", "Truss & Spots, 3",
                           "1, 1, 16, Spot <i>1</i>, Spot 575, Overlap",
                           "1, 9, 16, Spot 2, Spot 575, Overlap", "1, 33, 16, Spot 3, Spot 575",
                           "Wash, 2", "1, 49, 8, Wash L, Par 64 RGBW",
                           "1, 57, 8, Wash R, Par 64 RGBW, Disabled", "Ungrouped, 1",
                           "1, 101, 1, —, Generic dimmer with a very long type name that must be "
                           "cut in the middle of its text"}))
        << "an overlapping disabled fixture shows only its overlap";
}

TEST_F(PatchViewTest, TheTableLaysOutColumnsDividersAndSections) {
    // The layout is computed from the groups and a width alone, so this test needs no view and can
    // use round numbers.
    const PatchTable::Layout layout = PatchTable::layoutFor(clubPatch().groups, 900);
    using Kind = PatchTable::Line::Kind;
    std::vector<Kind> kinds;
    for (const auto& line : layout.lines) {
        kinds.push_back(line.kind);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::columnHeader, Kind::divider, Kind::groupHeader,
                                        Kind::fixture, Kind::fixture, Kind::fixture, Kind::divider,
                                        Kind::groupHeader, Kind::fixture, Kind::fixture,
                                        Kind::divider, Kind::groupHeader, Kind::fixture}))
        << "a divider above every section, the first included";

    // The header and the rows share the columns: 34, 64, 52, two equal shares, 76, 12 apart,
    // inside 14 on each side.
    const PatchTable::Cells cells = PatchTable::cellsFor(layout.lines[0].content);
    EXPECT_DOUBLE_EQ(cells.universe.left(), 14);
    EXPECT_DOUBLE_EQ(cells.address.left(), 14 + 34 + 12);
    EXPECT_DOUBLE_EQ(cells.width.left(), 14 + 34 + 12 + 64 + 12);
    // At a width of 900 the fixed columns take 226, the five gaps 60 and the side insets 28. The
    // remaining 586 is split into 293 each, which puts the name at 200 to 493 and the type at 505
    // to 798.
    EXPECT_DOUBLE_EQ(cells.name.width(), cells.fixtureType.width());
    EXPECT_DOUBLE_EQ(cells.status.right(), 900 - 14);
    EXPECT_DOUBLE_EQ(cells.status.width(), 76);
    EXPECT_DOUBLE_EQ(PatchTable::cellsFor(layout.lines[3].content).name.left(), cells.name.left());

    // A section runs from its header to 6 below its last row.
    ASSERT_EQ(layout.sections.size(), 3u);
    EXPECT_DOUBLE_EQ(layout.sections[0].rect.top(), layout.lines[2].rect.top());
    EXPECT_DOUBLE_EQ(layout.sections[0].rect.bottom(), layout.lines[5].rect.bottom() + 6);
    // The next divider starts exactly where the section ends, so dividers belong to no section.
    // The hover test relies on this when it points between two of them.
    EXPECT_DOUBLE_EQ(layout.lines[6].rect.top(), layout.sections[0].rect.bottom());
    EXPECT_DOUBLE_EQ(layout.height, layout.sections[2].rect.bottom());
    EXPECT_DOUBLE_EQ(layout.lines[3].content.left(), 14);
    EXPECT_DOUBLE_EQ(layout.lines[3].rect.height(), layout.lines[3].content.height() + 10);
}

TEST_F(PatchViewTest, PointingAtASectionHighlightsItsGroupOnThePlanAndInTheTable) {
    ShowPatch patch = clubPatch();
    // Names that differ only in letter case are separate groups.
    patch.groups.insert(1, group("truss & spots", {fixture("f7", "Spot 7", 200)}));
    model().setShowPatch(patch);
    auto view = makeView();
    // This picture without a hover is the base for the tint checks, which lay the expected colour
    // over its pixels.
    const QImage before = test::grabShown(*view, kWindow, false);
    PatchTable& table = *view->table();
    const auto& sections = table.layout().sections;
    ASSERT_EQ(sections.size(), 4u);
    const auto middle = [&sections](int i) { return sections[std::size_t(i)].rect.center(); };

    moveMouse(table, middle(0));
    // The value has two levels: an empty outer one means nothing is hovered, and an empty inner
    // one means the ungrouped section. The in_place tag fills the outer level, which a plain
    // nullopt would leave empty.
    ASSERT_EQ(view->hoveredGroup(), HighlightedGroup(std::in_place, "Truss & Spots"));
    EXPECT_EQ(view->blueprintView()->highlightedGroup(), view->hoveredGroup());
    EXPECT_EQ(table.hoveredGroup(), view->hoveredGroup());

    // The tint covers the whole section, header and bottom inset included, and nothing else.
    const QImage hovered = test::grabShown(*view, kWindow, false);
    test::keepShot(hovered, "patch_hovered_light");
    const QColor tint = test::opacity(TilePalette::blueprintLine().resolve(false), 0.08);
    const QRectF first = sections[0].rect;
    // The first point lies in the group header. The second lies 2 above the section's bottom,
    // inside the inset of 6 under the last row, so a tint drawn only behind the rows would miss
    // it.
    for (const QPointF point : {QPointF(first.right() - 30, first.top() + 2),
                                QPointF(first.right() - 30, first.bottom() - 2)}) {
        const QPoint at = onScreen(*view, point);
        EXPECT_TRUE(
            test::pixelNear(hovered, at.x(), at.y(), test::over(tint, before.pixelColor(at))))
            << "inside the hovered section at " << point.y();
    }
    const QPoint other = onScreen(*view, QPointF(first.right() - 30, sections[1].rect.top() + 2));
    EXPECT_TRUE(test::pixelNear(hovered, other.x(), other.y(), before.pixelColor(other)))
        << "the section whose name differs in case stays plain";

    // Straight to the next section: the highlight moves with the pointer; the divider between
    // them changes nothing.
    moveMouse(table, QPointF(middle(1).x(), sections[1].rect.top() - 0.5));
    EXPECT_EQ(view->hoveredGroup(), HighlightedGroup(std::in_place, "Truss & Spots"));
    moveMouse(table, middle(1));
    EXPECT_EQ(view->hoveredGroup(), HighlightedGroup(std::in_place, "truss & spots"));

    // The ungrouped section highlights the markers without a group.
    moveMouse(table, middle(3));
    EXPECT_EQ(view->hoveredGroup(), HighlightedGroup(std::in_place, std::nullopt));
    EXPECT_EQ(view->blueprintView()->highlightedGroup(),
              HighlightedGroup(std::in_place, std::nullopt));

    // Up into the column header, and out of the table: nothing is hovered.
    moveMouse(table, QPointF(20, 4));
    EXPECT_FALSE(view->hoveredGroup().has_value());
    // A section is hovered again first; without that, nothing would be highlighted already and the
    // check after leaving would prove nothing.
    moveMouse(table, middle(2));
    leave(table);
    EXPECT_FALSE(view->hoveredGroup().has_value());
    EXPECT_FALSE(view->blueprintView()->highlightedGroup().has_value());

    // A new patch keeps what is hovered; a new visit starts with nothing hovered.
    moveMouse(table, middle(2));
    // This patch lacks the lower-case group, so "Wash" moves from section 2 to section 1. The
    // hover still names "Wash", which shows that it follows the group's name and not its position.
    model().setShowPatch(clubPatch());
    EXPECT_EQ(view->hoveredGroup(), HighlightedGroup(std::in_place, "Wash"));
    // The assignment destroys the first view, so the table reference taken from it must not be
    // used after this line.
    view = makeView();
    EXPECT_FALSE(view->hoveredGroup().has_value());
}

TEST_F(PatchViewTest, APatchWithoutFixturesShowsThePlanAndSaysSo) {
    ShowPatch empty;
    empty.showId = "s2";
    // A patch without groups differs from no patch at all: the plan and the summary appear, and
    // only the table gives way to a message.
    model().setShowPatch(empty);
    auto view = makeView();
    for (const auto& appearance : test::appearances) {
        const QImage image = test::grabShown(*view, kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("patch_empty_%1").arg(appearance.name));
        EXPECT_EQ(view->titleLabel()->text(), "Patch");
        EXPECT_EQ(view->summaryLabel()->text(), "0 fixtures · 0 groups");
        EXPECT_TRUE(view->planTile()->isVisible());
        ASSERT_TRUE(view->noFixturesLabel()->isVisible());
        EXPECT_EQ(view->noFixturesLabel()->text(), "No fixtures are patched in this show.");
        EXPECT_FALSE(view->tableContainer()->isVisible());
        EXPECT_GT(view->noFixturesLabel()->mapTo(view.get(), QPoint(0, 0)).y(),
                  view->planTile()->mapTo(view.get(), QPoint(0, 0)).y() + 220);

        // The plan tile is the surface chrome under the floor plan.
        const QPoint corner = view->planTile()->mapTo(view.get(), QPoint(40, 8));
        const QColor wall = image.pixelColor(view->planTile()->mapTo(view.get(), QPoint(40, -4)));
        // The expected colour is built from the back: the wall, then the thin material, then the
        // surface at 0.72. Changing that order would give another colour, since each layer covers
        // part of the one below.
        EXPECT_TRUE(test::pixelNear(
            image, corner.x(), corner.y(),
            test::over(
                test::opacity(TilePalette::surface().resolve(appearance.dark), 0.72),
                test::over(PlatformColors::ultraThinMaterial().resolve(appearance.dark), wall)),
            4))
            << appearance.name;
    }

    // The patch goes away when another show without a cached one is chosen: waiting again.
    model().setShowPatch(std::nullopt);
    EXPECT_TRUE(view->waitingLabel()->isVisible());
    EXPECT_FALSE(view->planTile()->isVisible());
    EXPECT_FALSE(view->summaryLabel()->isVisible());
}

TEST_F(PatchViewTest, ALongTypeIsCutInTheMiddleAndShownInFullAsATooltip) {
    model().setShowPatch(clubPatch());
    auto view = makeView();
    (void)test::grabShown(*view, kWindow, false);
    PatchTable& table = *view->table();
    const PatchTable::Line row = table.layout().lines.back();
    ASSERT_EQ(row.kind, PatchTable::Line::Kind::fixture);
    const PatchTable::Cells cells = PatchTable::cellsFor(row.content);

    const QFontMetricsF metrics(PatchTable::rowFont());
    const QString type = table.groups()[2].fixtures[0].fixtureType;
    // The test cuts the text with the table's own font and column width. This confirms that the
    // type really is too long at this size, so the tooltip is needed to read it.
    const QString shown = metrics.elidedText(type, Qt::ElideMiddle, cells.fixtureType.width());
    EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("Generic")) << "cut in the middle";
    EXPECT_TRUE(shown.endsWith("text"));

    const QPoint point = cells.fixtureType.center().toPoint();
    // Sending the help event directly skips the hover delay. The point is in table coordinates,
    // like the cells, and is mapped to the screen for the tooltip's place.
    QHelpEvent help(QEvent::ToolTip, point, table.mapToGlobal(point));
    QApplication::sendEvent(&table, &help);
    EXPECT_EQ(QToolTip::text(), type);

    const PatchTable::Line overlapping = table.layout().lines[3];
    const QRectF chip = PatchTable::chipRect(PatchTable::Status::overlap,
                                             PatchTable::cellsFor(overlapping.content).status);
    const QPoint onChip = chip.center().toPoint();
    QHelpEvent chipHelp(QEvent::ToolTip, onChip, table.mapToGlobal(onChip));
    QApplication::sendEvent(&table, &chipHelp);
    EXPECT_EQ(QToolTip::text(), "Address range overlaps another fixture on this universe");
    // The tooltip is shared by the whole application, so it is put away here to keep it out of
    // later tests.
    QToolTip::hideText();
}

} // namespace
} // namespace harlune
