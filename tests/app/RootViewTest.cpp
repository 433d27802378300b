// The root view over the real model: which main view it shows, the link screen's helper rule,
// its button through a real pairing and a reconnect, the update banner over both main views
// with its address handed on exactly, and the start-up that runs once however often the view
// comes and goes. Set HARLUNE_UI_SHOTS to look at the screens.

#include "ShellTestSupport.h"
#include "app/AppUpdateBanner.h"
#include "app/ContentView.h"
#include "app/LinkToCloudView.h"
#include "app/LinkedBridgeView.h"
#include "model/AppModel.h"
#include "support/PixelProbe.h"
#include "support/TestModelHarness.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/WrappedTextLabel.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;

// The root view is checked from its static rules up to the shown widgets and their pixels. Rule
// tables call LinkToCloudView's static functions directly; the fixture tests change the model or
// answer its pending HTTP requests by hand, let queued work run, and then read what the view
// shows. Nothing advances unasked: a request waits for answer() and a queued task for
// runPending(). A change of main view replaces the widget, so a pointer from linkScreen() or
// router() is good only while that view stays. Each picture is grabbed at the size below.
const QSize kWindow(980, 680);

// The text is trimmed first, and nothing is left of a blank one. While pairing or reconnecting,
// progress wording is dropped whatever its case, because the button already says it; in the other
// states the same wording is kept. So "  Connecting…  " gives "Connecting…" when disconnected, but
// "  Starting Link…" gives nothing when reconnecting.
TEST(LinkScreenRules, TheHelperTextLeavesOutOnlyWhatTheButtonSays) {
    using S = ConnectionStatus;
    struct Case {
        const char* name;
        S status;
        QString message;
        // No value means there is no helper text to show; otherwise it is the trimmed message with
        // its case untouched.
        std::optional<QString> helper;
    };
    const Case cases[] = {
        {"empty", S::disconnected, "", std::nullopt},
        {"spaces and line breaks only, disconnected", S::disconnected, " \n\t \r\n ", std::nullopt},
        {"spaces and line breaks only, pairing", S::pairing, "  \n  ", std::nullopt},
        {"disconnected keeps a progress text, trimmed", S::disconnected, "  Connecting…  ",
         "Connecting…"},
        {"connected keeps it too", S::connected, "connected.", "connected."},
        {"pairing: the word connecting and more", S::pairing, "CONNECTING to the cloud",
         std::nullopt},
        {"reconnecting: starting link in any case", S::reconnecting, "  Starting Link…",
         std::nullopt},
        {"pairing: exactly connected.", S::pairing, "Connected.", std::nullopt},
        {"pairing: exactly connected", S::pairing, "connected", std::nullopt},
        {"pairing: connected! is shown", S::pairing, "Connected!", "Connected!"},
        {"pairing: connected and more is shown", S::pairing, "connected to Test",
         "connected to Test"},
        {"pairing: the approval text is shown", S::pairing, "Approve this bridge in your browser…",
         "Approve this bridge in your browser…"},
        {"reconnecting: an error is shown unchanged in case", S::reconnecting,
         " Cloud unreachable — Retrying in 4s. ", "Cloud unreachable — Retrying in 4s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkToCloudView::linkHelperText(c.status, c.message), c.helper);
    }
}

// The two states that disable the button are the same two in which the helper rule drops progress
// wording. In both, the title itself tells what is being waited for.
TEST(LinkScreenRules, TheButtonWaitsWhilePairingOrReconnecting) {
    using S = ConnectionStatus;
    const std::tuple<S, QString, bool> cases[] = {
        {S::disconnected, "Link to Cloud", true},
        {S::pairing, "Waiting for approval…", false},
        {S::connected, "Link to Cloud", true},
        {S::reconnecting, "Connecting…", false},
    };
    for (const auto& [status, title, enabled] : cases) {
        SCOPED_TRACE(rawValue(status).toStdString());
        EXPECT_EQ(LinkToCloudView::linkButtonTitle(status), title);
        EXPECT_EQ(LinkToCloudView::linkButtonEnabled(status), enabled);
    }
}

class RootView : public ::testing::Test {
protected:
    void SetUp() override { test::registerBrandFontForShots(); }
    AppModel& model() { return harness_.model(); }
    // Built on first use, so a test can prepare the model first, for instance with a stored token
    // or an early start-up. After view_.reset() another call would build a new view.
    ContentView& view() {
        if (!view_) {
            view_ = std::make_unique<ContentView>(model());
        }
        return *view_;
    }
    // The main view settles on the next turn (an old view is deleted later).
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Takes one picture for each appearance and adds the appearance's name to the file name. The
    // last appearance grabbed stays a matter of the list's order, so pixel checks make their own
    // grab.
    void shoot(const QString& name) {
        for (const test::Appearance& appearance : test::appearances) {
            const QImage image = test::grabShown(view(), kWindow, appearance.dark);
            test::keepShot(image, name + "-" + appearance.name);
        }
    }

    // Declared before view_, so the model outlives the view built on it.
    TestModelHarness harness_;
    std::unique_ptr<ContentView> view_;
};

// The link screen needs all three at once: no offline workspace, a status other than connected,
// and the home screen. Changing any one of them brings the router, as "nothing, patch" shows for
// the screen alone.
TEST_F(RootView, ShowsTheLinkScreenOnlyWithoutWorkspaceOrLinkOnTheHomeScreen) {
    struct Case {
        const char* name;
        bool offline;
        ConnectionStatus status;
        BridgeScreen screen;
        bool link;
    };
    const Case cases[] = {
        {"nothing, home", false, ConnectionStatus::disconnected, BridgeScreen::home(), true},
        {"nothing, patch", false, ConnectionStatus::disconnected, BridgeScreen::patch(), false},
        {"pairing, home", false, ConnectionStatus::pairing, BridgeScreen::home(), true},
        {"reconnecting, home", false, ConnectionStatus::reconnecting, BridgeScreen::home(), true},
        {"connected, home", false, ConnectionStatus::connected, BridgeScreen::home(), false},
        {"connected, universe 3", false, ConnectionStatus::connected, BridgeScreen::universe(3),
         false},
        {"offline workspace, home", true, ConnectionStatus::disconnected, BridgeScreen::home(),
         false},
    };
    // The view is built in the first case and kept for the rest, so the later cases also test
    // switching between the two main views.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().setHasOfflineWorkspace(c.offline);
        model().setConnectionStatus(c.status);
        model().setScreen(c.screen);
        // Without this, an old main view waiting for deletion could still be around when the next
        // lines look.
        settle();
        EXPECT_EQ(view().linkScreen() != nullptr, c.link);
        // Together with the line above: exactly one of the two main views exists at a time.
        EXPECT_EQ(view().router() != nullptr, !c.link);
        // The static rule has to agree with what the view really built.
        EXPECT_EQ(ContentView::showsLinkScreen(model()), c.link);
    }
}

