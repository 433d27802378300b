// The manual desk over the real model: the status line and picker rows, the faders' mapping
// from the pointer to a level, every edit reaching the output at once and the next tick, and
// model changes moving the controls without writing back. Set HARLUNE_UI_SHOTS to look at it.

#include "ui/LightingDeskView.h"
#include "model/AppModel.h"
#include "support/BrandFontForTests.h"
#include "support/PixelProbe.h"
#include "support/TestModelHarness.h"
#include "ui/BackButton.h"
#include "ui/ChannelFader.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/SwitchButton.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;
using Bytes = std::vector<std::uint8_t>;

// The size used for the desk in these tests; the width test also lays the desk out at a smaller
// and at a wider size.
const QSize kWindow(980, 680);

// `buttons` is the state after the event: still held for a press or a drag, which is the default,
// and NoButton for a release. sendEvent returns after the widget has handled the event, so callers
// can check the result on the next line.
void mouse(QWidget& widget, QEvent::Type type, QPointF local,
           Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent event(type, local, widget.mapToGlobal(local), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The fader's track, in the fader's own coordinates.
QRectF trackOf(const ChannelFader& fader) {
    // The track follows from the fader's current size, so this is meaningful only once the desk
    // has been laid out, as makeDesk does.
    return ChannelFader::layoutFor(QSizeF(fader.size()), fader.level()).track;
}

// A press at `share` of the track's height from its top (0 top, 1 bottom), then a release.
void pressAt(ChannelFader& fader, double share) {
    // The share runs down from the top while levels run up from the bottom, so a press at 0.75
    // sets the level 0.25.
    const QRectF track = trackOf(fader);
    const QPointF point(track.center().x(), track.top() + share * track.height());
    mouse(fader, QEvent::MouseButtonPress, point);
    mouse(fader, QEvent::MouseButtonRelease, point, Qt::NoButton);
}

// The texts keep two cases apart: "unmapped" is a listed route that has no destination, and
// "unknown" is a universe that is not in the list. The status line adds the hint about Live only
// while the desk is idle.
TEST(LightingDeskTexts, StatusLineAndPickerRowsNameTheDestination) {
    const std::vector<UniverseRoute> routes = AppModel::defaultRoutes();
    struct Case {
        const char* name;
        bool live;
        std::int64_t universe;
        std::vector<UniverseRoute> routes;
        const char* line;
    };
    const Case cases[] = {
        {"the initial desk", false, 1, routes,
         "Idle · virtual universe 1 → Enttec (enable Live to take over)"},
        {"live on Art-Net", true, 2, routes, "Live · virtual universe 2 → Art-Net 0"},
        {"an unmapped universe", true, 3, routes,
         "Live · virtual universe 3 → unmapped (no output)"},
        {"no route for the universe", false, 9, routes,
         "Idle · virtual universe 9 → unknown (enable Live to take over)"},
        {"no routes at all", true, 1, {}, "Live · virtual universe 1 → unknown"},
        {"the first of two routes of one universe",
         true,
         5,
         {{5, UniverseRoute::ArtNet{7}}, {5, UniverseRoute::Enttec{}}},
         "Live · virtual universe 5 → Art-Net 7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightingDeskView::statusLine(c.live, c.universe, c.routes),
                  QString::fromUtf8(c.line))
            << c.name;
    }

    // The picker's row writes "Unmapped" with a capital and without the "(no output)" that the
    // status line adds.
    QStringList rows;
    for (const UniverseRoute& route : routes) {
        rows.append(LightingDeskView::universeLabel(route));
    }
    EXPECT_EQ(rows, (QStringList{"Universe 1 → Enttec", "Universe 2 → Art-Net 0",
                                 "Universe 3 → Unmapped", "Universe 4 → Unmapped"}));
}

TEST(ChannelFaderMapping, PercentAndPointerLevels) {
    struct PercentCase {
        double level;
        int percent;
    };
    // Halves round up: 0.125 is 12.5 percent and shows 13, 0.005 is 0.5 and shows 1, while 0.004
    // is 0.4 and shows 0.
    for (const PercentCase c :
         {PercentCase{0.125, 13}, {1.0, 100}, {0.5, 50}, {0.004, 0}, {0.005, 1}, {0.0, 0}}) {
        EXPECT_EQ(ChannelFader::percent(c.level), c.percent) << c.level;
    }

    struct LevelCase {
        const char* name;
        double y;
        double height;
        double level;
    };
    // The levels follow 1 − y / max(height, 1), held between 0 and 1. At y 50 of 200 that is 0.75,
    // and at y −40 it is 1.2, cut to 1. With height 0.2 the divisor is 1, so y 0.25 gives 0.75. A
    // position that is not a number must end at 0 and not reach the output as a level.
    const LevelCase cases[] = {
        {"top edge", 0, 200, 1.0},
        {"bottom edge", 200, 200, 0.0},
        {"a quarter down", 50, 200, 0.75},
        {"above the track", -40, 200, 1.0},
        {"below the track", 260, 200, 0.0},
        {"a track below 1 point counts as 1", 0.25, 0.2, 0.75},
        {"no height at all", 0, 0, 1.0},
        {"a position that is not a number", std::nan(""), 200, 0.0},
    };
    for (const LevelCase& c : cases) {
        EXPECT_DOUBLE_EQ(ChannelFader::levelAt(c.y, c.height), c.level) << c.name;
    }

    // The knob travels max(H − 16, 1) points, its centre from 8 below the top.
    const auto knob = [](double height, double level) {
        return ChannelFader::layoutFor(QSizeF(30, height + 14 + 16 + 16), level).knob;
    };
    // For a height of 200 the centre goes from 30 at full to 214 at zero, a travel of 184. Height
    // 17 leaves a travel of exactly 1, and height 10 would give −6 and is raised to 1.
    EXPECT_DOUBLE_EQ(knob(200, 1.0).center().y(), 14 + 8 + 8);
    EXPECT_DOUBLE_EQ(knob(200, 0.0).center().y(), 14 + 8 + 200 - 8);
    EXPECT_DOUBLE_EQ(knob(17, 0.0).center().y() - knob(17, 1.0).center().y(), 1.0);
    EXPECT_DOUBLE_EQ(knob(10, 0.0).center().y() - knob(10, 1.0).center().y(), 1.0);
}

// The fixture runs the desk against a fake UDP sender, so a test can read the bytes that would
// leave for Art-Net after an edit. Both universes are routed there, which is why one merge adds
// two datagrams to sent().
class LightingDeskTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine().realized = true;
        // The two universes are filled with different values, 7 and 9, so a buffer that reaches
        // the wrong destination is noticed.
        engine().stepResult = UniverseBuffers{{1, Bytes(512, 7)}, {2, Bytes(512, 9)}};
        model().setArtnetEnabled(true);
        model().setArtnetHost(QStringLiteral("10.0.0.5"));
        // Virtual universe 1 goes to Art-Net 0 and 2 to Art-Net 1. latestFor takes the Art-Net
        // number, not the virtual one.
        model().setRoutes({{1, UniverseRoute::ArtNet{0}}, {2, UniverseRoute::ArtNet{1}}});
        // One engine frame, so every edit has buffers of both universes to merge into.
        model().tick();
    }

    AppModel& model() { return harness_.model(); }
    test::ScriptedEngineHost& engine() { return harness_.engine(); }
    const std::vector<test::FakeUDPSending::Datagram>& sent() { return harness_.udp().sent; }
    // The newest datagram sent to Art-Net universe `universe`.
    Bytes latestFor(std::uint8_t universe) {
        // The search runs backwards to find the newest match. In an Art-Net DMX packet byte 14 is
        // the low byte of the universe and the channel data begins at byte 18.
        for (auto it = sent().rbegin(); it != sent().rend(); ++it) {
            if (it->packet[14] == universe) {
                return Bytes(it->packet.begin() + 18, it->packet.end());
            }
        }
        // The failure is recorded without stopping the test, and the empty result then fails the
        // caller's comparison with 512 bytes as well.
        ADD_FAILURE() << "nothing sent to Art-Net universe " << int(universe);
        return {};
    }
    // Grabbing the desk once gives the faders their real sizes, without which the pointer
    // positions in pressAt would mean nothing. The image itself is not needed.
    std::unique_ptr<LightingDeskView> makeDesk() {
        auto desk = std::make_unique<LightingDeskView>(model(), [this] { ++backs_; });
        (void)test::grabShown(*desk, kWindow, false);
        return desk;
    }

    TestModelHarness harness_;
    int backs_ = 0;
};

