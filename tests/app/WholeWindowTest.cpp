// The whole window over the real model, state by state, in the light and the dark appearance at
// 980 × 680: the link screen, pairing, the update banner, the dashboard without and with shows,
// live values, a universe's detail, the connections and audio input screens, the diagnostics
// sheet, the menus and the keyboard hold. Each state checks its texts and a few pixels, and keeps
// one shot per appearance in the test's output folder ("window-states" below the folder the test
// runs in, or HARLUNE_UI_SHOTS when set).

#include "DashboardFixture.h"
#include "app/AppUpdateBanner.h"
#include "app/ArtNetConnectionPanel.h"
#include "app/AudioInputDeviceRow.h"
#include "app/AudioInputView.h"
#include "app/BridgeCommands.h"
#include "app/CloudConnectionPanel.h"
#include "app/ColorSchemeTile.h"
#include "app/ConnectionStatusRow.h"
#include "app/ConnectionsTile.h"
#include "app/ConnectionsView.h"
#include "app/ContentView.h"
#include "app/DmxCanvas.h"
#include "app/DropDiagnosticsPanel.h"
#include "app/DropHoldTile.h"
#include "app/EnttecConnectionPanel.h"
#include "app/LightingModeTile.h"
#include "app/LinkToCloudView.h"
#include "app/LinkedBridgeView.h"
#include "app/MicTile.h"
#include "app/SheetOverlay.h"
#include "app/UniverseDetailView.h"
#include "app/UniverseTile.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/ProminentButton.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace harlune {
namespace {

using test::TestModelHarness;

const QSize kWindow(980, 680);

// An unset and an empty HARLUNE_UI_SHOTS both fall back to "window-states" below the current
// directory. The result of mkpath is not looked at here; a folder that could not be made shows up
// when state() fails to save a shot into it.
QString outputFolder() {
    const char* chosen = std::getenv("HARLUNE_UI_SHOTS");
    const QString folder = chosen != nullptr && *chosen != '\0'
                               ? QString::fromLocal8Bit(chosen)
                               : QDir::current().filePath(QStringLiteral("window-states"));
    QDir().mkpath(folder);
    return folder;
}

// Each test gets its own harness and model, but the application's palette is shared by the whole
// process, so SetUp and state() both put it back to light. A test calls open() first and then
// moves the model from state to state; every step ends in settle() before anything is read from
// the widgets.
class WholeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerBrandFontForShots();
        QApplication::setPalette(test::appearancePalette(false));
    }
    // The window goes first, then the rest of the shell, and only then does the harness settle,
    // while the model is still alive. The check on shell_ covers a test that stopped before open()
    // made one.
    void TearDown() override {
        if (shell_) {
            shell_->window.reset();
        }
        shell_.reset();
        harness_.settle();
    }

    AppModel& model() { return harness_.model(); }
    // A failed ASSERT returns from open() only, not from the calling test, which is why the
    // callers wrap it in ASSERT_NO_FATAL_FAILURE. The size is compared after settling, so a layout
    // that forces the window larger than 980 × 680 is noticed before any pixel is read.
    void open() {
        shell_ = std::make_unique<test::ShellWindow>(model());
        shell_->window->resize(kWindow);
        ASSERT_TRUE(shell_->showActive());
        // The start-up the window asks for once it is on screen.
        harness_.runPending();
        settle();
        ASSERT_EQ(shell_->window->size(), kWindow);
    }
    // Three passes in a fixed order: the events already posted, then the deferred deletions, which
    // Qt delivers reliably outside a running event loop only when asked for by type, then whatever
    // the event loop still holds. Without the middle pass, widgets given up with deleteLater could
    // linger into the next check.
    void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    ContentView& content() { return *shell_->window->content(); }
    // Null as long as the content has no router. The screen is looked up anew on each call, so no
    // pointer outlives a change of screen.
    QWidget* screen() { return content().router() ? content().router()->currentScreen() : nullptr; }
    // Null when another screen is current. The helpers and checks below dereference it directly,
    // so the model must be on the home screen, with events settled, before they run.
    LinkedBridgeDashboard* dashboard() { return qobject_cast<LinkedBridgeDashboard*>(screen()); }
    // Gives a point in the window's own coordinates. It matches a pixel of the grabbed image one
    // to one as long as the device pixel ratio is 1.
    QPoint inWindow(const QWidget& widget, QPoint point = {}) {
        return widget.mapTo(shell_->window.get(), point);
    }

    // Grabs the window in both appearances, keeps each shot as `<state>-<appearance>.png` and
    // runs `check` on it; ends in the light appearance.
    void state(const QString& name, const std::function<void(const QImage&, bool dark)>& check) {
        const QString folder = outputFolder();
        for (const test::Appearance& appearance : test::appearances) {
            SCOPED_TRACE(appearance.name);
            QApplication::setPalette(test::appearancePalette(appearance.dark));
            // The window gets the palette as well as the application, so that its child widgets
            // inherit this one. The settle() that follows delivers the palette changes before the
            // grab.
            shell_->window->setPalette(test::appearancePalette(appearance.dark));
            settle();
            const QImage image =
                shell_->window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            // EXPECT rather than ASSERT: a shot that cannot be written fails the test, yet the
            // pixel checks of this appearance still run.
            EXPECT_TRUE(image.save(folder + u'/' + name + u'-' + appearance.name + ".png"))
                << "the shot could not be written to " << folder.toStdString();
            check(image, appearance.dark);
        }
        // Code outside state() also grabs the window and compares colours, and it counts on
        // finding the light appearance again.
        QApplication::setPalette(test::appearancePalette(false));
        shell_->window->setPalette(test::appearancePalette(false));
        settle();
    }

    // The colour of a universe tile's cell of level `v` over `beneath` (the backdrop's colour
    // just outside the tile).
    static QColor tileCell(double v, const QColor& beneath, bool dark) {
        // Built from the bottom up, as the layers lie on screen: the backdrop, the translucent
        // material, the tile's surface at its fill opacity, and last the cell's colour. The cell
        // grows more opaque with its level: the factor before backgroundOpacity is 0.35 at level 0
        // and 0.35 + 0.55 = 0.90 at level 1. A change to how the tile paints its cells has to be
        // repeated here.
        const QColor chrome =
            test::over(test::opacity(TilePalette::surface().resolve(dark), TileChrome::fillOpacity),
                       test::over(PlatformColors::ultraThinMaterial().resolve(dark), beneath));
        return test::over(test::opacity(DmxCanvas::channelColor(v, dark),
                                        (0.35 + 0.55 * v) * UniverseTile::backgroundOpacity),
                          chrome);
    }
    // Checks cell (row, column) of the dashboard's tile `index` against level `v`.
    ::testing::AssertionResult tileCellIs(const QImage& image, int index, int row, int column,
                                          double v, bool dark) {
        // The index counts tiles from 0, so tile 0 is universe 1, and it is not range-checked. A
        // tile is 32 columns by 16 rows, which makes the channel row × 32 + column + 1. The half
        // added to row and column aims at the middle of the cell: in a tile 320 wide, column 20
        // gives int(10 × 20.5) = 205.
        const QWidget& tile = *dashboard()->universeTiles()[std::size_t(index)];
        const double cw = tile.width() / 32.0, ch = tile.height() / 16.0;
        const QPoint point =
            inWindow(tile, QPoint(int(cw * (column + 0.5)), int(ch * (row + 0.5))));
        // Five pixels above the middle of the tile's top edge, outside the tile, to read the bare
        // backdrop. It comes from the same image, so the expected colour follows the appearance;
        // the tolerance of 8 takes up the difference between this point and the cell.
        const QPoint gap = inWindow(tile, QPoint(tile.width() / 2, -5));
        // The backdrop changes slowly across the gap between the rows of tiles.
        return test::pixelNear(image, point.x(), point.y(),
                               tileCell(v, image.pixelColor(gap), dark), 8);
    }

    // Declared before shell_ and therefore destroyed after it: the window works on the harness's
    // model and must not outlive it.
    TestModelHarness harness_;
    std::unique_ptr<test::ShellWindow> shell_;
};

