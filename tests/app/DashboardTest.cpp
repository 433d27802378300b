// The dashboard over the real model: its texts, the tile order and exact widths with and without
// shows at two window widths, the show picker and editor link, live values reaching the tiles,
// the mode tile's choices, the pointer hold of the drop tile, and the scroll to a requested
// control. Set HARLUNE_UI_SHOTS to look at it.

#include "DashboardFixture.h"
#include "app/CapsuleButton.h"
#include "app/ColorSchemeTile.h"
#include "app/ConnectionsTile.h"
#include "app/DropHoldTile.h"
#include "app/LightingModeTile.h"
#include "app/MicTile.h"
#include "app/ThemeGradientBackground.h"
#include "app/UniverseTile.h"
#include "ui/AudioRecordingTile.h"
#include "ui/LightingPlotBackground.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TilePalette.h"
#include "ui/VerticalModeSlider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::DashboardWindow;
using test::TestModelHarness;

// Delivers a synthetic mouse event straight to the widget, synchronously and without hit testing,
// so a position outside the widget still reaches it, as it would during a grab. The button is the
// one that changed and the buttons are those down afterwards: Left and Left for a press, none and
// Left for a drag, Left and none for a release.
void mouse(QWidget& widget, QEvent::Type type, QPointF local, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, widget.mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The names of the row's tiles from left to right, as they stand now.
QStringList rowOrder(LinkedBridgeDashboard& dashboard) {
    // Each visible tile gets the sort key left × 1000 + top, so tiles sharing a left edge come out
    // top first. With the drop tile at left 291 and the colour tile 182 below it, their keys
    // differ by 182 and both stay ahead of the next column. This needs tops that differ by less
    // than 1000.
    std::vector<std::pair<int, QString>> tiles;
    const std::pair<QWidget*, QString> all[] = {{dashboard.lightingModeTile(), "mode"},
                                                {dashboard.dropTile(), "drop"},
                                                {dashboard.colorTile(), "color"},
                                                {dashboard.microphoneTile(), "microphone"},
                                                {dashboard.connectionsTileWidget(), "connections"},
                                                {dashboard.placeholder(), "empty"},
                                                {dashboard.recordingTile(), "recording"}};
    for (const auto& [widget, name] : all) {
        // Visibility is asked relative to the dashboard, so the answer does not depend on the
        // window itself being on screen. A tile of height 0 still counts as visible, which is how
        // the placeholder appears as "empty".
        if (widget->isVisibleTo(&dashboard)) {
            tiles.emplace_back(widget->geometry().left() * 1000 + widget->geometry().top(), name);
        }
    }
    std::sort(tiles.begin(), tiles.end());
    QStringList names;
    for (const auto& tile : tiles) {
        names.append(tile.second);
    }
    return names;
}

// The unit u follows from the row adding up to W: mode tile u, companion column 2u + 14, recording
// tile u / 2 and two more gaps of 14 make 3.5u + 42. For a page of 840, W is 800 and u = (800 −
// 42) / 3.5 = 216.571….
TEST(DashboardGeometry, UnitWidthsFillTheRowExactly) {
    struct Case {
        const char* name;
        int page;
        double unit;
    };
    // W = page − 40: 800 gives u = 216.571…, 940 gives 256.571….
    for (const Case c : {Case{"W 800", 840, 216.5714285714}, Case{"W 940", 980, 256.5714285714}}) {
        const auto g = LinkedBridgeDashboard::layoutFor(c.page, true, 4, 44, 16, 78);
        EXPECT_NEAR(g.unit, c.unit, 1e-6) << c.name;
        // The unit is fractional but the tiles sit on whole pixels, so widths may be off by up to
        // one pixel.
        EXPECT_NEAR(g.modeTile.width(), c.unit, 1.0) << c.name;
        // The companion column is 2u + 14 and the recording tile u / 2; the row ends at W.
        EXPECT_NEAR(g.microphoneTile.right() + 1 - g.dropTile.left(), 2 * c.unit + 14, 1.0)
            << c.name;
        EXPECT_NEAR(g.recordingTile.width(), c.unit / 2, 1.0) << c.name;
        // QRect::right() is left + width − 1, hence the + 1 for the true edge. Unlike the widths
        // this is compared exactly: rounding may move an inner edge, but must not add up to a gap
        // or an overrun at the row's end, which is 820 for a page of 840.
        EXPECT_EQ(g.recordingTile.right() + 1, c.page - 20) << c.name;
        EXPECT_EQ(g.colorTile.left(), g.dropTile.left()) << c.name;
        EXPECT_EQ(g.colorTile.top(), g.dropTile.bottom() + 1 + 14) << c.name;
        EXPECT_EQ(g.colorTile.bottom(), g.modeTile.bottom()) << "338 = 168 + 14 + 156";

        // Without shows the row is three columns of u and one of u / 2, again 3.5u + 42, so the
        // unit is unchanged. The placeholder keeps the third column's width at height 0, while the
        // mode, colour and drop tiles become null rectangles rather than leftover positions.
        const auto plain = LinkedBridgeDashboard::layoutFor(c.page, false, 4, 44, 16, 78);
        EXPECT_EQ(plain.row.height(), 156) << c.name;
        EXPECT_TRUE(plain.modeTile.isNull() && plain.colorTile.isNull() && plain.dropTile.isNull());
        EXPECT_EQ(plain.placeholder.height(), 0);
        EXPECT_NEAR(plain.placeholder.width(), c.unit, 1.0);
        EXPECT_EQ(plain.recordingTile.right() + 1, c.page - 20) << c.name;
    }
}

TEST(DashboardTexts, StatusesAccentsAndLabels) {
    using namespace DashboardTexts;
    struct CloudCase {
        bool needsLogin;
        ConnectionStatus status;
        const char* text;
        DynamicColor accent;
    };
    // The first two rows differ only in the login flag: with the same disconnected status, a
    // needed login wins over "Disconnected" and turns the muted accent orange.
    const CloudCase cloud[] = {
        {true, ConnectionStatus::disconnected, "Login needed", PlatformColors::systemOrange()},
        {false, ConnectionStatus::disconnected, "Disconnected", TilePalette::inkMuted()},
        {false, ConnectionStatus::pairing, "Pairing", PlatformColors::systemOrange()},
        {false, ConnectionStatus::connected, "Connected", PlatformColors::systemGreen()},
        {false, ConnectionStatus::reconnecting, "Reconnecting", PlatformColors::systemOrange()},
    };
    for (const CloudCase& c : cloud) {
        EXPECT_EQ(cloudStatus(c.needsLogin, c.status), (Status{c.text, c.accent})) << c.text;
    }
    using H = ArtNetHealth;
    // Seven health states share four accents: red when no DMX is generated or the host is silent,
    // orange while searching or when discovery is blocked, green when streaming, and muted when
    // disabled or nothing is mapped. The headline in the failure message tells which state broke.
    const std::pair<H, DynamicColor> accents[] = {
        {H{H::NoDmxGenerated{}}, PlatformColors::systemRed()},
        {H{H::HostSilent{}}, PlatformColors::systemRed()},
        {H{H::Searching{}}, PlatformColors::systemOrange()},
        {H{H::DiscoveryBlocked{}}, PlatformColors::systemOrange()},
        {H{H::Streaming{}}, PlatformColors::systemGreen()},
        {H{H::Disabled{}}, TilePalette::inkMuted()},
        {H{H::NoUniversesMapped{}}, TilePalette::inkMuted()},
    };
    for (const auto& [health, accent] : accents) {
        EXPECT_EQ(artNetAccent(health), accent) << health.headline().toStdString();
    }
    EXPECT_EQ(enttecStatus(true), (Status{"Connected", PlatformColors::systemGreen()}));
    EXPECT_EQ(enttecStatus(false), (Status{"Searching", PlatformColors::systemOrange()}));
    EXPECT_EQ(destinationLabel(UniverseRoute::Enttec{}), "→ Enttec");
    // Zero is an ordinary Art-Net number and must be printed, not treated as an absent
    // destination; "Unmapped" is a separate alternative of the route.
    EXPECT_EQ(destinationLabel(UniverseRoute::ArtNet{0}), "→ Art-Net 0");
    EXPECT_EQ(destinationLabel(UniverseRoute::ArtNet{12}), "→ Art-Net 12");
    EXPECT_EQ(destinationLabel(UniverseRoute::Unmapped{}), "Unmapped");
    // The preview holds universe 2 only. Asking for universe 3 must give a full block of 512
    // zeros, not an empty vector, so a reader can index any channel without checking first.
    const DmxBuffers preview{{2, std::vector<std::uint8_t>(512, 9)}};
    EXPECT_EQ(universeChannels(preview, 2)[0], 9);
    EXPECT_EQ(universeChannels(preview, 3), std::vector<std::uint8_t>(512, 0));
}

// The parameter is the window width. GoogleTest builds a new fixture for each test and width, so
// no model state carries over from one run to the next.
class Dashboard : public ::testing::TestWithParam<int> {
protected:
    AppModel& model() { return harness_.model(); }
    // The harness is a member and the window a local of the test body, so the window is destroyed
    // before the model it was given by reference.
    TestModelHarness harness_;
};

TEST_P(Dashboard, WithShowsTextsOrderAndWidths) {
    test::fillWorkspace(model());
    DashboardWindow window(model(), QSize(GetParam(), 680));
    LinkedBridgeDashboard& dashboard = *window.dashboard;

    EXPECT_EQ(dashboard.titleLabel()->text(), "Vantrel");
    EXPECT_EQ(dashboard.titleLabel()->font().family(), "Syne");
    ASSERT_TRUE(dashboard.showPicker()->isVisibleTo(&dashboard));
    EXPECT_EQ(dashboard.showPicker()->count(), 2);
    EXPECT_EQ(dashboard.showPicker()->currentText(), "Friday Club");
    EXPECT_LE(dashboard.showPicker()->width(), 240);
    EXPECT_TRUE(dashboard.editShowButton()->isEnabled());
    EXPECT_EQ(dashboard.editShowButton()->toolTip(), "Open this show in the cloud editor");
    EXPECT_EQ(dashboard.universesHeading()->text(), "UNIVERSES");

    // Read by columns: the mode tile fills the first, drop stands over colour in the second,
    // microphone over connections in the third, and the recording tile ends the row.
    EXPECT_EQ(rowOrder(dashboard),
              (QStringList{"mode", "drop", "color", "microphone", "connections", "recording"}));
    // The 40 is the page's two margins of 20 and the 42 three gaps of 14, which gives u = 256.571…
    // at 980 and 216.571… at 840. It is worked out here rather than taken from layoutFor, so the
    // real widgets are checked against an independent figure.
    const double u = (GetParam() - 40 - 42) / 3.5;
    EXPECT_NEAR(dashboard.lightingModeTile()->width(), u, 1.0);
    EXPECT_EQ(dashboard.lightingModeTile()->height(), 338);
    EXPECT_EQ(dashboard.dropTile()->height(), 168);
    EXPECT_EQ(dashboard.microphoneTile()->height(), 168);
    EXPECT_EQ(dashboard.colorTile()->height(), 156);
    EXPECT_EQ(dashboard.connectionsTileWidget()->height(), 156);
    EXPECT_NEAR(dashboard.recordingTile()->width(), u / 2, 1.0);
    EXPECT_EQ(dashboard.recordingTile()->geometry().right() + 1, GetParam() - 20);

    // One universe tile per route, four to a line, in route order.
    ASSERT_EQ(dashboard.universeTiles().size(), 4u);
    QStringList universes;
    for (QWidget* tile : dashboard.universeTiles()) {
        universes.append(tile->accessibleName());
        EXPECT_EQ(tile->geometry().top(), dashboard.universeTiles()[0]->geometry().top());
    }
    EXPECT_EQ(universes, (QStringList{"Universe 1", "Universe 2", "Universe 3", "Universe 4"}));
    // The width is part of the shot's name so that the two parameter runs do not overwrite each
    // other.
    window.shoot(QStringLiteral("dashboard-shows-%1").arg(GetParam()));
}

// The offline workspace is switched on but no show is set, so this is the layout of a workspace
// with an empty show list. Connections then comes before the microphone, the reverse of their
// order when there are shows.
TEST_P(Dashboard, WithoutShowsTheRowHasNoModeOrColorTile) {
    model().setHasOfflineWorkspace(true);
    DashboardWindow window(model(), QSize(GetParam(), 680));
    LinkedBridgeDashboard& dashboard = *window.dashboard;

    EXPECT_FALSE(dashboard.showPicker()->isVisibleTo(&dashboard));
    EXPECT_EQ(rowOrder(dashboard),
              (QStringList{"connections", "microphone", "empty", "recording"}));
    EXPECT_EQ(dashboard.microphoneTile()->height(), 156);
    EXPECT_EQ(dashboard.placeholder()->height(), 0);
    // The placeholder only holds space, so it must not announce itself to assistive technology.
    EXPECT_TRUE(dashboard.placeholder()->accessibleName().isEmpty());
    const double u = (GetParam() - 40 - 42) / 3.5;
    EXPECT_NEAR(dashboard.placeholder()->width(), u, 1.0);
    EXPECT_EQ(dashboard.recordingTile()->geometry().right() + 1, GetParam() - 20);
    window.shoot(QStringLiteral("dashboard-no-shows-%1").arg(GetParam()));

    // Shows arriving switch the layout at once, and emptying the list switches it back.
    test::fillWorkspace(model());
    EXPECT_EQ(rowOrder(dashboard),
              (QStringList{"mode", "drop", "color", "microphone", "connections", "recording"}));
    // Only the show list is emptied here; the test leaves the modes and themes alone. No events
    // are processed before the next check, so the row has to be laid out again within the setter
    // call itself.
    model().setShows({});
    EXPECT_EQ(rowOrder(dashboard),
              (QStringList{"connections", "microphone", "empty", "recording"}));
}

// The suffix makes names such as "980wide", since GoogleTest accepts only letters, digits and
// underscores in a parameter name.
INSTANTIATE_TEST_SUITE_P(Widths, Dashboard, ::testing::Values(980, 840),
                         [](const auto& info) { return std::to_string(info.param) + "wide"; });

TEST(DashboardShowPicker, OnlyTheUsersChoiceSwitchesShows) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    test::fillWorkspace(model);
    ASSERT_TRUE(harness.link());
    DashboardWindow window(model);
    QComboBox& picker = *window.dashboard->showPicker();

    // The model moving the picker asks for nothing.
    model.setSelectedShowId(QStringLiteral("show-b"));
    EXPECT_EQ(picker.currentText(), "Main Stage");
    // A switch starts on a later turn, so checking straight after the selection would pass even if
    // one had been queued by mistake. Running the pending work first gives such a switch the
    // chance to show itself.
    harness.runPending();
    EXPECT_FALSE(model.isSwitchingShow());
    EXPECT_TRUE(harness.http().pendingIds().empty());

    // The user's pick starts a switch on a later turn.
    picker.setCurrentIndex(0);
    // QComboBox emits activated only for user interaction, not for setCurrentIndex, so the test
    // emits it by hand. That difference is what lets the dashboard tell a pick from the model
    // moving the picker.
    emit picker.activated(0);
    EXPECT_FALSE(model.isSwitchingShow());
    harness.runPending();
    EXPECT_TRUE(model.isSwitchingShow());
    // The selection already names the new show while the switch is still running, so
    // selectedShowId alone does not tell that a switch has finished; isSwitchingShow does.
    EXPECT_EQ(model.selectedShowId(), "show-a");
    EXPECT_FALSE(picker.isEnabled()) << "no second pick while a switch runs";
    harness.settle();

    // No selection: the picker reads empty and the editor link is off.
    model.setSelectedShowId(std::nullopt);
    // Index −1 is QComboBox's state for no current item. The list still holds both shows, so an
    // index of 0 would wrongly present "Friday Club" as selected.
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_FALSE(window.dashboard->editShowButton()->isEnabled());
}