// Builds a whole universe: `engine` everywhere, `others` over the first 24 channels, then the
// listed channels, which count from 1. So {{1, 128}}, 7, 0 gives 128, then 23 zeros, then 488
// sevens. Channels are not checked against the buffer's size.
Bytes expected(std::initializer_list<std::pair<int, std::uint8_t>> desk, std::uint8_t engine,
               std::uint8_t others) {
    Bytes bytes(512, engine);
    std::fill(bytes.begin(), bytes.begin() + 24, others);
    for (const auto& [channel, value] : desk) {
        bytes[std::size_t(channel - 1)] = value;
    }
    return bytes;
}

// Follows one desk through a run of edits in which later steps build on earlier ones: fader 1
// stays at 0.5 from the drag onwards, and the grand master at 0.25 from its press. Moving a step
// changes the bytes expected after it.
TEST_F(LightingDeskTest, EveryEditGoesOutAtOnceAndTheNextTickCarriesIt) {
    auto desk = makeDesk();
    const std::size_t start = sent().size();
    EXPECT_EQ(start, 2u) << "the tick sent both universes; showing the desk sent nothing";

    desk->liveSwitch()->click();
    EXPECT_TRUE(model().deskLive());
    ASSERT_EQ(sent().size(), start + 2) << "one merge, both routes, at once";
    EXPECT_EQ(latestFor(0), expected({}, 7, 0)) << "the desk's zeros over channels 1 to 24";
    EXPECT_EQ(latestFor(1), Bytes(512, 9));

    // A press at the top of fader 1 sets it to full without any movement.
    pressAt(*desk->channelFader(0), 0.0);
    EXPECT_EQ(model().deskLevels()[0], 1.0);
    // Two more datagrams than after the Live click, so the press alone sent and the release added
    // nothing.
    EXPECT_EQ(sent().size(), start + 4);
    EXPECT_EQ(latestFor(0), expected({{1, 255}}, 7, 0));

    // Dragging to the track's middle, then past its bottom.
    ChannelFader& first = *desk->channelFader(0);
    const QRectF track = trackOf(first);
    // The middle is level 0.5, and 0.5 × 255 = 127.5 goes out as 128.
    mouse(first, QEvent::MouseButtonPress, track.center());
    EXPECT_EQ(latestFor(0), expected({{1, 128}}, 7, 0));
    // A point 40 below the track still belongs to the drag and is held at level 0.
    mouse(first, QEvent::MouseMove, QPointF(track.center().x(), track.bottom() + 40));
    EXPECT_EQ(model().deskLevels()[0], 0.0);
    mouse(first, QEvent::MouseMove, track.center());
    mouse(first, QEvent::MouseButtonRelease, track.center(), Qt::NoButton);
    EXPECT_EQ(desk->channelFader(0)->level(), 0.5);
    EXPECT_EQ(desk->channelFader(0)->accessibleDescription(), "50 percent");

    model().tick();
    EXPECT_EQ(latestFor(0), expected({{1, 128}}, 7, 0)) << "the next tick merges the desk too";

    // The grand master scales every desk channel.
    pressAt(*desk->grandMasterFader(), 0.75);
    EXPECT_EQ(model().deskGrandMaster(), 0.25);
    EXPECT_EQ(latestFor(0), expected({{1, 32}}, 7, 0));

    // Blackout takes the desk's 24 channels to 0, while the channels above them keep the engine's
    // 7.
    desk->blackoutSwitch()->click();
    EXPECT_TRUE(model().deskBlackout());
    EXPECT_EQ(latestFor(0), expected({}, 7, 0));
    model().tick();
    EXPECT_EQ(latestFor(0), expected({}, 7, 0)) << "blackout holds on the ticks";

    // Another universe while live: the override moves with it.
    desk->blackoutSwitch()->click();
    // activated is the signal QComboBox sends for a user's choice, and setting the index from code
    // does not send it, so the test emits it. Row 1 is the second route, universe 2.
    emit desk->universePicker()->activated(1);
    EXPECT_EQ(model().deskUniverse(), 2);
    // The universe left behind must go back to the engine's values on its first 24 channels too,
    // and not keep the desk's last ones.
    EXPECT_EQ(latestFor(0), Bytes(512, 7));
    EXPECT_EQ(latestFor(1), expected({{1, 32}}, 9, 0));
    EXPECT_EQ(desk->statusLabel()->text(), "Live · virtual universe 2 → Art-Net 1");

    desk->liveSwitch()->click();
    EXPECT_EQ(latestFor(1), Bytes(512, 9)) << "Live off: the engine's values again";
    EXPECT_EQ(desk->statusLabel()->text(),
              "Idle · virtual universe 2 → Art-Net 1 (enable Live to take over)");
}