TEST_F(RootView, TheLinkScreenReadsTheStatusAndLooksRight) {
    // Set before the view exists, so the screen must read the current status when it is built and
    // not only follow changes.
    model().setStatusMessage(QStringLiteral("Couldn’t pair: The cloud answered with HTTP 500."));
    LinkToCloudView* link = view().linkScreen();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->titleLabel()->text(), "Vantrel");
    // QFontInfo reports the font actually in use, so a silent fallback to another family fails
    // here.
    EXPECT_EQ(QFontInfo(link->titleLabel()->font()).family(), "Syne");
    EXPECT_EQ(link->linkButton()->text(), "Link to Cloud");
    EXPECT_TRUE(link->linkButton()->isEnabled());
    EXPECT_FALSE(link->helperLabel()->isHidden());
    EXPECT_EQ(link->helperLabel()->text(), "Couldn’t pair: The cloud answered with HTTP 500.");
    shoot("link-screen");

    // A separate light grab, because the colours below are the light ones; it also lays the view
    // out at the known size before geometry is read.
    const QImage image = test::grabShown(view(), kWindow, false);
    EXPECT_GE(link->linkButton()->width(), LinkToCloudView::buttonMinimumWidth);
    EXPECT_LE(link->helperLabel()->width(), LinkToCloudView::helperMaximumWidth);
    // The button's geometry is relative to the link screen; adding that screen's position brings
    // it into the view's coordinates, which the picture uses.
    const QRect button = link->linkButton()->geometry().translated(link->pos());
    // One pixel of play covers the rounding in QRect::center: a button 200 wide starting at 390
    // has its centre at 489, against 980 / 2 = 490.
    EXPECT_NEAR(button.center().x(), view().width() / 2, 1) << "centred";
    // Sampled close to the left edge at mid-height, to meet the button's face and not its centred
    // title.
    EXPECT_TRUE(test::pixelNear(image, button.left() + 6, button.center().y(),
                                PlatformColors::controlAccent().light))
        << "the prominent button's accent face";
    EXPECT_TRUE(
        test::pixelNear(image, 5, 5, test::appearancePalette(false).color(QPalette::Window)))
        << "the window background";
}