TEST_F(WholeWindow, LinkScreenPairingAndBanner) {
    ASSERT_NO_FATAL_FAILURE(open());
    LinkToCloudView* link = content().linkScreen();
    ASSERT_NE(link, nullptr);
    state("link-screen", [&](const QImage& image, bool dark) {
        EXPECT_EQ(link->titleLabel()->text(), "Vantrel");
        EXPECT_EQ(link->linkButton()->text(), "Link to Cloud");
        // Six pixels in from the left edge at half height, to meet the button's face and not its
        // text. The same spot is used for the other accent buttons below.
        const QPoint button =
            inWindow(*link->linkButton(), QPoint(6, link->linkButton()->height() / 2));
        EXPECT_TRUE(test::pixelNear(image, button.x(), button.y(),
                                    PlatformColors::controlAccent().resolve(dark)));
        EXPECT_TRUE(
            test::pixelNear(image, 5, 5, test::appearancePalette(dark).color(QPalette::Window)));
    });

    // The click only queues the work; runPending() carries it out and settle() lets the window
    // follow. The status is asserted because the next state has no meaning unless pairing has
    // begun.
    QTest::mouseClick(link->linkButton(), Qt::LeftButton);
    harness_.runPending();
    settle();
    ASSERT_EQ(model().connectionStatus(), ConnectionStatus::pairing);
    state("pairing", [&](const QImage& image, bool dark) {
        EXPECT_EQ(link->linkButton()->text(), "Waiting for approval…");
        EXPECT_FALSE(link->linkButton()->isEnabled());
        const QPoint button =
            inWindow(*link->linkButton(), QPoint(6, link->linkButton()->height() / 2));
        EXPECT_FALSE(test::pixelNear(image, button.x(), button.y(),
                                     PlatformColors::controlAccent().resolve(dark)))
            << "a waiting button leaves its accent face";
    });

    // Setting a download address on the model is all it takes to bring up the banner, even while
    // pairing is still waiting.
    model().setAppUpdateDownloadURL(QUrl(QStringLiteral("https://cloud.vantrel.app/download")));
    settle();
    AppUpdateBanner* banner = content().banner();
    ASSERT_NE(banner, nullptr);
    state("banner", [&](const QImage& image, bool dark) {
        EXPECT_FALSE(banner->messageLabel()->text().isEmpty());
        EXPECT_EQ(banner->geometry().top(), 0);
        // Greater than height − 1 means at or below the first row under the banner: a banner 40
        // high covers rows 0 to 39, so the link screen may start at 40 but not at 39.
        EXPECT_GT(link->mapTo(shell_->window.get(), QPoint()).y(), banner->height() - 1)
            << "the link screen stands below the banner";
        const QColor window = test::appearancePalette(dark).color(QPalette::Window);
        const QPoint corner = inWindow(*banner, QPoint(3, 3));
        // The banner's yellow is translucent, so the expected colour is yellow at the banner's
        // opacity laid over the window colour of the same appearance.
        EXPECT_TRUE(
            test::pixelNear(image, corner.x(), corner.y(),
                            test::over(test::opacity(PlatformColors::systemYellow().resolve(dark),
                                                     AppUpdateBanner::backgroundOpacity),
                                       window)));
    });
}