TEST(DashboardShowPicker, EditorLinkOpensTheSelectedShow) {
    TestModelHarness harness;
    test::fillWorkspace(harness.model());
    DashboardWindow window(harness.model());
    window.dashboard->editShowButton()->click();
    // The count is asserted before the first entry is read, and it also proves that one click
    // opens one page. Only the end of the address is compared, which leaves its base free to
    // change.
    ASSERT_EQ(harness.urlOpener().opened.size(), 1u);
    EXPECT_TRUE(harness.urlOpener().opened[0].toString().endsWith("/shows/show-a"))
        << harness.urlOpener().opened[0].toString().toStdString();
}

TEST(DashboardNavigation, TilesOpenTheirScreens) {
    TestModelHarness harness;
    test::fillWorkspace(harness.model());
    DashboardWindow window(harness.model());
    LinkedBridgeDashboard& dashboard = *window.dashboard;
    dashboard.microphoneTile()->click();
    // The connections tile opens its screen from its header.
    auto* connections = qobject_cast<ConnectionsTile*>(dashboard.connectionsTileWidget());
    ASSERT_NE(connections, nullptr);
    connections->header()->click();
    dashboard.lightingModeTile()->interpretationButton()->click();
    // The list index starts at 0 but the callback must receive the universe's own number, so the
    // tile at index 1 reports "universe 2".
    auto* universe = qobject_cast<UniverseTile*>(dashboard.universeTiles()[1]);
    ASSERT_NE(universe, nullptr);
    universe->click();
    // The window appends to one list in click order, so this comparison also catches a click that
    // opens two screens or the wrong one.
    EXPECT_EQ(window.opened,
              (QStringList{"audio input", "connections", "interpretation", "universe 2"}));
}