// The opposite direction: values set on the model must reach the controls, and a control moved
// this way must not write its value back to the model.
TEST_F(LightingDeskTest, ModelChangesMoveTheControlsWithoutWritingBack) {
    auto desk = makeDesk();
    // Cleared after the desk is built, so the counts below cover just the five assignments that
    // follow.
    harness_.clearAnnouncements();
    const std::size_t start = sent().size();

    // Indexes count from 0, so these are the faders of channels 3 and 24. The second one is the
    // last fader and would reveal a loop that stops short.
    std::vector<double> levels(24, 0.0);
    levels[2] = 0.75;
    levels[23] = 0.125;
    model().setDeskLevels(levels);
    model().setDeskGrandMaster(0.5);
    model().setDeskLive(true);
    model().setDeskBlackout(true);
    model().setDeskUniverse(2);

    EXPECT_EQ(desk->channelFader(2)->level(), 0.75);
    EXPECT_EQ(desk->channelFader(2)->accessibleDescription(), "75 percent");
    EXPECT_EQ(desk->channelFader(23)->level(), 0.125);
    EXPECT_EQ(desk->grandMasterFader()->level(), 0.5);
    EXPECT_TRUE(desk->liveSwitch()->isChecked());
    EXPECT_TRUE(desk->blackoutSwitch()->isChecked());
    EXPECT_EQ(desk->universePicker()->currentText(), "Universe 2 → Art-Net 1");
    EXPECT_TRUE(desk->clearButton()->isEnabled());

    // The single announcement is the one from the test's own assignment. A control that wrote back
    // and announced again would raise it to 2.
    for (const auto field :
         {AppModel::Field::deskLevels, AppModel::Field::deskGrandMaster, AppModel::Field::deskLive,
          AppModel::Field::deskBlackout, AppModel::Field::deskUniverse}) {
        EXPECT_EQ(harness_.announcementCount(field), 1) << "no echo of " << int(field);
    }
    // Five assignments, each sent to both routes, make ten datagrams. The first two count as well,
    // although Live is still off when they are made.
    EXPECT_EQ(sent().size(), start + 2 * 5) << "each new value went out at once";

    // An equal assignment is no new value: nothing more goes out.
    model().setDeskLive(true);
    model().setDeskLevels(levels);
    EXPECT_EQ(sent().size(), start + 2 * 5);

    // A universe without a listed route selects no row.
    model().setDeskUniverse(9);
    // An index of −1 is how QComboBox says that nothing is selected.
    EXPECT_EQ(desk->universePicker()->currentIndex(), -1);
    EXPECT_EQ(desk->statusLabel()->text(), "Live · virtual universe 9 → unknown");
    // With an empty list there is nothing to choose, so the picker loses its rows and is disabled.
    model().setRoutes({});
    EXPECT_FALSE(desk->universePicker()->isEnabled());
    EXPECT_EQ(desk->universePicker()->count(), 0);
}