TEST_F(WholeWindow, DashboardWithoutAndWithShowsAndLiveValues) {
    ASSERT_NO_FATAL_FAILURE(open());
    // After the start-up, which reads the (empty) cache.
    model().setHasOfflineWorkspace(true);
    settle();
    // The offline flag alone leads to the dashboard, although the cloud login is still missing, as
    // the connections tile's label confirms below.
    ASSERT_NE(dashboard(), nullptr);
    state("dashboard-without-shows", [&](const QImage& image, bool dark) {
        EXPECT_EQ(dashboard()->titleLabel()->text(), "Vantrel");
        // The tile exists without shows but stays hidden; once the workspace is filled, the same
        // accessor must report it visible.
        EXPECT_EQ(dashboard()->lightingModeTile()->isVisible(), false);
        auto* connections = qobject_cast<ConnectionsTile*>(dashboard()->connectionsTileWidget());
        ASSERT_NE(connections, nullptr);
        // The label is compared as a whole, so the order of the three connections, their wording
        // and the closing hint are all fixed by this test.
        EXPECT_EQ(connections->accessibleName(),
                  "Connections. Cloud Login needed. Art-Net Disabled. Enttec Searching. Log in to "
                  "sync with cloud.");
        const ProminentButton& login = *connections->loginButton();
        const QPoint face = inWindow(login, QPoint(6, login.height() / 2));
        EXPECT_TRUE(test::pixelNear(image, face.x(), face.y(),
                                    PlatformColors::controlAccent().resolve(dark)));
        ASSERT_EQ(dashboard()->universeTiles().size(), 4u);
        auto* second = qobject_cast<UniverseTile*>(dashboard()->universeTiles()[1]);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->destinationText()->text(), "→ Art-Net 0");
        // Row 8, column 20 is channel 8 × 32 + 20 + 1 = 277. Nothing has been sent yet, so it must
        // show level 0.
        EXPECT_TRUE(tileCellIs(image, 0, 8, 20, 0.0, dark));
    });

    test::fillWorkspace(model());
    settle();
    state("dashboard-with-shows", [&](const QImage& image, bool dark) {
        EXPECT_TRUE(dashboard()->lightingModeTile()->isVisible());
        EXPECT_EQ(dashboard()->showPicker()->currentText(), "Friday Club");
        EXPECT_TRUE(dashboard()->colorTile()->isVisible());
        (void)image;
        (void)dark;
    });

    // Live: the loop runs, a beat is counted, and universe 1 lights its first and 33rd channel.
    ASSERT_TRUE(test::startListening(harness_));
    harness_.engine().realized = true;
    harness_.engine().beat = {
        .bpm = 127.6, .beatCount = 9, .beat = true, .confidence = 0.8, .drop = 0.0};
    // The engine's values are set first; moving the clock then gives the running loop a turn to
    // pick up the beat and pass it on to the microphone tile.
    harness_.advance(0.05);
    // The vector counts from 0 and channels from 1: lit[0] is channel 1, and lit[32] is channel
    // 33, the first cell of the second row.
    std::vector<std::uint8_t> lit(512, 0);
    lit[0] = 255;
    lit[32] = 255;
    for (std::size_t i = 256; i < 512; ++i) {
        lit[i] = std::uint8_t(i - 256); // the lower half ramps up, for the eye
    }
    // The preview is keyed by universe number, not by tile index. Universe 2 is sent dark.
    model().setDmxPreview({{1, lit}, {2, std::vector<std::uint8_t>(512, 0)}});
    settle();
    state("live-values", [&](const QImage& image, bool dark) {
        // 127.6 beats per minute must be shown rounded, as 128, not cut off to 127.
        EXPECT_EQ(MicTile::numberText(dashboard()->microphoneTile()->beat()), "128");
        auto* first = qobject_cast<UniverseTile*>(dashboard()->universeTiles()[0]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->channels(), lit);
        EXPECT_TRUE(tileCellIs(image, 0, 1, 0, 1.0, dark)) << "channel 33, lit";
        // Row 4, column 20 is index 148, which lies before the ramp starts at 256 and is neither
        // of the two lit channels, so it stays dark.
        EXPECT_TRUE(tileCellIs(image, 0, 4, 20, 0.0, dark));
        // Index 15 × 32 + 26 = 506 lies on the ramp and holds 506 − 256 = 250, hence the level 250
        // / 255.
        EXPECT_TRUE(tileCellIs(image, 0, 15, 26, 250 / 255.0, dark)) << "channel 507";
    });
}