TEST(DashboardLiveValues, BeatDropTraceAndSchemeReachTheTiles) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    test::fillWorkspace(model);
    ASSERT_TRUE(test::startListening(harness));
    DashboardWindow window(model);
    LinkedBridgeDashboard& dashboard = *window.dashboard;

    // A beat reading from the engine's step, as the loop publishes it.
    harness.engine().realized = true;
    harness.engine().beat = {
        .bpm = 127.6, .beatCount = 9, .beat = true, .confidence = 0.8, .drop = 0.4};
    harness.advance(0.05);
    // This confirms that the step carried the engine's reading into the model. Without it, a
    // failure in the tile checks below could not be told from a reading that never arrived.
    ASSERT_EQ(model.beatReadout().beatCount, 9);
    MicTile& mic = *dashboard.microphoneTile();
    // The tempo is shown as a whole number, with 127.6 rounded to 128, and the spoken name must
    // use the same figure.
    EXPECT_EQ(MicTile::numberText(mic.beat()), "128");
    EXPECT_EQ(mic.accessibleName(),
              model.audioInputDisplayName() + ". 128. Drop. Listening. Open audio input.");
    EXPECT_TRUE(mic.isLit()) << "a counted beat flashes the number";
    EXPECT_FALSE(mic.layoutFor(QSizeF(mic.size())).badge.isEmpty()) << "the DROP badge";

    DropHoldTile& drop = *dashboard.dropTile();
    EXPECT_TRUE(drop.isActive());
    EXPECT_EQ(drop.accessibleName(), "Drop detected");
    harness.advance(0.1);
    // The face fades in, so its opacity is compared only after time has been advanced. The
    // accessible name above changes without that wait.
    EXPECT_DOUBLE_EQ(drop.shownFaceOpacity(), DropHoldTile::litOpacity);
    EXPECT_DOUBLE_EQ(drop.shownScale(), 1.0) << "detected, not held: no scaling";

    // Another source's hold lights and shrinks the tile although the pointer is not down.
    model.beginForcedDrop(AppModel::DropHoldSource::keyboard);
    EXPECT_EQ(drop.accessibleName(), "Drop held");
    harness.advance(0.1);
    EXPECT_DOUBLE_EQ(drop.shownScale(), DropHoldTile::heldScale);

    // Three ramps: each band's line climbs from the bottom-left corner.
    MicBandTrace trace;
    // Dividing by 159 rather than 160 makes the last of the 160 points land exactly on the ramp's
    // peak: 1.0 for low, 0.6 for mid and 0.3 for high.
    for (int i = 0; i < 160; ++i) {
        trace.low.push_back(i / 159.0);
        trace.mid.push_back(0.6 * i / 159.0);
        trace.high.push_back(0.3 * i / 159.0);
    }
    model.setMicTrace(trace);
    EXPECT_EQ(mic.trace(), trace);

    // A one-colour scheme from the engine paints the colour tile flat across.
    harness.engine().scheme = {{0.2, 0.7, 0.4}};
    harness.advance(0.1);
    // A gradient needs a stop at either end, so a single colour is expected twice.
    EXPECT_EQ(dashboard.colorTile()->background()->stops(),
              (QList<QColor>{srgb(0.2, 0.7, 0.4), srgb(0.2, 0.7, 0.4)}));
    harness.advance(0.3);
    window.shoot("dashboard-live");
    const QImage shot = window.grab();
    // A tile's geometry is in page coordinates while the shot covers the whole dashboard, so the
    // rectangle is moved by the page's current offset, scrolling included.
    const QRect colour = dashboard.colorTile()->geometry().translated(
        dashboard.page()->mapTo(&dashboard, QPoint(0, 0)));
    // Both pixels are taken from the same row, 110 down in a tile 156 high and 30 in from either
    // side. Comparing along a row tests flatness across without assuming anything about shading
    // from top to bottom.
    const int y = colour.top() + 110;
    EXPECT_TRUE(
        test::pixelNear(shot, colour.left() + 30, y, shot.pixelColor(colour.right() - 30, y), 1));
    model.endForcedDrop(AppModel::DropHoldSource::keyboard);
    harness.settle();
}