// The Clear button follows the levels: a single raised fader is enough to enable it, and it goes
// back to disabled once the levels return to 0.
TEST_F(LightingDeskTest, ClearIsOnlyOfferedForRaisedFadersAndSendsTwice) {
    auto desk = makeDesk();
    EXPECT_FALSE(desk->clearButton()->isEnabled()) << "all 24 levels at 0";
    pressAt(*desk->channelFader(11), 0.5);
    EXPECT_TRUE(desk->clearButton()->isEnabled());

    // Counted after the press, so that the fader's own datagrams stay out of the sum.
    const std::size_t start = sent().size();
    desk->clearButton()->click();
    EXPECT_EQ(model().deskLevels(), std::vector<double>(24, 0.0));
    EXPECT_FALSE(desk->clearButton()->isEnabled());
    // Two merges over two routes make four datagrams. A change that drops one of the two sends has
    // to change this number.
    EXPECT_EQ(sent().size(), start + 2 * 2) << "Clear sends, and the level change sends again";
    EXPECT_EQ(desk->channelFader(11)->level(), 0.0);
}

TEST_F(LightingDeskTest, LiveAndBlackoutScreensReadAsTheyShouldInBothAppearances) {
    // The default routes replace the fixture's two Art-Net ones, which is why the status names
    // Enttec and the picker has four rows.
    model().setRoutes(AppModel::defaultRoutes());
    std::vector<double> levels(24, 0.0);
    for (int i = 0; i < 24; ++i) {
        // The levels repeat in steps of 0.2 from 0 to 1, so fader 0 stands at zero and fader 5 at
        // full. Dividing by 5.0 keeps the fractions that an integer division would drop.
        levels[std::size_t(i)] = (i % 6) / 5.0;
    }
    model().setDeskLevels(levels);
    model().setDeskGrandMaster(0.8);

    struct State {
        const char* name;
        bool live;
        bool blackout;
        const char* status;
    };
    const State states[] = {
        {"idle", false, false, "Idle · virtual universe 1 → Enttec (enable Live to take over)"},
        {"live", true, false, "Live · virtual universe 1 → Enttec"},
        {"blackout", true, true, "Live · virtual universe 1 → Enttec"},
    };
    for (const State& state : states) {
        model().setDeskLive(state.live);
        model().setDeskBlackout(state.blackout);
        for (const auto& appearance : test::appearances) {
            // A new desk is made after the state is set, so this checks what the view reads at
            // construction. ModelChangesMoveTheControlsWithoutWritingBack covers later changes.
            LightingDeskView desk(model(), [] {});
            const QImage image = test::grabShown(desk, kWindow, appearance.dark);
            test::keepShot(image, QStringLiteral("desk_%1_%2").arg(state.name, appearance.name));
            const std::string where = std::string(state.name) + " " + appearance.name;

            EXPECT_EQ(desk.titleLabel()->text(), "Manual Control");
            EXPECT_EQ(desk.statusLabel()->text(), QString::fromUtf8(state.status)) << where;
            EXPECT_EQ(desk.liveSwitch()->isChecked(), state.live) << where;
            EXPECT_EQ(desk.blackoutSwitch()->isChecked(), state.blackout) << where;
            EXPECT_EQ(desk.universePicker()->count(), 4);
            EXPECT_EQ(desk.universePicker()->currentText(), "Universe 1 → Enttec");
            EXPECT_EQ(desk.backButton()->toolTip(), "Back to dashboard");

            // The bank: 24 faders then the grand master, bottom to bottom, the GM 44 wide.
            const QRect bank(desk.faderBank()->mapTo(&desk, QPoint(0, 0)),
                             desk.faderBank()->size());
            EXPECT_GE(bank.height(), 280 + 32) << where;
            EXPECT_EQ(desk.grandMasterFader()->width(), 44);
            const QRect gm(desk.grandMasterFader()->mapTo(&desk, QPoint(0, 0)),
                           desk.grandMasterFader()->size());
            // QRect::right is the last column inside the rectangle on both sides, so the
            // difference is exactly the 16 of padding.
            EXPECT_EQ(gm.right(), bank.right() - 16);
            for (int i = 0; i < 24; ++i) {
                const ChannelFader& fader = *desk.channelFader(i);
                EXPECT_GE(fader.width(), 22);
                EXPECT_LE(fader.width(), 36);
                // A fader's height is one row past its last, whereas QRect::bottom is the last row
                // itself, hence the + 1.
                EXPECT_EQ(fader.mapTo(&desk, QPoint(0, fader.height())).y(), gm.bottom() + 1);
            }

            // A raised fader's fill is the accent at 0.9 over its well.
            const ChannelFader& raised = *desk.channelFader(5);
            const ChannelFader::Layout parts =
                ChannelFader::layoutFor(QSizeF(raised.size()), raised.level());
            const QPoint fill = raised.mapTo(
                &desk, QPointF(parts.fill.center().x(), parts.fill.bottom() - 12).toPoint());
            const QPoint well = raised.mapTo(
                &desk, QPointF(parts.well.center().x(), parts.knob.top() - 12).toPoint());
            EXPECT_TRUE(test::pixelNear(
                image, fill.x(), fill.y(),
                test::over(
                    test::opacity(ChannelFader::accentColour(ChannelFader::Accent::channel), 0.9),
                    image.pixelColor(well))))
                << where;
            // The grand master's fill and label are red; a channel's label is not.
            const ChannelFader::Layout gmParts =
                ChannelFader::layoutFor(QSizeF(desk.grandMasterFader()->size()), 0.8);
            const QPoint gmFill = desk.grandMasterFader()->mapTo(
                &desk, QPointF(gmParts.fill.center().x(), gmParts.fill.bottom() - 12).toPoint());
            const QColor gmColour = image.pixelColor(gmFill);
            EXPECT_GT(gmColour.red(), gmColour.green() + 80) << where;
            // Takes the largest excess of red over green in the strip of the fader's name. The
            // edges of the letters are blended with the background, so one fixed pixel would not
            // be reliable. The start value −255 is the lowest possible difference. Grey, black or
            // white text stays near 0 in both appearances.
            const auto reddest = [&image, &desk](const ChannelFader& fader) {
                const ChannelFader::Layout l =
                    ChannelFader::layoutFor(QSizeF(fader.size()), fader.level());
                int best = -255;
                for (int y = int(l.name.top()); y < int(l.name.bottom()); ++y) {
                    for (int x = 0; x < fader.width(); ++x) {
                        const QColor c = image.pixelColor(fader.mapTo(&desk, QPoint(x, y)));
                        best = std::max(best, c.red() - c.green());
                    }
                }
                return best;
            };
            EXPECT_GT(reddest(*desk.grandMasterFader()), 100) << "GM in red, " << where;
            EXPECT_LT(reddest(*desk.channelFader(0)), 30) << "1 in the text colour, " << where;
        }
    }
}