TEST_F(WholeWindow, DetailScreensAndTheSheet) {
    // The devices are there before the model is made, as at start-up.
    harness_.audioHardware().addSource(test::fakeSource(1, QStringLiteral("alsa_input.usb-mixer"),
                                                        QStringLiteral("USB Mixer"),
                                                        QStringLiteral("usb"), 2, 48000));
    test::addBuiltInInput(harness_);
    harness_.audioHardware().addSource(test::fakeSource(9, QStringLiteral("bluez_input.headset"),
                                                        QStringLiteral("Headset"),
                                                        QStringLiteral("bluetooth"), 1, 16000));
    ASSERT_NO_FATAL_FAILURE(open());
    test::fillWorkspace(model());
    model().startAudioDeviceMonitoring();
    ASSERT_EQ(model().audioInputDevices().size(), 3u);
    // Selects the second device in the model's own order, whichever that is; the audio screen is
    // later expected to mark its second row and to show the same name.
    model().selectAudioInputDevice(model().audioInputDevices()[1].uid);

    std::vector<std::uint8_t> frame(512, 0);
    frame[0] = 255;
    // The frame is set before the detail screen opens, so the screen has to show a preview that
    // was already there.
    model().setDmxPreview({{2, frame}});
    model().setScreen(BridgeScreen::universe(2));
    settle();
    auto* universe = qobject_cast<UniverseDetailView*>(screen());
    ASSERT_NE(universe, nullptr);
    state("universe-detail", [&](const QImage& image, bool dark) {
        EXPECT_EQ(universe->titleLabel()->text(), "Universe 2");
        EXPECT_EQ(universe->picker()->currentText(), "Art-Net 0");
        EXPECT_EQ(universe->accessibleName(), "Universe 2. → Art-Net 0.");
        // The cells are worked out with the grid's own layout function at its present size, so the
        // sample points move along when the layout changes. Unlike the dashboard's tiles, these
        // cells must show the channel colour undiluted.
        const DmxChannelGrid::Geometry g =
            DmxChannelGrid::layoutFor(QSizeF(universe->grid()->size()));
        const QRectF lit = g.cell(0, 0);
        // Sampled three pixels from the cell's lower edge, away from its middle; the dark cell
        // below is sampled three pixels from its upper edge in the same way.
        const QPoint point =
            inWindow(*universe->grid(), QPoint(int(lit.center().x()), int(lit.bottom() - 3)));
        EXPECT_TRUE(
            test::pixelNear(image, point.x(), point.y(), DmxCanvas::channelColor(1.0, dark)));
        const QRectF dark0 = g.cell(5, 5);
        const QPoint other =
            inWindow(*universe->grid(), QPoint(int(dark0.center().x()), int(dark0.top() + 3)));
        EXPECT_TRUE(
            test::pixelNear(image, other.x(), other.y(), DmxCanvas::channelColor(0.0, dark)));
    });

    model().setScreen(BridgeScreen::connections());
    settle();
    auto* connections = qobject_cast<ConnectionsView*>(screen());
    ASSERT_NE(connections, nullptr);
    state("connections", [&](const QImage& image, bool dark) {
        EXPECT_EQ(connections->cloudPanel()->status(), "Login needed");
        EXPECT_EQ(connections->artNetPanel()->status(), "Disabled");
        EXPECT_EQ(connections->enttecPanel()->status(), "Searching");
        EXPECT_EQ(connections->cloudPanel()->y(), connections->enttecPanel()->y())
            << "three cards in one row";
        const ProminentButton& login = *connections->cloudPanel()->loginButton();
        const QPoint face = inWindow(login, QPoint(6, login.height() / 2));
        EXPECT_TRUE(test::pixelNear(image, face.x(), face.y(),
                                    PlatformColors::controlAccent().resolve(dark)));
    });

    model().setScreen(BridgeScreen::microphone());
    settle();
    auto* audio = qobject_cast<AudioInputView*>(screen());
    ASSERT_NE(audio, nullptr);
    state("audio-input", [&](const QImage& image, bool dark) {
        const std::vector<AudioInputDeviceRow*>& rows = audio->panel()->rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_TRUE(rows[1]->isSelected());
        EXPECT_EQ(rows[1]->name(), model().audioInputDevices()[1].name);
        // The point lies on the row's topmost line of pixels, where the selected row shows its
        // accent edge. The tolerance is a wide 40 because the line need not have the pure accent
        // colour.
        const QPoint edge = inWindow(*rows[1], QPoint(rows[1]->width() / 2, 0));
        EXPECT_TRUE(test::pixelNear(image, edge.x(), edge.y(),
                                    PlatformColors::controlAccent().resolve(dark), 40));
    });

    model().setScreen(BridgeScreen::home());
    settle();
    QApplication::setPalette(test::appearancePalette(false));
    // Taken before the sheet opens, as the reference for how far the dimming layer darkens the
    // dashboard. The point near the router's corner has to stay clear of the sheet's panel.
    const QImage before = shell_->window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint free = inWindow(*content().router(), QPoint(5, 5));
    const QColor lightUnder = before.pixelColor(free);
    harness_.engine().diagnostics.status = QStringLiteral("listening");
    harness_.engine().diagnostics.architecture = QStringLiteral("classical");
    harness_.engine().diagnostics.audioSeconds = 42.0;
    harness_.engine().diagnostics.eventCount = 1;
    harness_.engine().diagnostics.recentEvents = {QStringLiteral("31.5s")};
    // The sheet is opened through the model, and the diagnostics are filled in beforehand. The
    // panel turns the raw words into display text: "listening" becomes "Listening", and
    // "classical" becomes "Classical bass return".
    model().setShowingDropDiagnostics(true);
    settle();
    SheetOverlay* sheet = content().router()->sheet();
    ASSERT_TRUE(sheet->isPresented());
    state("diagnostics-sheet", [&](const QImage& image, bool dark) {
        EXPECT_TRUE(sheet->isVisible());
        auto* panel = sheet->findChild<DropDiagnosticsPanel*>();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->statusText(), "Listening");
        EXPECT_EQ(panel->figureValues().value(0), "Classical bass return");
        // The reference colour was read in the light appearance only, so the comparison holds only
        // there. Black at 0.18 leaves 82 percent of what lies beneath: a channel of 200 drops to
        // 164.
        if (!dark) {
            EXPECT_TRUE(
                test::pixelNear(image, free.x(), free.y(), test::over(grey(0.0, 0.18), lightUnder)))
                << "the dimming layer over the dashboard";
        }
    });
    // Escape goes to the sheet, but the result is read from the model: closing the sheet must
    // clear the flag that opened it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model().showingDropDiagnostics());
}