// Minimised, the page does nothing with the values that change every engine tick: the tiles keep
// what they showed (nothing to copy, compare or paint) while the model goes on publishing, and
// show its newest values as soon as the page is seen again.
TEST(DashboardLiveValues, OutOfSightTheTilesWaitAndCatchUpWhenSeen) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    test::fillWorkspace(model);
    DashboardWindow window(model);
    LinkedBridgeDashboard& dashboard = *window.dashboard;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    auto& universe = static_cast<UniverseTile&>(*dashboard.universeTiles().front());
    // The number is read from the tile so that the preview below is keyed to the universe this
    // tile shows; under another number its channels would read as zeros.
    const std::int64_t number = universe.universe();

    MicBandTrace first;
    first.low = {0.1, 0.2, 0.3};
    model.setMicTrace(first);
    model.setDmxPreview({{number, std::vector<std::uint8_t>(512, 10)}});
    LightingPlot plot;
    plot.lamps.append(PlotLamp{.x = 0.5, .y = 0.5, .red = 1, .dimmer = 0.8});
    model.setLightingPlot(plot);
    model.setLiveScheme({{0.2, 0.7, 0.4}});
    // These checks set the baseline: while the page is visible, values reach the tiles within the
    // setter call. Otherwise the unchanged values seen later could just mean that updates never
    // arrive.
    ASSERT_EQ(dashboard.microphoneTile()->trace(), first);
    ASSERT_EQ(universe.channels(), std::vector<std::uint8_t>(512, 10));

    dashboard.showMinimized();
    // The minimise has to be processed before the new values are published, or the page would
    // still count as seen and copy them.
    QCoreApplication::processEvents();
    MicBandTrace second;
    second.low = {0.9, 0.8, 0.7};
    LightingPlot moved = plot;
    moved.lamps[0].dimmer = 0.3;
    for (int tick = 0; tick < 10; ++tick) {
        model.setMicTrace(second);
        // The channel value climbs from 20 to 29 over the ten ticks. Finding 29 after the window
        // is restored proves that the tile took the newest value, not the first one it missed.
        model.setDmxPreview({{number, std::vector<std::uint8_t>(512, std::uint8_t(20 + tick))}});
        model.setLightingPlot(moved);
        model.setLiveScheme({{0.9, 0.1, 0.1}});
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(model.micTrace(), second) << "the model goes on publishing";
    EXPECT_EQ(dashboard.microphoneTile()->trace(), first);
    EXPECT_EQ(universe.channels(), std::vector<std::uint8_t>(512, 10));
    EXPECT_EQ(dashboard.findChild<LightingPlotBackground*>()->plot(), plot);

    dashboard.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(dashboard.microphoneTile()->trace(), second);
    EXPECT_EQ(universe.channels(), std::vector<std::uint8_t>(512, 29));
    EXPECT_EQ(dashboard.findChild<LightingPlotBackground*>()->plot(), moved);
    EXPECT_EQ(dashboard.colorTile()->background()->stops(),
              (QList<QColor>{srgb(0.9, 0.1, 0.1), srgb(0.9, 0.1, 0.1)}));
}