// A long cloud error keeps its ending: the helper is as high as its lines at the width it is
// placed at, not at the width of the whole column.
TEST_F(RootView, ALongStatusWrapsOverAllTheLinesItNeeds) {
    const QString message =
        QStringLiteral("Couldn’t pair: The cloud answered with HTTP 503 while the bridge asked "
                       "for a pairing code; the service may be down for maintenance, so try "
                       "again in a few minutes — the end.");
    // Guards the test itself: a shortened message might fit on fewer lines and prove nothing.
    ASSERT_GE(message.size(), 170);
    model().setStatusMessage(message);
    LinkToCloudView* link = view().linkScreen();
    ASSERT_NE(link, nullptr);
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        const QImage image = test::grabShown(view(), kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("link-screen-long-status-") + appearance.name);
        const WrappedTextLabel& helper = *link->helperLabel();
        EXPECT_EQ(helper.width(), LinkToCloudView::helperMaximumWidth);
        // Compared at the width the label really has. A height worked out for a wider column would
        // count fewer lines and cut off the end.
        EXPECT_EQ(helper.height(), helper.heightForWidth(helper.width()));
        const QFontMetrics metrics(helper.font());
        // The 10000 is only a height that no wrapped text will reach, so the rectangle grows with
        // the lines. With a line spacing of 16, a height of 48 gives 3 lines.
        const int lines =
            metrics.boundingRect(QRect(0, 0, helper.width(), 10000), Qt::TextWordWrap, message)
                .height() /
            metrics.lineSpacing();
        EXPECT_GE(lines, 3);
        EXPECT_GE(helper.height(), lines * metrics.lineSpacing());
        // Ink on the last line: its middle row holds text, not only background.
        const QPoint lastLine = helper.mapTo(
            &view(), QPoint(0, (lines - 1) * metrics.lineSpacing() + metrics.lineSpacing() / 2));
        // The background is read 10 pixels left of the label on the same row. With 3 lines of 16
        // pixels, that row lies 2 * 16 + 8 = 40 below the label's top.
        const QColor background = image.pixelColor(lastLine.x() - 10, lastLine.y());
        int inked = 0;
        for (int x = lastLine.x(); x < lastLine.x() + helper.width(); ++x) {
            // The wide tolerance of 40 counts only pixels clearly different from the background.
            if (!test::pixelNear(image, x, lastLine.y(), background, 40)) {
                ++inked;
            }
        }
        EXPECT_GT(inked, 10) << "the last line is drawn";
    }
}

