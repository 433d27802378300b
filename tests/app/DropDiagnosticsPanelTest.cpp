// The drop detector's panel: its texts for every state word, model, tempo and time; and, in the
// real window, the panel opened from the menu's sheet and from the drop tile's own, refreshed
// from the scripted engine four times a second in virtual time, closed by "Done". Set
// HARLUNE_UI_SHOTS to look at it.

#include "app/DropDiagnosticsPanel.h"
#include "DashboardFixture.h"
#include "ShellTestSupport.h"
#include "app/BridgeCommands.h"
#include "app/ContentView.h"
#include "app/DropHoldTile.h"
#include "app/LinkedBridgeDashboard.h"
#include "app/LinkedBridgeView.h"
#include "app/MainWindow.h"
#include "app/SheetOverlay.h"
#include "support/LocaleGuard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace harlune {
namespace {

using test::TestModelHarness;

TEST(DropDiagnosticsTexts, StatusModelTempoAndTime) {
    const std::pair<const char*, const char*> words[] = {
        {"listening", "Listening"},
        {"armed", "Armed · waiting for the bass"},
        {"drop", "DROP detected"},
        {"live-estimate", "Listening · live tempo"},
        {"track-grid", "Listening · track beat grid"},
        {"waiting-for-tempo", "Waiting for tempo"},
        {"Not loaded", "Not loaded"},
        {"Armed", "Armed"},
    };
    for (const auto& [word, text] : words) {
        EXPECT_EQ(DropDiagnosticsPanel::status(QString::fromUtf8(word)), QString::fromUtf8(text));
    }
    EXPECT_EQ(DropDiagnosticsPanel::model("classical"), "Classical bass return");
    EXPECT_EQ(DropDiagnosticsPanel::model("Starting"), "Starting");

    // Numbers read the same under a comma-decimal locale.
    const test::LocaleGuard locale("de_DE.UTF-8");
    EXPECT_EQ(DropDiagnosticsPanel::tempo(127.6, 0.834), "128 BPM · 83% confidence");
    EXPECT_EQ(DropDiagnosticsPanel::tempo(0, 0), "0 BPM · 0% confidence");
    EXPECT_EQ(DropDiagnosticsPanel::audioHeard(0), "0.0 seconds");
    EXPECT_EQ(DropDiagnosticsPanel::audioHeard(95.26), "95.3 seconds");
}

// The engine's figures come from a script the cloud supplies; each one that has no sane value
// reads "—" instead of "nan", "inf", a minus sign where none can be, or a 301-digit number. The
// microphone tile's tempo follows the same rule.
TEST(DropDiagnosticsTexts, FiguresWithoutASaneValueReadAsADash) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const test::LocaleGuard locale("de_DE.UTF-8");

    struct Tempo {
        const char* name;
        double bpm;
        double confidence;
        const char* shown;
    };
    const Tempo tempos[] = {
        {"a tempo and its confidence", 127.6, 0.834, "128 BPM · 83% confidence"},
        {"halves to even", 126.5, 0.125, "126 BPM · 12% confidence"},
        {"no tempo yet", 0, 0, "0 BPM · 0% confidence"},
        {"negative zero", -0.0, -0.0, "0 BPM · 0% confidence"},
        {"full confidence", 174, 1, "174 BPM · 100% confidence"},
        {"tempo not a number", nan, 0.5, "— BPM · 50% confidence"},
        {"tempo infinite", inf, 0.5, "— BPM · 50% confidence"},
        {"tempo minus infinity", -inf, 0.5, "— BPM · 50% confidence"},
        {"tempo negative", -120, 0.5, "— BPM · 50% confidence"},
        {"tempo beyond a 64-bit integer", 1e300, 0.5, "— BPM · 50% confidence"},
        {"tempo just inside", 9.0e18, 0.5, "9000000000000000000 BPM · 50% confidence"},
        {"confidence not a number", 128, nan, "128 BPM · —% confidence"},
        {"confidence infinite", 128, inf, "128 BPM · —% confidence"},
        {"confidence negative", 128, -0.2, "128 BPM · —% confidence"},
        {"confidence above one", 128, 1.5, "128 BPM · —% confidence"},
        {"confidence huge", 128, 1e300, "128 BPM · —% confidence"},
        {"neither", nan, -inf, "— BPM · —% confidence"},
    };
    for (const Tempo& c : tempos) {
        EXPECT_EQ(DropDiagnosticsPanel::tempo(c.bpm, c.confidence), QString::fromUtf8(c.shown))
            << c.name;
    }