// Between and around the tiles the page is clear, so the lighting plot's backdrop shows there:
// its gradient without lamps, in both appearances, not the window colour.
TEST(DashboardBackdrop, ShowsBetweenTheTiles) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    test::fillWorkspace(model);
    DashboardWindow window(model);
    LinkedBridgeDashboard& dashboard = *window.dashboard;
    // The heading's rectangle is moved from page to dashboard coordinates, because the probes are
    // read from a shot of the whole dashboard.
    const QRect heading = dashboard.universesHeading()->geometry().translated(
        dashboard.page()->mapTo(&dashboard, QPoint(0, 0)));
    // Right of the heading's text, above the universes: nothing but the backdrop.
    const QPoint probes[] = {{dashboard.width() - 8, 8},
                             {heading.right() - 20, heading.center().y()}};
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        window.setDark(appearance.dark);
        const QImage shot = window.grab();
        const PlotPalette& palette = PlotPalette::forAppearance(appearance.dark);
        for (const QPoint& probe : probes) {
            // The half addresses the pixel's centre. At y = 8 in a shot 680 high, t = 8.5 / 680 =
            // 0.0125, so the expected colour lies 1.25% of the way from the palette's top colour
            // to its bottom one.
            const double t = (probe.y() + 0.5) / shot.height();
            const auto mix = [t](double top, double bottom) { return top + (bottom - top) * t; };
            const QColor expected =
                QColor::fromRgbF(float(mix(palette.top.redF(), palette.bottom.redF())),
                                 float(mix(palette.top.greenF(), palette.bottom.greenF())),
                                 float(mix(palette.top.blueF(), palette.bottom.blueF())));
            EXPECT_TRUE(test::pixelNear(shot, probe.x(), probe.y(), expected))
                << "at " << probe.x() << ", " << probe.y();
        }
    }
}