TEST_F(LightingDeskTest, TheDeskFitsTheNarrowestWindowAndUncutAtTheDefaultSize) {
    // The title in its own brand font, whose tracked width has fractions of a pixel.
    test::registerBrandFontForShots();
    for (const QSize size : {QSize(840, 560), kWindow, QSize(1400, 680)}) {
        LightingDeskView desk(model(), [] {});
        const QImage image = test::grabShown(desk, size, false);
        test::keepShot(image, QStringLiteral("desk_width_%1").arg(size.width()));
        // A layout whose minimum width exceeds the request would make the widget grow, so an
        // unchanged size means that the controls fit.
        EXPECT_EQ(desk.size(), size) << "nothing forces the window wider";
        const QRect clear(desk.clearButton()->mapTo(&desk, QPoint(0, 0)),
                          desk.clearButton()->size());
        EXPECT_LE(clear.right(), size.width() - 20);
        const QRect title(desk.titleLabel()->mapTo(&desk, QPoint(0, 0)), desk.titleLabel()->size());
        // The title must end before the picker begins, also at 840, where the room is tightest.
        EXPECT_LT(title.right(), desk.universePicker()->mapTo(&desk, QPoint(0, 0)).x());
        EXPECT_GE(desk.universePicker()->width(), 180);
        // At the narrowest size the title may be shortened, so its full text is required at 980
        // and 1400 only.
        if (size != QSize(840, 560)) {
            // QFontInfo reports the font really in use after matching, whereas the QFont would
            // merely repeat the family that was asked for.
            EXPECT_EQ(QFontInfo(desk.titleLabel()->font()).family(), "Syne");
            EXPECT_EQ(desk.titleLabel()->displayedText(), "Manual Control") << size.width();
        }
    }
}

// One click must call the action handed to the constructor exactly once. The accessible name is
// checked too, as it differs from the tooltip "Back to dashboard".
TEST_F(LightingDeskTest, BackCallsTheWindowsAction) {
    auto desk = makeDesk();
    desk->backButton()->click();
    EXPECT_EQ(backs_, 1);
    EXPECT_EQ(desk->backButton()->accessibleName(), "Back");
}

} // namespace
} // namespace harlune