    struct Heard {
        const char* name;
        double seconds;
        const char* shown;
    };
    const Heard heard[] = {
        {"a minute and a half", 95.26, "95.3 seconds"},
        {"nothing yet", 0, "0.0 seconds"},
        {"negative zero", -0.0, "0.0 seconds"},
        {"not a number", nan, "— seconds"},
        {"infinite", inf, "— seconds"},
        {"minus infinity", -inf, "— seconds"},
        {"negative", -0.04, "— seconds"},
        {"beyond a 64-bit integer", 1e300, "— seconds"},
    };
    for (const Heard& c : heard) {
        EXPECT_EQ(DropDiagnosticsPanel::audioHeard(c.seconds), QString::fromUtf8(c.shown))
            << c.name;
    }

    struct Count {
        const char* name;
        std::int64_t count;
        const char* shown;
    };
    const Count counts[] = {
        {"none", 0, "0"},
        {"three", 3, "3"},
        {"the most a count holds", most, "9223372036854775807"},
        {"negative", -1, "—"},
        {"the least a count holds", std::numeric_limits<std::int64_t>::min(), "—"},
    };
    for (const Count& c : counts) {
        EXPECT_EQ(DropDiagnosticsPanel::drops(c.count), QString::fromUtf8(c.shown)) << c.name;
    }
}

class DropDiagnosticsSheet : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerBrandFontForShots();
        test::fillWorkspace(model());
        shell_ = std::make_unique<test::ShellWindow>(model());
        ASSERT_TRUE(shell_->showActive());
        // The window's start-up runs first; it reads the (empty) cache, so the workspace is
        // put back after it.
        harness_.advance(0.01);
        test::fillWorkspace(model());
        // The router that the workspace replaced goes now, as it would on the next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(dashboard(), nullptr);
        engine().diagnostics.status = "armed";
        engine().diagnostics.architecture = "classical";
        engine().diagnostics.audioSeconds = 12.34;
    }
    void TearDown() override {
        shell_.reset();
        harness_.settle();
    }

    AppModel& model() { return harness_.model(); }
    test::ScriptedEngineHost& engine() { return harness_.engine(); }
    LinkedBridgeView* router() { return shell_->window->content()->router(); }
    LinkedBridgeDashboard* dashboard() {
        return qobject_cast<LinkedBridgeDashboard*>(router()->currentScreen());
    }
    void shoot(const QString& name) { test::shootAppearances(*shell_->window, name); }
    // Publications of the diagnostics since the last call.
    int refreshes() {
        const int count = harness_.announcementCount(AppModel::Field::dropDiagnostics);
        harness_.clearAnnouncements();
        return count;
    }

    TestModelHarness harness_;
    std::unique_ptr<test::ShellWindow> shell_;
};