TEST(DashboardScroll, CentresTheRequestedControl) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    test::fillWorkspace(model);
    // A short window, so the page scrolls.
    DashboardWindow window(model, QSize(980, 300));
    LinkedBridgeDashboard& dashboard = *window.dashboard;
    QScrollBar& bar = *dashboard.scrollArea()->verticalScrollBar();
    // If the page fitted the window, every scroll position would be 0 and the comparisons below
    // would hold without any scrolling.
    ASSERT_GT(bar.maximum(), 0);
    const int viewport = dashboard.scrollArea()->viewport()->height();
    // The wanted position puts the tile's centre in the middle of the viewport, limited to what
    // the bar can reach. For a viewport 300 high, a centre at 240 gives 90, while a centre at 100
    // gives −50 and is held at 0.
    const auto centred = [&](QWidget* tile) {
        return std::clamp(tile->geometry().center().y() - viewport / 2, 0, bar.maximum());
    };

    model.setHomeControl(HomeControl::color);
    EXPECT_EQ(bar.value(), centred(dashboard.colorTile()));
    bar.setValue(0);
    // Clearing the request also makes the next one a real change from none, and starting from 0
    // makes any unwanted movement visible.
    model.setHomeControl(std::nullopt);
    EXPECT_EQ(bar.value(), 0) << "none leaves the page alone";
    model.setHomeControl(HomeControl::mode);
    EXPECT_EQ(bar.value(), centred(dashboard.lightingModeTile()));

    // Entering the dashboard with a request already set scrolls on arrival.
    model.setHomeControl(HomeControl::color);
    // The second window is built over the same model after the request was set, so it receives no
    // change to react to and must read the standing request itself.
    DashboardWindow second(model, QSize(980, 300));
    EXPECT_EQ(second.dashboard->scrollArea()->verticalScrollBar()->value(),
              centred(second.dashboard->colorTile()));

    // Without shows neither tile exists and nothing moves.
    model.setShows({});
    bar.setValue(0);
    model.setHomeControl(HomeControl::mode);
    EXPECT_EQ(bar.value(), 0);
}