TEST_F(RootView, TheButtonFollowsARealPairingAndTheHelperLeavesOutProgress) {
    view().show();
    harness_.runPending(); // the start-up: no token, so no auto-connect request
    // The pointer stays good for the whole test, as the status goes from disconnected to pairing
    // and back and never reaches connected.
    LinkToCloudView* link = view().linkScreen();
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link->linkButton(), Qt::LeftButton);
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::disconnected)
        << "the task starts later";
    // Runs the task queued by the click, which sends the first pairing request.
    harness_.runPending();

    ASSERT_EQ(model().connectionStatus(), ConnectionStatus::pairing);
    EXPECT_EQ(link->linkButton()->text(), "Waiting for approval…");
    EXPECT_FALSE(link->linkButton()->isEnabled());
    const std::optional<int> start =
        harness_.http().findPending("POST", "/api/bridge/pairing/start");
    // The index must be present before it is dereferenced in the answer below.
    ASSERT_TRUE(start);
    ASSERT_TRUE(harness_.http().answer(
        *start, 200,
        R"({"code":"ABCD","browser_url":"https://cloud.example/pair/ABCD","expires_at":"2099-01-01T00:00:00Z"})"));
    // Takes in the answer: the address is opened in the browser and the helper asks for approval.
    harness_.runPending();
    EXPECT_EQ(link->helperLabel()->text(), "Approve this bridge in your browser…");
    EXPECT_FALSE(link->helperLabel()->isHidden());
    EXPECT_EQ(harness_.urlOpener().opened, QList<QUrl>{QUrl("https://cloud.example/pair/ABCD")});
    shoot("link-screen-pairing");

    // A progress text that only says the link is connecting is left to the button.
    model().setStatusMessage(QStringLiteral("Connecting to the cloud…"));
    EXPECT_TRUE(link->helperLabel()->isHidden());

    const std::optional<int> poll =
        harness_.http().findPending("GET", "/api/bridge/pairing/status");
    ASSERT_TRUE(poll);
    // A pairing status of "unknown" ends the attempt, so the button must become usable again.
    ASSERT_TRUE(harness_.http().answer(*poll, 200, R"({"status":"unknown"})"));
    harness_.runPending();
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::disconnected);
    EXPECT_EQ(link->linkButton()->text(), "Link to Cloud");
    EXPECT_TRUE(link->linkButton()->isEnabled());
    EXPECT_FALSE(link->helperLabel()->isHidden()) << model().statusMessage().toStdString();
    // This is the harness's own settle, not the fixture's function of the same name, which only
    // handles deferred deletes.
    harness_.settle();
}

TEST_F(RootView, AStoredTokenShowsConnectingDisabledWhileTheBridgeReconnects) {
    // The token has to be stored before the view's start-up runs, since that is when auto-connect
    // looks for it.
    ASSERT_TRUE(harness_.link());
    view().show();
    harness_.runPending(); // the start-up, then auto-connect
    harness_.runPending();
    ASSERT_EQ(model().connectionStatus(), ConnectionStatus::reconnecting);
    LinkToCloudView* link = view().linkScreen();
    ASSERT_NE(link, nullptr) << "no offline workspace yet: the link screen stays";
    EXPECT_EQ(link->linkButton()->text(), "Connecting…");
    EXPECT_FALSE(link->linkButton()->isEnabled());
    shoot("link-screen-reconnecting");
    // The view goes before the sign-out, so what follows concerns the model alone.
    view_.reset();
    // Auto-connect retries for as long as a token is stored; signing out ends it.
    model().reauthenticate();
    harness_.settle();
}

