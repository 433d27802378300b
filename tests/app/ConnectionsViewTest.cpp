// The Connections screen over the real model: three cards in a row at the window's narrowest,
// the cloud card's state table, the Art-Net card through its health states (the correction and
// firewall buttons, the counters and nodes as typed), the Enttec card off, on over a
// pseudo-terminal and after an open failure, and the settings saved once per change. Also the
// dashboard's connections tile. Set HARLUNE_UI_SHOTS to look at them in both appearances.

#include "app/ConnectionsView.h"
#include "ShellTestSupport.h"
#include "app/AdaptiveColumnsLayout.h"
#include "app/ArtNetConnectionPanel.h"
#include "app/CloudConnectionPanel.h"
#include "app/ConnectionStatusRow.h"
#include "app/ConnectionsTile.h"
#include "app/DiagnosticRow.h"
#include "app/EnttecConnectionPanel.h"
#include "app/ScreenHeader.h"
#include "support/PixelProbe.h"
#include "support/PseudoTerminal.h"
#include "ui/BackButton.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/ProminentButton.h"
#include "ui/SwitchButton.h"
#include "ui/TilePalette.h"
#include "ui/WrappedTextLabel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;

// The grid comes out 40 pixels narrower than the view, so this width leaves it 800, enough for
// three cards in a row but not for four.
const QSize kNarrowest(840, 560);
const QSize kWindow(980, 680);

ArtNetDiscoveryState discovered(std::vector<ArtNetNode> nodes) {
    ArtNetDiscoveryState state;
    state.nodes = std::move(nodes);
    return state;
}

// Fields not passed in keep their defaults. The outputs are the Art-Net universes the node puts
// out, which the health states compare with what is being sent.
ArtNetNode node(QString ip, QString shortName, std::vector<std::int64_t> outputs) {
    ArtNetNode n;
    n.ip = std::move(ip);
    n.shortName = std::move(shortName);
    n.outputUniverses = std::move(outputs);
    return n;
}

// Every label a panel shows, as typed, to compare with what a card should say.
QStringList textsOf(QWidget& panel) {
    QStringList texts;
    for (PlainTextLabel* label : panel.findChildren<PlainTextLabel*>()) {
        // Asks whether the label would show if the panel did, so the result is right even for a
        // panel that has not been shown. isVisible() would be false for all labels then.
        if (label->isVisibleTo(&panel)) {
            texts.append(label->text());
        }
    }
    for (WrappedTextLabel* label : panel.findChildren<WrappedTextLabel*>()) {
        if (label->isVisibleTo(&panel)) {
            texts.append(label->text());
        }
    }
    return texts;
}

// Keeps a fresh model for each test and leaves it to the test to build the card or view it needs.
// Those are locals of the test body, so they are gone before the harness and its model are.
class Connections : public ::testing::Test {
protected:
    void SetUp() override { test::registerBrandFontForShots(); }
    AppModel& model() { return harness_.model(); }
    // Takes the widget in both appearances, adding the appearance to the name. Grabbing also shows
    // the widget, and tests that ask isVisible() afterwards rely on that.
    void shoot(QWidget& widget, QSize size, const QString& name) {
        for (const test::Appearance& appearance : test::appearances) {
            test::keepShot(test::grabShown(widget, size, appearance.dark),
                           name + "-" + appearance.name);
        }
    }
    TestModelHarness harness_;
};