TEST(DashboardModeTile, SliderSendsOneChoicePerMoveAndFollowsTheCloudSilently) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    test::fillWorkspace(model);
    DashboardWindow window(model);
    LightingModeTile& tile = *window.dashboard->lightingModeTile();
    ASSERT_TRUE(tile.isShowingSlider());
    VerticalModeSlider& slider = *tile.slider();
    ASSERT_TRUE(slider.isEnabled());
    EXPECT_DOUBLE_EQ(slider.value(), 2.0) << "Party is the third energy mode";

    // Knob centre y for a value over the range 0…3.
    const auto yFor = [&](double value) {
        // The height comes from the slider's own layout, so the drag aims at values rather than
        // pixels and keeps working if the tile's size changes.
        return VerticalModeSlider::layoutFor(QSizeF(slider.size()), 0, 3, value).knob.center().y();
    };
    const std::size_t before = harness.engine().controls.size();
    const double x = slider.width() / 2.0;
    // The press at 0.5 lies between stops 0 and 1 and blends Twinkle into Chill. The move to 1.25
    // targets Party, and the move to 1.0 lands on a stop, leaving Chill with no target and a blend
    // of 0. The release at the same place must add nothing, hence three choices from four events.
    mouse(slider, QEvent::MouseButtonPress, QPointF(x, yFor(0.5)), Qt::LeftButton, Qt::LeftButton);
    mouse(slider, QEvent::MouseMove, QPointF(x, yFor(1.25)), Qt::NoButton, Qt::LeftButton);
    mouse(slider, QEvent::MouseMove, QPointF(x, yFor(1.0)), Qt::NoButton, Qt::LeftButton);
    mouse(slider, QEvent::MouseButtonRelease, QPointF(x, yFor(1.0)), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(harness.engine().controls.size(), before + 3) << "one choice per user move";
    EXPECT_EQ(harness.engine().controls[before].modeId, "twinkle");
    EXPECT_EQ(harness.engine().controls[before].modeTo, "chill");
    EXPECT_EQ(harness.engine().controls[before + 1].modeTo, "party");
    EXPECT_EQ(model.lightingModeSelection(),
              (LightingModeSelection{QStringLiteral("chill"), std::nullopt, 0}));

    // A cloud update moves the knob and makes no choice of its own.
    const std::size_t cloud = harness.engine().controls.size();
    // Party is stop 2, so a blend of 0.37 towards Stroby puts the knob at 2 + 0.37 = 2.37. The
    // update sends one control of its own; a second would mean the slider had echoed its
    // programmatic move back as a user's choice.
    model.applyLiveControlState({{"mode", "party"}, {"mode_to", "stroby"}, {"mode_lerp", 0.37}});
    harness.runPending();
    EXPECT_NEAR(slider.value(), 2.37, 1e-9);
    EXPECT_EQ(harness.engine().controls.size(), cloud + 1) << "only the update's own";
    EXPECT_EQ(slider.valueDescription(), "37% Stroby");

    // The list picks the same modes: "Chill" from the list is the slider's stop 1.
    model.setModeControlTab(QStringLiteral("Modes"));
    ASSERT_FALSE(tile.isShowingSlider());
    QStringList names;
    for (QAbstractButton* button : tile.modeButtons()) {
        names.append(button->text());
    }
    // Grouping comes before the order index: Blackout has index 0 and Strobe Hits index 1, yet
    // Blackout is last because its category is utility. The buttons form one flat list across the
    // groups, so indexes 1 and 2 below are Chill and Party.
    EXPECT_EQ(tile.groupHeaders(), (QStringList{"GENERAL", "SHOW", "UTILITY"}));
    EXPECT_EQ(names,
              (QStringList{"Twinkle", "Chill", "Party", "Stroby", "Strobe Hits", "Blackout"}));
    tile.modeButtons()[1]->click();
    EXPECT_EQ(model.lightingModeSelection(),
              (LightingModeSelection{QStringLiteral("chill"), std::nullopt, 0}));
    EXPECT_EQ(tile.modeButtons()[1]->accessibleDescription(), "Selected");
    EXPECT_TRUE(tile.modeButtons()[2]->accessibleDescription().isEmpty());
    model.setModeControlTab(QStringLiteral("Slider"));
    // The slider reference was taken before the tab changes, so the tile has to keep the same
    // widget while the list is showing. It also has to follow choices made in the list: Chill is
    // stop 1.
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);

    // Pressing a tab writes the model's tab.
    tile.tabButtons()[1]->click();
    EXPECT_EQ(model.modeControlTab(), "Modes");
    window.shoot("mode-tile-list");
    harness.settle();
}