TEST_F(WholeWindow, MenusAndTheKeyboardHold) {
    ASSERT_NO_FATAL_FAILURE(open());
    test::fillWorkspace(model());
    ASSERT_TRUE(test::startListening(harness_));
    settle();
    BridgeCommands& commands = *shell_->window->commands();
    QStringList bar;
    for (QAction* action : shell_->window->menuBar()->actions()) {
        bar.append(action->text());
    }
    EXPECT_EQ(bar.size(), 5) << bar.join(", ").toStdString();
    EXPECT_NE(test::menuItem(commands.controlsMenu(), QStringLiteral("Drop Diagnostics")), nullptr)
        << test::menuTitles(commands.controlsMenu()).join(", ").toStdString();

    // An open menu, shot by itself (it is a window of its own).
    QMenu& universes = *commands.universesMenu();
    // popup() returns at once, where exec() would block the test until the menu closed.
    universes.popup(shell_->window->mapToGlobal(QPoint(200, 40)));
    settle();
    for (const test::Appearance& appearance : test::appearances) {
        // The menu gets its palette directly, because state() recolours and grabs the main window
        // only.
        universes.setPalette(test::appearancePalette(appearance.dark));
        settle();
        EXPECT_TRUE(
            universes.grab().save(outputFolder() + "/menu-universes-" + appearance.name + ".png"));
    }
    const QStringList universeTitles = test::menuTitles(&universes);
    EXPECT_FALSE(universeTitles.isEmpty());
    universes.close();
    state("menus", [&](const QImage&, bool) {
        // A native menu bar is drawn by the platform and need not be visible as a widget, so
        // either answer passes.
        EXPECT_TRUE(shell_->window->menuBar()->isVisible() ||
                    shell_->window->menuBar()->isNativeMenuBar());
    });

    // Holding G forces the drop; the drop tile shows the hold until G is released. The window
    // is the active one again once the menu has closed.
    ASSERT_TRUE(shell_->showActive());
    settle();
    // The key is sent where a real key press would arrive, with the window itself as the fallback
    // when nothing has focus. The release goes to the same target, so both halves of the hold take
    // the same path.
    QWidget* target = QApplication::focusWidget() != nullptr
                          ? QApplication::focusWidget()
                          : static_cast<QWidget*>(shell_->window.get());
    DropHoldTile& drop = *dashboard()->dropTile();
    const QPoint face = inWindow(drop, QPoint(12, drop.height() / 2));
    // The idle colour is read before the key goes down, at the very point that is read again
    // during the hold.
    const QColor idle = shell_->window->grab().toImage().pixelColor(face);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QApplication::sendEvent(target, &press);
    harness_.advance(0.5); // the tile's short transition to its held face
    settle();
    ASSERT_TRUE(model().isDropHeld());
    const QColor held = shell_->window->grab().toImage().pixelColor(face);
    // Lightness and hue differences are added so that a change in either counts: lightness 120 to
    // 126 and hue 200 to 206 make 12, which passes. No exact colour is asked for.
    EXPECT_GT(std::abs(held.lightness() - idle.lightness()) + std::abs(held.hue() - idle.hue()), 10)
        << "the held tile's face differs from the idle one";
    // The key is still down while both appearances are shot, so the hold must survive the palette
    // changes.
    state("keyboard-hold", [&](const QImage&, bool) {
        EXPECT_TRUE(dashboard()->dropTile()->isHeld());
        EXPECT_EQ(dashboard()->dropTile()->accessibleName(),
                  DropHoldTile::accessibleLabel(true, false));
    });
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QApplication::sendEvent(target, &release);
    settle();
    // The model and the tile are checked separately: the drop must have ended, and the tile must
    // have followed it.
    EXPECT_FALSE(model().isDropHeld());
    EXPECT_FALSE(dashboard()->dropTile()->isHeld());
}

} // namespace
} // namespace harlune