TEST_F(Connections, ThreeCardsInOneRowAtTheNarrowestWindow) {
    // A column needs 240 and a gap 14, so three take 3 · 240 + 2 · 14 = 748 and fit into 800,
    // while four take 960 + 42 = 1002 and do not. The checks that follow stand right on this
    // limit: 1002 gives four, 1001 three, and a width below one column still gives one.
    EXPECT_EQ(AdaptiveColumnsLayout::columnCount(800, 240, 14), 3);
    // The gaps come off first: 800 − 2 · 14 = 772, shared by three columns, is about 257.33 each.
    EXPECT_DOUBLE_EQ(AdaptiveColumnsLayout::columnWidth(800, 3, 14), 772.0 / 3);
    EXPECT_EQ(AdaptiveColumnsLayout::columnCount(1002, 240, 14), 4);
    EXPECT_EQ(AdaptiveColumnsLayout::columnCount(1001, 240, 14), 3);
    EXPECT_EQ(AdaptiveColumnsLayout::columnCount(100, 240, 14), 1);

    int backs = 0;
    ConnectionsView view(model(), [&backs] { ++backs; });
    shoot(view, kNarrowest, "connections-840");
    // Grabbing lays the view out at this size; the card positions read below depend on it, while
    // the picture itself is not examined.
    const QImage image = test::grabShown(view, kNarrowest, false);
    EXPECT_EQ(view.grid()->width(), 800);
    const QRect cloud = view.cloudPanel()->geometry();
    const QRect artNet = view.artNetPanel()->geometry();
    const QRect enttec = view.enttecPanel()->geometry();
    EXPECT_EQ(cloud.top(), artNet.top());
    EXPECT_EQ(artNet.top(), enttec.top());
    // Widgets sit on whole pixels and the computed width is 257.33, hence the tolerance of 1. The
    // distance from one card's left edge to the next is that width plus the gap of 14.
    EXPECT_NEAR(cloud.width(), 257, 1);
    EXPECT_NEAR(artNet.left() - cloud.left(), 257.33 + 14, 1);
    EXPECT_GE(cloud.height(), 310);
    EXPECT_EQ(cloud.height(), artNet.height()) << "one row, as high as its tallest card";
    EXPECT_EQ(view.cloudPanel()->statusLabel()->displayedText(), "Login needed")
        << "a status that fits is not cut";
    EXPECT_EQ(view.artNetPanel()->statusLabel()->displayedText(), "Disabled");
    EXPECT_EQ(view.header()->titleLabel()->text(), "Connections");
    EXPECT_EQ(view.scrollArea()->accessibleName(), "Connection configuration and diagnostics");
    QTest::mouseClick(view.header()->backButton(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(model().screen(), BridgeScreen::home()) << "the header changes nothing itself";
    (void)image;

    // Four columns from 1002: the cards fill the first three.
    view.resize(1042, 680);
    // The resize posts its layout work; without delivering it here the old three-column positions
    // would be read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view.grid()->width(), 1002);
    // Four columns share 1002 − 3 · 14 = 960, so each is 240 wide. The three cards keep that width
    // and do not stretch into the empty fourth column.
    EXPECT_NEAR(view.cloudPanel()->width(), (1002 - 42) / 4.0, 1);
}

TEST_F(Connections, CloudCardFollowsTheLinkState) {
    // A row gives the link status and whether a token is stored, then what the card should show.
    // Login and sign-out are not opposites: while pairing, and while reconnecting with a token,
    // neither is offered.
    struct Case {
        const char* name;
        ConnectionStatus status;
        bool linked; // a device token is stored
        const char* header;
        DynamicColor accent;
        bool login;
        bool signOut;
    };
    // The two reconnecting rows differ in the token alone. Without one, reconnecting cannot
    // succeed, so the card asks for a login; with one it reports the attempt and leaves the user
    // nothing to press.
    const Case cases[] = {
        {"disconnected", ConnectionStatus::disconnected, false, "Login needed",
         PlatformColors::systemOrange(), true, false},
        {"pairing", ConnectionStatus::pairing, false, "Pairing", PlatformColors::systemOrange(),
         false, false},
        {"connected", ConnectionStatus::connected, true, "Connected", PlatformColors::systemGreen(),
         false, true},
        {"reconnecting without a token", ConnectionStatus::reconnecting, false, "Login needed",
         PlatformColors::systemOrange(), true, false},
        {"reconnecting with a token", ConnectionStatus::reconnecting, true, "Reconnecting",
         PlatformColors::systemOrange(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A harness per row, so that the token stored for one row cannot make the next one look
        // linked.
        TestModelHarness harness;
        AppModel& model = harness.model();
        model.setServerURLString(QStringLiteral("http://127.0.0.1:4041"));
        if (c.linked) {
            ASSERT_TRUE(harness.link());
        }
        // The blanks and the line break around the text are there to be trimmed: the card should
        // show the message without them.
        model.setStatusMessage(QStringLiteral("  Paired — fetching show…\n"));
        // Written after linking, so the row's status stands whatever linking did to it.
        model.setConnectionStatus(c.status);
        CloudConnectionPanel panel(model);
        (void)test::grabShown(panel, QSize(300, 420), false);
        EXPECT_EQ(panel.status(), c.header);
        EXPECT_EQ(panel.accent(), c.accent);
        // isVisible() can be true only because the panel was shown by the grab above; on a panel
        // not yet shown it would fail for rows that expect a button.
        EXPECT_EQ(panel.loginButton()->isVisible(), c.login);
        EXPECT_EQ(panel.loginPrompt()->isVisible(), c.login);
        EXPECT_EQ(panel.signOutButton()->isVisible(), c.signOut);
        EXPECT_EQ(panel.signOutNote()->isVisible(), c.signOut);
        // The server was set with scheme and port; the row keeps just the host.
        EXPECT_EQ(panel.serverRow()->value(), "127.0.0.1");
        EXPECT_TRUE(panel.serverRow()->isMonospaced());
        EXPECT_EQ(panel.messageLine()->text(), "Paired — fetching show…");
        EXPECT_EQ(panel.accountRow()->value(), "—");
        EXPECT_EQ(panel.organizationRow()->value(), "—");
    }
    EXPECT_EQ(CloudConnectionPanel::loginButtonTitle(ConnectionStatus::pairing),
              "Waiting for approval…");
    // Blanks alone give no message at all instead of an empty one, which is how the card knows to
    // leave the line out.
    EXPECT_EQ(CloudConnectionPanel::cloudHelperMessage(" \n\t "), std::nullopt);
}

TEST_F(Connections, CloudCardSessionRowsAndSignOut) {
    ASSERT_TRUE(harness_.link());
    model().setConnectionStatus(ConnectionStatus::connected);
    BridgeSessionInfo session;
    // Only the organization is filled in, and with characters that would turn into bold text if
    // they were read as markup. The account name stays unset, so its row has to show the dash.
    session.orgName = QStringLiteral("Stage & <b>Crew</b>");
    model().setSessionInfo(session);
    model().setStatusMessage(QStringLiteral(" \n "));
    CloudConnectionPanel panel(model());
    shoot(panel, QSize(300, 440), "cloud-connected");
    EXPECT_EQ(panel.accountRow()->value(), "—");
    EXPECT_EQ(panel.organizationRow()->value(), "Stage & <b>Crew</b>") << "as typed";
    // Looks at the text as the view understood it. Had the tags been interpreted, the plain text
    // would read "Stage & Crew" with the tags gone.
    EXPECT_EQ(panel.organizationRow()->valueView()->toPlainText(), "Stage & <b>Crew</b>");
    EXPECT_FALSE(panel.messageLine()->isVisible()) << "a message of blanks shows no line";

    QTest::mouseClick(panel.signOutButton(), Qt::LeftButton);
    // Checked right after the click, with no pending work run in between: the card must not show
    // the account as connected while the rest of signing out is still going on.
    EXPECT_EQ(model().connectionStatus(), ConnectionStatus::disconnected);
    EXPECT_EQ(model().sessionInfo(), std::nullopt);
    EXPECT_FALSE(panel.signOutButton()->isVisible());
    EXPECT_TRUE(panel.loginButton()->isVisible());
    EXPECT_EQ(panel.status(), "Login needed");
    // Settled while the panel and the model still exist, so that work left over from signing out
    // cannot outlive them.
    harness_.settle();
}

// Drives one card through a sequence of states without rebuilding it, so each step also checks
// that what the previous state showed has been taken back, such as a button or an accent.
TEST_F(Connections, ArtNetCardThroughItsHealthStates) {
    ArtNetConnectionPanel panel(model());
    panel.resize(300, 700);

    // Off: muted, the host field disabled, no buttons, the rows still there.
    EXPECT_EQ(panel.status(), "Disabled");
    EXPECT_EQ(panel.accent(), TilePalette::inkMuted());
    EXPECT_FALSE(panel.hostField()->isEnabled());
    EXPECT_FALSE(panel.fixButton()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.settingsButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.protocolRow()->value(), "ArtDmx · UDP 6454");
    EXPECT_EQ(panel.mappedRow()->value(), "1");
    // The summary stays in place with zero counts, so the row looks the same before the first
    // packet as after it.
    EXPECT_EQ(panel.transportRow()->value(), "idle · 0/s · 0 sent");
    EXPECT_EQ(panel.nodesRow()->value(), "None — no node answered ArtPoll");
    EXPECT_FALSE(panel.lastCorrectionRow()->isVisibleTo(&panel));
    shoot(panel, QSize(300, 700), "artnet-disabled");

    // The output on; the host silent while one node answers elsewhere: red, and the fix.
    QTest::mouseClick(panel.enableSwitch(), Qt::LeftButton);
    ASSERT_TRUE(model().artnetEnabled());
    EXPECT_TRUE(panel.hostField()->isEnabled());
    const ArtNetNode stage = node("10.0.0.20", "Stage L", {0, 1});
    // Health and node list are separate values in the model: the first drives the headline, the
    // accent and the offered fix, the second fills the node row. Both are set so that the card
    // tells one story.
    model().setArtnetHealth({ArtNetHealth::HostSilent{"127.0.0.1", {stage}}});
    model().setArtnetDiscoveryState(discovered({stage}));
    EXPECT_EQ(panel.accent(), PlatformColors::systemRed());
    EXPECT_EQ(panel.status(), "127.0.0.1 not responding");
    ASSERT_TRUE(panel.fixButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.fixButton()->text(), "Point Art-Net output at 10.0.0.20");
    EXPECT_EQ(panel.nodesRow()->value(), "Stage L · 10.0.0.20 · outputs 0, 1");
    EXPECT_TRUE(panel.nodesRow()->isMonospaced());
    shoot(panel, QSize(300, 760), "artnet-host-silent");
    QTest::mouseClick(panel.fixButton(), Qt::LeftButton);
    // One click has to arrive in several places: the model's host, the text in the field and the
    // record of the last correction, whose row shows up only now that there is one.
    EXPECT_EQ(model().artnetHost(), "10.0.0.20");
    EXPECT_EQ(panel.hostField()->text(), "10.0.0.20");
    EXPECT_EQ(model().artnetLastAutoFix(), "Point Art-Net output at 10.0.0.20");
    EXPECT_TRUE(panel.lastCorrectionRow()->isVisibleTo(&panel));
    EXPECT_EQ(panel.lastCorrectionRow()->value(), "Point Art-Net output at 10.0.0.20");

    // Discovery blocked: orange, the firewall text, and the help button.
    model().setArtnetHealth({ArtNetHealth::DiscoveryBlocked{}});
    EXPECT_EQ(panel.accent(), PlatformColors::systemOrange());
    EXPECT_EQ(panel.explanation()->text(),
              "Allow incoming UDP port 6454 in this computer’s firewall so node replies can be "
              "read.");
    ASSERT_TRUE(panel.settingsButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.settingsButton()->text(), "Open Local Network settings");
    EXPECT_FALSE(panel.fixButton()->isVisibleTo(&panel));
    shoot(panel, QSize(300, 760), "artnet-blocked");
    QTest::mouseClick(panel.settingsButton(), Qt::LeftButton);
    // The opener only records the request, so no browser starts. The check stops at the scheme,
    // leaving the exact help page open.
    ASSERT_EQ(harness_.urlOpener().requested.size(), 1);
    EXPECT_EQ(harness_.urlOpener().requested.front().scheme(), "https");

    // Streaming: green; a universe mismatch offers the remap.
    model().setArtnetHealth({ArtNetHealth::Streaming{stage, {0}}});
    EXPECT_EQ(panel.accent(), PlatformColors::systemGreen());
    EXPECT_FALSE(panel.settingsButton()->isVisibleTo(&panel));
    shoot(panel, QSize(300, 760), "artnet-streaming");
    // The output sends universe 0 while the node puts out 3 and 4. The offered correction takes
    // the first of the node's universes, hence "Send Art-Net 3".
    model().setArtnetHealth({ArtNetHealth::UniverseMismatch{node("10.0.0.20", "", {3, 4}), {0}}});
    EXPECT_EQ(panel.fixButton()->text(), "Send Art-Net 3");
    EXPECT_EQ(panel.accent(), PlatformColors::systemRed());
}

// While Art-Net output is off the host field is greyed, face and text, in both appearances; once
// the output is on it is the white editable field with primary text again.
TEST_F(Connections, TheHostFieldLooksDisabledWhileArtNetIsOff) {
    ArtNetConnectionPanel panel(model());
    model().setArtnetHost(QStringLiteral("127.0.0.1"));
    const QSize size(300, 700);
    // The colour of the field's face, right of its text, and the strongest ink of its text,
    // each with the card's colour just left of the field.
    struct Look {
        QPoint facePoint;
        QColor face, ink, card;
    };
    const auto look = [&](const QImage& image) {
        const QLineEdit& field = *panel.hostField();
        // The field may sit inside other widgets of the card, so its position is translated to the
        // panel, whose picture is being read.
        const QRect rect(field.mapTo(&panel, QPoint(0, 0)), field.size());
        Look seen;
        // Near the right end, which is clear of the text as long as the host is short; the address
        // set above is.
        seen.facePoint = QPoint(rect.right() - 8, rect.center().y());
        seen.face = image.pixelColor(seen.facePoint);
        seen.card = image.pixelColor(rect.left() - 4, rect.center().y());
        // Starts below any possible contrast, so the first pixel is taken even if it equals the
        // face and the ink is set in any case.
        int strongest = -1;
        // Leaves out the field's border and stays in its first 70 pixels, where the text begins.
        // Letters are smoothed at their edges, so the pixel that differs most from the face comes
        // closest to the real text colour.
        for (int y = rect.top() + 3; y < rect.bottom() - 2; ++y) {
            for (int x = rect.left() + 3; x < rect.left() + 70; ++x) {
                const QColor c = image.pixelColor(x, y);
                const int contrast = std::abs(c.lightness() - seen.face.lightness());
                if (contrast > strongest) {
                    strongest = contrast;
                    seen.ink = c;
                }
            }
        }
        return seen;
    };
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        const bool dark = appearance.dark;
        // The previous pass ends with the output on, so it is switched off again before the greyed
        // look is measured.
        model().setArtnetEnabled(false);
        ASSERT_FALSE(panel.hostField()->isEnabled());
        const QImage off = test::grabShown(panel, size, dark);
        test::keepShot(off, QStringLiteral("artnet-host-off-") + appearance.name);
        const Look disabled = look(off);
        // The palette colour may let the card shine through, so the expected colour is computed
        // over the card colour taken from the same picture. The text colour below is laid over
        // that result in turn.
        const QColor disabledFace =
            test::over(ArtNetConnectionPanel::disabledHostFace().resolve(dark), disabled.card);
        EXPECT_TRUE(
            test::pixelNear(off, disabled.facePoint.x(), disabled.facePoint.y(), disabledFace))
            << "the greyed face";
        const QColor disabledInk =
            test::over(ArtNetConnectionPanel::disabledHostText().resolve(dark), disabledFace);
        // Compares lightness with some room, since thin smoothed strokes may not reach the full
        // text colour at any pixel.
        EXPECT_NEAR(disabled.ink.lightness(), disabledInk.lightness(), 12) << "greyed text";

        model().setArtnetEnabled(true);
        ASSERT_TRUE(panel.hostField()->isEnabled());
        const QImage on = test::grabShown(panel, size, dark);
        const Look enabled = look(on);
        const QColor enabledFace =
            test::over(PlatformColors::control().resolve(dark), enabled.card);
        EXPECT_TRUE(test::pixelNear(on, enabled.facePoint.x(), enabled.facePoint.y(), enabledFace))
            << "the editable face";
        // Both faces could match their own expected colour and still look alike; this demands a
        // visible difference between them.
        EXPECT_GT(std::abs(enabled.face.lightness() - disabled.face.lightness()), 8)
            << "the two faces tell apart";
        const QColor enabledInk = test::over(PlatformColors::label().resolve(dark), enabledFace);
        EXPECT_NEAR(enabled.ink.lightness(), enabledInk.lightness(), 12) << "primary text";
    }
}

TEST_F(Connections, ArtNetRowsCountAndList) {
    using R = UniverseRoute;
    EXPECT_EQ(ArtNetConnectionPanel::mappedUniverseCount({}), 0);
    // Counts routes and not different targets: two universes go to the same Art-Net universe 0 and
    // count as two, while the one sent to Enttec does not count.
    EXPECT_EQ(ArtNetConnectionPanel::mappedUniverseCount(
                  {{1, R::ArtNet{0}}, {2, R::ArtNet{0}}, {3, R::Enttec{}}}),
              2);
    UDPTransportStatus status;
    status.stateDescription = QStringLiteral("ready");
    status.packetsSent = 880;
    // Failures are still zero here and are left out of the summary altogether. Once there are
    // three, they come in before the reconnects.
    status.recoveries = 2;
    EXPECT_EQ(ArtNetConnectionPanel::transportSummary(status, 44),
              "ready · 44/s · 880 sent · 2 reconnects");
    status.sendFailures = 3;
    EXPECT_EQ(ArtNetConnectionPanel::transportSummary(status, 44),
              "ready · 44/s · 880 sent · 3 failed · 2 reconnects");
    EXPECT_EQ(ArtNetConnectionPanel::discoveredNodes(
                  {node("10.0.0.2", "", {}), node("10.0.0.3", "B", {1, 2})}),
              "10.0.0.2 · 10.0.0.2 · outputs \nB · 10.0.0.3 · outputs 1, 2");
}

TEST_F(Connections, NodeNamesWithMarkupShowAsTyped) {
    // A node's short name comes from any host on the network.
    const QString name = QStringLiteral("<b>Rig</b> & <i>co</i>");
    const ArtNetNode rogue = node("10.0.0.9", name, {0});
    model().setArtnetEnabled(true);
    model().setArtnetDiscoveryState(discovered({rogue}));
    // Puts the name on both ways into the card: the health state carries it to the headline and
    // the explanation, the discovery state to the node list.
    model().setArtnetHealth({ArtNetHealth::Streaming{rogue, {0}}});
    ConnectionsView view(model(), [] {});
    shoot(view, kWindow, "connections-markup-node");
    ArtNetConnectionPanel& panel = *view.artNetPanel();
    EXPECT_EQ(panel.nodesRow()->valueView()->toPlainText(), name + " · 10.0.0.9 · outputs 0");
    EXPECT_TRUE(panel.status().startsWith(name)) << panel.status().toStdString();
    EXPECT_TRUE(panel.explanation()->text().startsWith(name));
    // Nothing was read as markup: no rich text in the node list, and the headline label paints
    // its text as given.
    EXPECT_FALSE(panel.nodesRow()->valueView()->document()->toHtml().contains("<b>Rig"));
    EXPECT_TRUE(textsOf(panel).contains(panel.status()));
}

TEST_F(Connections, ArtNetSettingsSaveOncePerChange) {
    ArtNetConnectionPanel panel(model());
    panel.show();
    // A save is counted by the target it hands to discovery, so the count rises even when the
    // target itself is the same as before.
    const auto saves = [this] { return harness_.discovery().unicastTargets.size(); };
    // Taken after the panel is built, so that targets set while starting up do not enter the
    // count.
    const std::size_t before = saves();
    QTest::mouseClick(panel.enableSwitch(), Qt::LeftButton);
    EXPECT_EQ(saves(), before + 1);
    // Selecting first makes the first typed character replace the old host. The four characters of
    // "10.1" are four saves, which with the switch before them gives the 5 expected below.
    panel.hostField()->selectAll();
    QTest::keyClicks(panel.hostField(), "10.1");
    EXPECT_EQ(model().artnetHost(), "10.1");
    EXPECT_EQ(saves(), before + 5) << "each typed character is saved";
    EXPECT_EQ(harness_.discovery().unicastTargets.back(), "10.1");
    // The correction setting goes through the same saving as the host, so it adds one even though
    // the target stays "10.1".
    QTest::mouseClick(panel.autoFixBox(), Qt::LeftButton);
    EXPECT_FALSE(model().artnetAutoFix());
    EXPECT_EQ(saves(), before + 6);
    model().setArtnetAutoFix(false);
    EXPECT_EQ(saves(), before + 6) << "an equal value is no change";
    QTest::mouseClick(panel.enableSwitch(), Qt::LeftButton);
    // Switching the output off must also withdraw the target, so that discovery stops addressing
    // the host; an empty optional says so.
    EXPECT_EQ(harness_.discovery().unicastTargets.back(), std::nullopt);
    panel.hostField()->clear();
    // An emptied field shows the default address as a hint and not as text.
    EXPECT_EQ(panel.hostField()->placeholderText(), "127.0.0.1");
}

TEST_F(Connections, EnttecCardOffOnAndAfterAnOpenFailure) {
    test::PseudoTerminal line;
    ASSERT_TRUE(line.isOpen()) << line.error();
    TestModelHarness::Options options;
    // The terminal's device path is the one port this harness knows, so the card goes through real
    // opening and writing. The fixture's own harness is not used in this test.
    options.serialPorts = QStringList{line.slavePath()};
    TestModelHarness harness(options);
    AppModel& model = harness.model();
    EnttecConnectionPanel panel(model);
    panel.resize(300, 420);

    // On, nothing opened yet: searching, the pseudo-terminal listed as the one candidate.
    EXPECT_EQ(panel.status(), "Searching");
    EXPECT_EQ(panel.accent(), PlatformColors::systemOrange());
    EXPECT_EQ(panel.portRow()->value(), "—");
    EXPECT_EQ(panel.detectionRow()->value(), "Automatic");
    EXPECT_EQ(panel.candidatesRow()->value(), line.slavePath());
    EXPECT_FALSE(panel.outputRow()->isVisibleTo(&panel));
    EXPECT_EQ(panel.footnote()->text(), "Scans FTDI serial devices and sends Enttec USB DMX Pro "
                                        "Widget API frames when a mapped universe is active.");

    // A frame for universe 1 (routed to Enttec) opens the port.
    model.outputMergedDmx({{1, std::vector<std::uint8_t>(512, 7)}});
    // The card catches up through queued events, so they are handled before its rows are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.status(), "Connected");
    EXPECT_EQ(panel.accent(), PlatformColors::systemGreen());
    EXPECT_EQ(panel.portRow()->value(), line.slavePath());
    EXPECT_TRUE(panel.portRow()->isMonospaced());
    EXPECT_FALSE(line.read(518).empty()) << "the frame reached the line";
    shoot(panel, QSize(300, 420), "enttec-connected");

    // Off: saved, the port closed at once, one row instead of three.
    QTest::mouseClick(panel.enableSwitch(), Qt::LeftButton);
    // Three effects of one click, checked without handling further events: the model's setting,
    // the port being closed and the value kept for the next start.
    EXPECT_FALSE(model.enttecEnabled());
    EXPECT_FALSE(model.dmxOutput().enttecPortIsOpen());
    EXPECT_EQ(harness.cache().loadEnttecEnabled(), false);
    EXPECT_EQ(panel.status(), "Disabled");
    EXPECT_EQ(panel.accent(), TilePalette::inkMuted());
    EXPECT_TRUE(panel.outputRow()->isVisibleTo(&panel));
    EXPECT_EQ(panel.outputRow()->value(), "Not transmitting");
    EXPECT_FALSE(panel.candidatesRow()->isVisibleTo(&panel));
    EXPECT_EQ(panel.footnote()->text(), "Enttec device scanning and serial output are disabled.");
    shoot(panel, QSize(300, 420), "enttec-off");
}

TEST_F(Connections, EnttecOpenFailureSaysWhatToDo) {
    harness_.serialCandidates() = {QStringLiteral("/dev/serial/by-id/usb-ENTTEC_DMX_USB_PRO")};
    // The port is listed as a candidate but refuses to open. This is what separates a failure from
    // a missing device, which would only leave the candidate list empty.
    harness_.serial().unopenable.insert(harness_.serialCandidates().front());
    EnttecConnectionPanel panel(model());
    // The failure comes from sending: until a mapped frame goes out, nothing tries to open the
    // port and the card has no failure to show.
    model().outputMergedDmx({{1, std::vector<std::uint8_t>(512, 0)}});
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.status(), "Searching");
    ASSERT_TRUE(panel.failureLine()->isVisibleTo(&panel));
    EXPECT_EQ(panel.failureLine()->text(),
              "Failed to open serial port at /dev/serial/by-id/usb-ENTTEC_DMX_USB_PRO. Check that "
              "no other program is using the interface, or unplug it and plug it in again.");
    shoot(panel, QSize(300, 460), "enttec-open-failure");
    // The same kind of error with the permission flag set gives different advice, because
    // replugging the device would not help there. The text is built from its arguments alone, so
    // no such device is needed.
    EXPECT_EQ(EnttecConnectionPanel::openFailureText(
                  SerialPortError::openFailed(QStringLiteral("/dev/ttyUSB0")), true),
              "Failed to open serial port at /dev/ttyUSB0: this user may not use serial ports. "
              "Add it to the “dialout” group (sudo usermod -aG dialout $USER), then log out and "
              "back in.");
    EXPECT_FALSE(EnttecConnectionPanel::isPermissionDenied(QStringLiteral("/nonexistent/tty")))
        << "a missing device is no permission problem";
    EXPECT_EQ(EnttecConnectionPanel::candidatesText({}), "No compatible serial ports found");
    EXPECT_EQ(EnttecConnectionPanel::candidatesText({"/dev/a", "/dev/b"}), "/dev/a\n/dev/b");
}

TEST_F(Connections, EnttecCandidatesAreListedAtMostOnceASecond) {
    harness_.serialCandidates() = {QStringLiteral("/dev/ttyUSB0")};
    EnttecConnectionPanel panel(model());
    // Building the panel makes the first listing, and the second of waiting counts from there.
    EXPECT_EQ(panel.candidateScans(), 1);
    // Added after that listing, so its appearance in the row shows exactly when a new one was
    // made.
    harness_.serialCandidates().append(QStringLiteral("/dev/ttyUSB1"));
    // Thirty steps of 1/60 s make half a second. Each sets new values so that none of the frames
    // can be passed over as unchanged.
    for (int tick = 0; tick < 30; ++tick) {
        model().setDmxPreview({{1, std::vector<std::uint8_t>(512, std::uint8_t(tick))}});
        harness_.advance(1.0 / 60);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(panel.candidateScans(), 1) << "half a second of frames: no new listing";
    EXPECT_EQ(panel.candidatesRow()->value(), "/dev/ttyUSB0");
    // Brings the time to 1.1 s without another frame. The listing must come by itself then; if it
    // waited for the next frame, a new device would stay hidden while nothing is being sent.
    harness_.advance(0.6);
    EXPECT_EQ(panel.candidateScans(), 2) << "the due listing follows when the second is over";
    EXPECT_EQ(panel.candidatesRow()->value(), "/dev/ttyUSB0\n/dev/ttyUSB1");
}

// Frames go out sixty times a second; the card is brought up to date only when one of them
// opens or drops the port, not for every frame that leaves it as it was.
TEST_F(Connections, EnttecCardFollowsThePortNotEveryFrame) {
    test::PseudoTerminal line;
    ASSERT_TRUE(line.isOpen()) << line.error();
    TestModelHarness::Options options;
    options.serialPorts = QStringList{line.slavePath()};
    TestModelHarness harness(options);
    AppModel& model = harness.model();
    EnttecConnectionPanel panel(model);
    // Refreshes made while the panel is set up are taken as the starting point, so the test does
    // not depend on how many there are.
    const int before = panel.refreshes();
    for (int frame = 0; frame < 30; ++frame) {
        // Universe 2 has no route to the port in this setup, and the values change with each
        // frame: the card is told of activity thirty times while the port's state stays the same.
        model.setDmxPreview({{2, std::vector<std::uint8_t>(512, std::uint8_t(frame))}});
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(panel.refreshes(), before) << "frames that left the port closed";
    EXPECT_EQ(panel.status(), "Searching");

    // A frame for universe 1 (routed to Enttec) opens the port: the card follows.
    model.outputMergedDmx({{1, std::vector<std::uint8_t>(512, 7)}});
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.status(), "Connected");
    EXPECT_EQ(panel.portRow()->value(), line.slavePath());
    // Read only after the port has opened, so the refresh that opening rightly causes is not
    // counted against the frames that follow.
    const int opened = panel.refreshes();
    for (int frame = 0; frame < 30; ++frame) {
        // Read as it goes, so the line never fills and the port stays open.
        (void)line.read(518);
        model.outputMergedDmx({{1, std::vector<std::uint8_t>(512, std::uint8_t(frame))}});
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(panel.refreshes(), opened) << "frames through the open port";
    EXPECT_EQ(panel.status(), "Connected");
}

TEST_F(Connections, TileSummaryAndLines) {
    // The tile works from plain values and needs no model, so states can be combined freely, here
    // a login that is needed but cannot be started.
    ConnectionsTile::Values values{
        .cloudStatus = "Disconnected",
        .cloudAccent = TilePalette::inkMuted(),
        .artNetStatus = "Disabled",
        .artNetAccent = TilePalette::inkMuted(),
        .showsEnttec = false,
        .enttecStatus = "Searching",
        .enttecAccent = PlatformColors::systemOrange(),
        .needsLogin = true,
        .loginDisabled = true,
    };
    int logins = 0, opens = 0;
    ConnectionsTile tile(
        values, [&logins] { ++logins; }, [&opens] { ++opens; });
    (void)test::grabShown(tile, QSize(300, 156), false);
    // The spoken name is put together from what is shown: the Enttec part is left out while its
    // row is hidden, and the login sentence stands only while a login is needed.
    EXPECT_EQ(tile.accessibleName(),
              "Connections. Cloud Disconnected. Art-Net Disabled. Log in to sync with cloud.");
    EXPECT_FALSE(tile.enttecRow()->isVisible());
    EXPECT_TRUE(tile.loginButton()->isVisible());
    EXPECT_FALSE(tile.loginButton()->isEnabled());
    QTest::mouseClick(tile.loginButton(), Qt::LeftButton);
    EXPECT_EQ(logins, 0) << "a disabled button does not react";
    // Checked again after the rows have changed: the Enttec row comes in as the login button goes,
    // and the height has to stay 156.
    EXPECT_EQ(tile.height(), 156);
    EXPECT_EQ(tile.header()->y(), 16);
    // The gap between the header's text and its chevron belongs to the header.
    QTest::mouseClick(tile.header(), Qt::LeftButton, {}, QPoint(tile.header()->width() / 2, 5));
    EXPECT_EQ(opens, 1);

    values.cloudStatus = "Connected";
    values.cloudAccent = PlatformColors::systemGreen();
    values.showsEnttec = true;
    values.needsLogin = false;
    values.artNetStatus = "Stage L · a very long headline that cannot fit on one tile line at all";
    // The same tile takes the new values, so this also checks that rows and button are switched
    // over and not just set up correctly at the start.
    tile.setValues(values);
    EXPECT_EQ(tile.accessibleName(),
              "Connections. Cloud Connected. Art-Net Stage L · a very long headline that cannot "
              "fit on one tile line at all. Enttec Searching.");
    EXPECT_TRUE(tile.enttecRow()->isVisible());
    EXPECT_FALSE(tile.loginButton()->isVisible());
    EXPECT_EQ(tile.height(), 156);
    // Asks the row for its layout at its current size, which gives the text as it would be drawn.
    // The accessible name above keeps the full headline, so shortening affects the eye only.
    const ConnectionStatusRow::Layout row =
        tile.artNetRow()->layoutFor(QSizeF(tile.artNetRow()->size()));
    // 0x2026 is the single ellipsis character. The start of the headline has to survive beside it,
    // as it names the node.
    EXPECT_TRUE(row.shownStatus.contains(QChar(0x2026))) << "shortened in the middle";
    EXPECT_TRUE(row.shownStatus.startsWith("Stage"));
    for (const test::Appearance& appearance : test::appearances) {
        const QImage image = test::grabShown(tile, QSize(300, 156), appearance.dark);
        test::keepShot(image, QStringLiteral("connections-tile-") + appearance.name);
    }
}

} // namespace
} // namespace harlune