TEST(DashboardDropTile, PressAndReleaseBeginAndEndOneHold) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    test::fillWorkspace(model);
    DashboardWindow window(model);
    DropHoldTile& tile = *window.dashboard->dropTile();
    const QPointF centre = QRectF(tile.rect()).center();

    mouse(tile, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    mouse(tile, QEvent::MouseMove, centre + QPointF(5, 3), Qt::NoButton, Qt::LeftButton);
    // Dragged out of the tile, still one hold.
    mouse(tile, QEvent::MouseMove, QPointF(-40, -40), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(model.isDropHeld());
    // Holds are tracked by source, so this shows that the press registered as the pointer and as
    // nothing else.
    EXPECT_EQ(model.dropHoldSources(), std::set{AppModel::DropHoldSource::pointer});
    // The engine is told only when the hold changes; the two moves must not send another true.
    EXPECT_EQ(harness.engine().forcedDrops, std::vector<bool>{true});
    EXPECT_EQ(tile.accessibleName(), "Drop held");
    EXPECT_DOUBLE_EQ(tile.shownScale(), 1.0) << "the shrink eases in";
    harness.advance(DropHoldTile::transitionSeconds);
    EXPECT_DOUBLE_EQ(tile.shownScale(), DropHoldTile::heldScale);
    // The release arrives outside the tile and must still end the hold. If it counted only inside,
    // the drop would stay forced after the pointer was lifted.
    mouse(tile, QEvent::MouseButtonRelease, QPointF(-40, -40), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(model.isDropHeld());
    EXPECT_EQ(harness.engine().forcedDrops, (std::vector<bool>{true, false}));
    EXPECT_EQ(tile.accessibleName(), "Hold to force drop");
}

TEST(DashboardDropTile, ALostGrabOrAScreenChangeEndsTheHold) {
    struct Case {
        const char* name;
        std::function<void(DropHoldTile&)> lose;
    };
    // In none of these cases does a release reach the tile. The second relies on a move reporting
    // no buttons down, which tells the tile that the release happened elsewhere.
    const Case cases[] = {
        {"the window is deactivated",
         [](DropHoldTile& tile) {
             QEvent deactivate(QEvent::WindowDeactivate);
             QApplication::sendEvent(&tile, &deactivate);
         }},
        {"the release went to another grab",
         [](DropHoldTile& tile) {
             mouse(tile, QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton);
         }},
        {"the tile is hidden", [](DropHoldTile& tile) { tile.hide(); }},
    };
    // Each case gets its own model and window, because the last one leaves its tile hidden. The
    // window is declared after the harness and so is destroyed before it.
    for (const Case& c : cases) {
        TestModelHarness harness;
        test::fillWorkspace(harness.model());
        DashboardWindow window(harness.model());
        DropHoldTile& tile = *window.dashboard->dropTile();
        mouse(tile, QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton);
        ASSERT_TRUE(harness.model().isDropHeld()) << c.name;
        c.lose(tile);
        EXPECT_FALSE(harness.model().isDropHeld()) << c.name;
        // The tile's own pressed state must clear together with the model's hold, or the two would
        // disagree about whether a press is still going on.
        EXPECT_FALSE(tile.isPressed()) << c.name;
        harness.settle();
    }
}

} // namespace
} // namespace harlune