TEST_F(RootView, TheBannerStandsOverBothMainViewsAndHandsOnItsExactAddress) {
    view().show();
    harness_.runPending();
    // The start-up asked for this, and its answer is what brings the banner.
    const std::optional<int> health = harness_.http().findPending("GET", "/api/health");
    ASSERT_TRUE(health);
    // The query with its question mark and ampersand would expose any step that re-encodes or
    // shortens the address.
    const QUrl download(QStringLiteral("https://downloads.example.com/vantrel?build=2&os=linux"));
    ASSERT_TRUE(harness_.http().answer(
        *health, 200,
        R"({"api_version":"v2","published_api_version":"v2","app_download_url":")" +
            download.toEncoded() + R"("})"));
    harness_.runPending();
    // Checks the model's copy first, so a later failure points to the banner and not to the
    // parsing.
    ASSERT_EQ(model().appUpdateDownloadURL(), download);

    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "router" : "link screen");
        // Switches the main view under a banner that stays: false keeps the link screen, true
        // brings the router.
        model().setHasOfflineWorkspace(linked);
        settle();
        AppUpdateBanner* banner = view().banner();
        ASSERT_NE(banner, nullptr);
        QWidget* main = linked ? static_cast<QWidget*>(view().router())
                               : static_cast<QWidget*>(view().linkScreen());
        ASSERT_NE(main, nullptr);
        // The picture itself is not used; grabbing lays the view out so that the positions below
        // are settled.
        test::grabShown(view(), kWindow, false);
        EXPECT_EQ(banner->geometry().top(), 0);
        // QRect::bottom is the last row inside the rectangle, hence the added 1: a banner 40 high
        // ends at row 39 and the main view starts at 40.
        EXPECT_EQ(banner->geometry().bottom() + 1, main->geometry().top()) << "right above";
        EXPECT_EQ(banner->messageLabel()->text(), "This Vantrel app is out of date.");
        EXPECT_EQ(banner->downloadButton()->text(), "Download newer version");
        shoot(linked ? "banner-router" : "banner-link-screen");

        const QImage image = test::grabShown(view(), kWindow, false);
        // The banner's yellow is translucent, so the expected colour is the yellow mixed over the
        // window background at the banner's opacity.
        const QColor yellow = test::over(
            test::opacity(PlatformColors::systemYellow().light, AppUpdateBanner::backgroundOpacity),
            test::appearancePalette(false).color(QPalette::Window));
        EXPECT_TRUE(test::pixelNear(image, 4, 4, yellow));
    }

    QTest::mouseClick(view().banner()->downloadButton(), Qt::LeftButton);
    // Compared with the very address the cloud sent, and as a list, so that one click must make
    // exactly one request.
    EXPECT_EQ(harness_.urlOpener().requested, QList<QUrl>{download});

    model().setAppUpdateDownloadURL(std::nullopt);
    settle();
    EXPECT_EQ(view().banner(), nullptr) << "gone with the address";
    view_.reset();
    harness_.settle();
}

TEST_F(RootView, StartsTheModelOnceAcrossHideAndShowAndNotAtAllWhenGoneFirst) {
    // Builds the view without showing it, which must not start anything.
    view();
    harness_.runPending();
    EXPECT_EQ(harness_.discovery().startCount, 0) << "nothing before the view is shown";
    view().show();
    EXPECT_EQ(harness_.discovery().startCount, 0) << "on a later turn";
    harness_.runPending();
    EXPECT_EQ(harness_.discovery().startCount, 1);
    // The health request and the discovery start both mark a start-up, so each is counted.
    EXPECT_EQ(harness_.http().requestCount("/api/health"), 1);
    // Later appearances must add to neither count.
    for (int i = 0; i < 3; ++i) {
        view().hide();
        view().show();
        harness_.runPending();
    }
    EXPECT_EQ(harness_.discovery().startCount, 1);
    EXPECT_EQ(harness_.http().requestCount("/api/health"), 1);
    view_.reset();
    harness_.settle();

    // A second harness is needed, as the first model has already been started.
    TestModelHarness other;
    auto gone = std::make_unique<ContentView>(other.model());
    gone->show();
    // Destroyed between show and the turn in which the start-up would run, so the queued work must
    // not act for a view that is gone.
    gone.reset();
    other.runPending();
    EXPECT_EQ(other.discovery().startCount, 0) << "the view left before its start-up ran";
}

TEST_F(RootView, AModelThatStartedBeforeTheWindowIsNotStartedAgainWhenItShows) {
    // The program lights from the cache before it builds the window.
    model().bootstrap();
    harness_.runPending();
    ASSERT_EQ(harness_.http().requestCount("/api/health"), 1);
    view().show();
    harness_.runPending();
    // The view counts the start-up as done although the model had been started elsewhere; the
    // unchanged counts below show that nothing was sent twice.
    EXPECT_TRUE(view().hasRunBootstrap());
    EXPECT_EQ(harness_.http().requestCount("/api/health"), 1) << "one start-up, not two";
    EXPECT_EQ(harness_.discovery().startCount, 1);
    view_.reset();
    harness_.settle();
}

} // namespace
} // namespace harlune