TEST_F(DropDiagnosticsSheet, FromTheMenuRefreshesFourTimesASecondUntilDone) {
    refreshes();
    model().setShowingDropDiagnostics(true);
    auto* panel = qobject_cast<DropDiagnosticsPanel*>(router()->sheet()->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(refreshes(), 1) << "the first copy on arrival, not a tick later";
    EXPECT_EQ(panel->statusText(), "Armed · waiting for the bass");
    EXPECT_FALSE(panel->statusIsDrop());
    EXPECT_EQ(panel->figureLabels(),
              (QStringList{"Model", "Audio input", "Tempo", "Audio heard", "Automatic drops"}));
    EXPECT_EQ(panel->figureValues(),
              (QStringList{"Classical bass return", model().audioInputDisplayName(),
                           "0 BPM · 0% confidence", "12.3 seconds", "0"}));
    EXPECT_EQ(panel->recentLines(), QStringList{"No drops detected yet"});
    EXPECT_EQ(panel->errorLine(), nullptr);

    ASSERT_TRUE(panel->isRefreshing());
    // The engine's figures run live: every quarter second, changed or not.
    harness_.advance(1.0);
    EXPECT_EQ(refreshes(), 4);
    engine().diagnostics.status = "drop";
    engine().diagnostics.eventCount = 3;
    engine().diagnostics.recentEvents = {"95.3s", "61.0s", "61.0s"};
    engine().diagnostics.error = "Detector stopped: bad frame";
    harness_.advance(0.25);
    EXPECT_EQ(panel->statusText(), "DROP detected");
    EXPECT_EQ(panel->figureValues()[4], "3");
    EXPECT_EQ(panel->recentLines(), (QStringList{"95.3s", "61.0s", "61.0s"}));
    ASSERT_NE(panel->errorLine(), nullptr);
    EXPECT_EQ(panel->errorLine()->text(), "Detector stopped: bad frame");
    // The beat readout wins over the state word.
    engine().diagnostics.status = "armed";
    model().setBeatReadout({.bpm = 127.6, .confidence = 0.834, .drop = 0.4});
    EXPECT_EQ(panel->statusText(), "DROP detected");
    EXPECT_TRUE(panel->statusIsDrop());
    EXPECT_EQ(panel->figureValues()[2], "128 BPM · 83% confidence");
    EXPECT_EQ(router()->sheet()->cardGeometry().width(), DropDiagnosticsPanel::panelWidth);
    // The card grows with the drop lines and the error: the panel is measured again.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(panel->height(), panel->heightForWidth(DropDiagnosticsPanel::panelWidth));
    shoot("drop-diagnostics-menu");

    panel->doneButton()->click();
    EXPECT_FALSE(model().showingDropDiagnostics());
    EXPECT_FALSE(router()->sheet()->isPresented());
    refreshes();
    harness_.advance(1.0);
    EXPECT_EQ(refreshes(), 0) << "the timer went with the panel";
}

TEST_F(DropDiagnosticsSheet, FromTheDropTileWithoutHoldingTheDrop) {
    DropHoldTile& tile = *dashboard()->dropTile();
    refreshes();
    tile.diagnosticsButton()->click();
    EXPECT_FALSE(model().isDropHeld()) << "the button is not part of the hold";
    ASSERT_TRUE(tile.showingDiagnostics());
    ASSERT_NE(tile.sheet(), nullptr);
    auto* panel = qobject_cast<DropDiagnosticsPanel*>(tile.sheet()->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(model().showingDropDiagnostics()) << "the tile's own sheet";
    EXPECT_EQ(refreshes(), 1);
    harness_.advance(0.5);
    EXPECT_EQ(refreshes(), 2);
    EXPECT_EQ(panel->statusText(), "Armed · waiting for the bass");
    shoot("drop-diagnostics-tile");

    panel->doneButton()->click();
    EXPECT_FALSE(tile.showingDiagnostics());
    EXPECT_FALSE(tile.sheet()->isPresented());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    refreshes();
    harness_.advance(1.0);
    EXPECT_EQ(refreshes(), 0);
}

// The open panel with figures that have no sane value: each reads "—" and the card keeps its
// width.
TEST_F(DropDiagnosticsSheet, FiguresWithoutASaneValueInTheOpenPanel) {
    engine().diagnostics.audioSeconds = std::numeric_limits<double>::infinity();
    engine().diagnostics.eventCount = -4;
    model().setBeatReadout({.bpm = std::numeric_limits<double>::quiet_NaN(), .confidence = 1e300});
    model().setShowingDropDiagnostics(true);
    auto* panel = qobject_cast<DropDiagnosticsPanel*>(router()->sheet()->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->figureValues(),
              (QStringList{"Classical bass return", model().audioInputDisplayName(),
                           "— BPM · —% confidence", "— seconds", "—"}));
    EXPECT_EQ(router()->sheet()->cardGeometry().width(), DropDiagnosticsPanel::panelWidth);
    shoot("drop-diagnostics-without-sane-figures");
    engine().diagnostics.audioSeconds = 1e300;
    harness_.advance(DropDiagnosticsPanel::refreshSeconds);
    EXPECT_EQ(panel->figureValues()[3], "— seconds");
}

// Both presenters asking at once: the drop tile's button and the menu's command (the menu bar
// is not covered by the sheet), in either order. The second one shows the sheet that is up; a
// second card would pull the keyboard into itself against the first, back and forth.
TEST_F(DropDiagnosticsSheet, BothPresentersShareOneSheet) {
    BridgeCommands& commands = *shell_->window->commands();
    QAction* menuCommand =
        test::menuItem(commands.controlsMenu(), QStringLiteral("Drop Diagnostics"));
    ASSERT_NE(menuCommand, nullptr);
    const auto panels = [this] {
        return shell_->window->findChildren<DropDiagnosticsPanel*>().size();
    };
    const auto focusInside = [](const DropDiagnosticsPanel* panel) {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && (focus == panel || panel->isAncestorOf(focus));
    };
    struct Case {
        const char* name;
        std::function<void()> first;
        std::function<void()> second;
    };
    DropHoldTile& tile = *dashboard()->dropTile();
    const Case cases[] = {
        {"the tile, then the menu", [&] { tile.diagnosticsButton()->click(); },
         [&] { menuCommand->trigger(); }},
        {"the tile, then the model", [&] { tile.diagnosticsButton()->click(); },
         [&] { model().setShowingDropDiagnostics(true); }},
        {"the menu, then the tile", [&] { menuCommand->trigger(); },
         [&] { tile.diagnosticsButton()->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.first();
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(panels(), 1);
        QPointer<DropDiagnosticsPanel> panel = shell_->window->findChild<DropDiagnosticsPanel*>();
        c.second();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(panels(), 1) << "one sheet at a time";
        EXPECT_EQ(shell_->window->findChild<DropDiagnosticsPanel*>(), panel.data())
            << "the second presenter shows the sheet that is up";
        EXPECT_TRUE(tile.showingDiagnostics());
        EXPECT_TRUE(model().showingDropDiagnostics());
        ASSERT_FALSE(panel.isNull());
        EXPECT_TRUE(focusInside(panel));
        // Tab goes round the one card.
        for (int press = 0; press < 3; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_TRUE(focusInside(panel)) << "after Tab " << press + 1;
        }
        harness_.advance(0.5);
        EXPECT_EQ(panel->statusText(), "Armed · waiting for the bass");

        // Done ends it for both presenters.
        panel->doneButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(tile.showingDiagnostics());
        EXPECT_FALSE(model().showingDropDiagnostics());
        EXPECT_EQ(panels(), 0);
        EXPECT_FALSE(router()->sheet()->isVisible());
    }

    // Esc, with both asking, ends it for both as well.
    tile.diagnosticsButton()->click();
    model().setShowingDropDiagnostics(true);
    QTest::keyClick(shell_->window.get(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tile.showingDiagnostics());
    EXPECT_FALSE(model().showingDropDiagnostics());
    EXPECT_EQ(panels(), 0);
}

// The tile's sheet goes with the tile when the screen beneath changes (the menu bar is not
// covered), unless the menu's command holds it too.
TEST_F(DropDiagnosticsSheet, LeavingTheDashboardEndsOnlyTheTilesClaim) {
    // Deletions that deletions ask for go too.
    const auto settle = [] {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    dashboard()->dropTile()->diagnosticsButton()->click();
    ASSERT_EQ(shell_->window->findChildren<DropDiagnosticsPanel*>().size(), 1);
    model().setScreen(BridgeScreen::connections());
    settle();
    EXPECT_EQ(shell_->window->findChildren<DropDiagnosticsPanel*>().size(), 0)
        << "the tile that asked for it is gone";
    EXPECT_FALSE(model().showingDropDiagnostics());

    model().setScreen(BridgeScreen::home());
    settle();
    ASSERT_NE(dashboard(), nullptr);
    dashboard()->dropTile()->diagnosticsButton()->click();
    model().setShowingDropDiagnostics(true);
    QPointer<DropDiagnosticsPanel> panel = shell_->window->findChild<DropDiagnosticsPanel*>();
    model().setScreen(BridgeScreen::connections());
    settle();
    EXPECT_FALSE(panel.isNull()) << "the menu's claim keeps the same sheet up";
    EXPECT_TRUE(router()->sheet()->isVisible());
    EXPECT_TRUE(model().showingDropDiagnostics());
    panel->doneButton()->click();
    EXPECT_FALSE(model().showingDropDiagnostics());
}

} // namespace
} // namespace harlune
