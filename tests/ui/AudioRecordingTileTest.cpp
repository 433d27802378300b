// The recording tile over the real model's recorder: its three states in both appearances, a
// click that starts and stops a recording through the model, the label's turn at a given time,
// the frame timer that runs only while it must, the menu item and the alert.

#include "ui/AudioRecordingTile.h"
#include "audio/AudioRecordingController.h"
#include "model/AppModel.h"
#include "support/EnvironmentGuard.h"
#include "support/PixelProbe.h"
#include "support/TestModelHarness.h"
#include "ui/ControlStyle.h"
#include "ui/DynamicColor.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;

// Drives one recording tile built over a model with fake audio hardware and a temporary home
// folder. A click on the tile calls back into the model, the model starts or stops its recorder,
// and the tests read the outcome from the recorder and from the tile's text, pixels and alert.
// Errors take a shorter path: a test sets the message on the recorder and expects the tile to
// raise or drop its alert at once. The tile reads the time from a fixture field, so angles are
// checked against chosen moments. Colours are checked by blending the expected layers over pixels
// taken from the same widget.
const QSize kTile(300, AudioRecordingTile::tileHeight);

class AudioRecordingTileTest : public ::testing::Test {
protected:
    // Both variables must point into the temporary home before a test records, or files would land
    // in the real user's folders. The fake source is added before monitoring starts, so a test's
    // first click already has an input to record from.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        environment_.set("HOME", home_.path());
        environment_.set("XDG_CONFIG_HOME", home_.filePath("config"));
        harness_.audioHardware().addSource(test::fakeSource(
            7, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
            QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("pci"), 2, 48000));
        model().startAudioDeviceMonitoring();
    }
    // The tile goes first, because it holds a reference to the recorder and callbacks that capture
    // this fixture.
    void TearDown() override {
        tile_.reset();
        model().stopEngineLoop(); // finishes a recording while the folder still exists
    }

    AppModel& model() { return harness_.model(); }
    AudioRecordingController& recording() { return model().mic().recording(); }
    // Builds the tile on first use and returns the same one afterwards. The clock callback reads
    // now_ on each call, so a test moves the tile's time by assigning the field, without building
    // a new tile.
    AudioRecordingTile& tile() {
        if (!tile_) {
            tile_ = std::make_unique<AudioRecordingTile>(
                recording(), [this] { model().toggleAudioRecording(); }, harness_.fileRevealer(),
                [this] { return now_; });
        }
        return *tile_;
    }
    QString downloads() const { return home_.filePath("Downloads"); }

    // Members are destroyed in reverse order, so the tile goes before the harness whose recorder
    // it refers to, and the folder outlives both. Keep this order when adding a field.
    QTemporaryDir home_;
    test::EnvironmentGuard environment_;
    TestModelHarness harness_;
    QDateTime now_ = QDateTime::currentDateTimeUtc();
    std::unique_ptr<AudioRecordingTile> tile_;
};

// Near-white pixels in `area` of `image`.
int whitePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 235 && c.green() > 235 && c.blue() > 235;
        }
    }
    return count;
}

TEST_F(AudioRecordingTileTest, IdleRecordingAndFailedReadAndLookAsTheyShould) {
    struct State {
        const char* name;
        bool recording;
        const char* label;
        const char* value;
        const char* tooltip;
    };
    // Idle must come before recording: the recording pass blends its expected wash over the
    // picture the idle pass kept.
    const State states[] = {
        {"idle", false, "Record audio to Downloads", "Stopped",
         "Record selected input to Downloads • 24-bit WAV • Hourly files"},
        {"recording", true, "Stop audio recording", "Recording", "Stop and save WAV recording"},
    };
    tile().setReduceMotion(true); // an upright label keeps the probes off the text
    for (const auto& appearance : test::appearances) {
        QImage idle;
        for (const State& state : states) {
            // Clicks only when the tile is not yet in the wanted state. The idle pass therefore
            // needs no click, the recording pass needs one, and the click after the inner loop
            // stops the recording so that the next appearance starts idle again.
            if (recording().isRecording() != state.recording) {
                tile().click();
            }
            ASSERT_EQ(recording().isRecording(), state.recording);
            const QImage image = test::grabShown(tile(), kTile, appearance.dark);
            test::keepShot(image,
                           QStringLiteral("recording_%1_%2").arg(state.name, appearance.name));
            const std::string where = std::string(state.name) + " " + appearance.name;
            EXPECT_EQ(tile().accessibleName(), state.label) << where;
            EXPECT_EQ(tile().accessibleDescription(), state.value) << where;
            EXPECT_EQ(tile().toolTip(), QString::fromUtf8(state.tooltip)) << where;
            EXPECT_EQ(tile().height(), 78);

            // The red wash lies over the whole face while recording.
            const QPoint face(24, 39);
            if (!state.recording) {
                idle = image;
            } else {
                // The wash has alpha 0.25, so a quarter of its colour joins three quarters of the
                // idle pixel. A red channel of 200 when idle becomes 0.25 × 165.75 + 0.75 × 200,
                // about 191.
                EXPECT_TRUE(test::pixelNear(
                    image, face.x(), face.y(),
                    test::over(srgb(0.65, 0.16, 0.18, 0.25), idle.pixelColor(face))))
                    << where;
            }
            // The disc, red or grey at 0.8, over its shadow (black at 0.3 of the disc's alpha).
            const QRectF disc = AudioRecordingTile::discRect(QSizeF(kTile));
            EXPECT_EQ(disc.size(), QSizeF(56, 56));
            // Sixteen points below the centre is still on the disc, whose radius is 28, but clear
            // of the upright label, which is looked for within about six points of the centre
            // line.
            const QPoint onDisc(int(disc.center().x()), int(disc.center().y()) + 16);
            const QColor discColour =
                state.recording ? srgb(0.89, 0.28, 0.29, 0.8) : grey(0.57, 0.8);
            // The layers are blended from the bottom up: face, shadow, disc. The shadow's 0.24 is
            // 0.3 × 0.8. The face pixel comes from this same image, so while recording it already
            // includes the red wash.
            EXPECT_TRUE(test::pixelNear(
                image, onDisc.x(), onDisc.y(),
                test::over(discColour, test::over(grey(0.0, 0.24), image.pixelColor(face))), 4))
                << where;
            EXPECT_GT(whitePixels(image, QRect(int(disc.center().x()) - 16,
                                               int(disc.center().y()) - 6, 32, 12)),
                      20)
                << "REC in white, " << where;
        }
        tile().click();
    }

    // Failed: the alert comes up over the state beneath.
    recording().setErrorMessage(QStringLiteral("Could not start recording: <b>disk</b> & full"));
    // No events are processed after the message is set, so the alert has to exist as soon as the
    // setter returns.
    ASSERT_NE(tile().alert(), nullptr);
    EXPECT_EQ(tile().alert()->text(), "Could not start recording: <b>disk</b> & full");
    EXPECT_EQ(tile().accessibleDescription(), "Stopped");
}

TEST_F(AudioRecordingTileTest, AClickStartsAndStopsARecordingThroughTheModel) {
    tile().click();
    EXPECT_TRUE(model().isListening());
    ASSERT_TRUE(recording().isRecording()) << recording().message().value_or("").toStdString();
    EXPECT_EQ(tile().accessibleDescription(), "Recording");
    // Stops the test here if there is no file, since the next line dereferences the optional.
    ASSERT_TRUE(recording().firstFile().has_value());
    EXPECT_TRUE(recording().firstFile()->toLocalFile().startsWith(downloads()));

    tile().click();
    EXPECT_FALSE(recording().isRecording());
    EXPECT_EQ(tile().accessibleDescription(), "Stopped");
    EXPECT_TRUE(model().isListening()) << "only the recording stops";
}

// Pixels of the dotted focus frame two points inside the tile's left edge: those that stand
// apart from the chrome a few points further in.
int focusFramePixels(QWidget& tile, bool dark) {
    // Each row is compared with its own pixel at x = 8, so shading from top to bottom does not
    // count as a frame. A tile 78 high is scanned from row 20 to row 57, which makes 76 the
    // highest possible count. The palette set here stays on the tile after the call.
    tile.setPalette(test::appearancePalette(dark));
    const QImage image = tile.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    test::keepShot(image, QStringLiteral("rec-tile-focus-") + (dark ? "dark" : "light"));
    int count = 0;
    for (int y = 20; y < tile.height() - 20; ++y) {
        const int chrome = image.pixelColor(8, y).lightness();
        for (const int x : {1, 2}) {
            count += std::abs(image.pixelColor(x, y).lightness() - chrome) > 40 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(AudioRecordingTileTest, TheFocusFrameShowsForTheKeyboardOnly) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"));
    row->addWidget(before);
    row->addWidget(&tile());
    // The fixture owns the tile: it leaves the window before the window goes.
    struct LeaveWindow {
        QWidget& tile;
        // Adding the tile to the layout made it a child of the window, which would delete it while
        // the fixture's unique_ptr still owns it. This guard is declared after the window, so it
        // runs first, also when an ASSERT leaves the test early.
        ~LeaveWindow() { tile.setParent(nullptr); }
    } leave{tile()};
    window.resize(420, AudioRecordingTile::tileHeight + 20);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    const auto frame = [&] {
        QCoreApplication::processEvents();
        // Takes the worse of the two appearances, so a result of 0 means that neither shows a
        // frame.
        return std::max(focusFramePixels(tile(), false), focusFramePixels(tile(), true));
    };

    QTest::mouseClick(&tile(), Qt::LeftButton);
    ASSERT_TRUE(tile().hasFocus());
    EXPECT_EQ(frame(), 0) << "no frame after a click";

    // The focus has to leave and come back by key, because the tile already holds it from the
    // click.
    QTest::keyClick(&window, Qt::Key_Backtab);
    ASSERT_TRUE(before->hasFocus());
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(tile().hasFocus());
    EXPECT_GE(focusFramePixels(tile(), false), 8) << "the frame after Tab, light";
    EXPECT_GE(focusFramePixels(tile(), true), 8) << "the frame after Tab, dark";

    // The tile has the focus already, so this click moves none; the frame must go because of the
    // click itself.
    QTest::mouseClick(&tile(), Qt::LeftButton);
    EXPECT_TRUE(tile().hasFocus());
    EXPECT_EQ(frame(), 0) << "the frame goes with the next click";
}

TEST_F(AudioRecordingTileTest, TheLabelTurnsFromTheStartOnlyWithMotionAllowed) {
    tile().click();
    ASSERT_TRUE(recording().isRecording());
    // The cases count from the recorder's own start time, so the expected angles do not depend on
    // how long the click took.
    const QDateTime started = *recording().startedAt();

    struct Case {
        const char* name;
        double seconds;
        double angle;
    };
    // A quarter turn in 0.45 s is 200 degrees a second, or 1.8 s for a full turn. At 2.25 s that
    // makes 450 degrees, which wraps to 90. A clock behind the start gives a negative angle and is
    // not wrapped to 270.
    for (const Case c : {Case{"at the start", 0.0, 0.0},
                         {"a quarter turn", 0.45, 90.0},
                         {"past a full turn", 2.25, 90.0},
                         {"a clock behind the start", -0.45, -90.0}}) {
        now_ = started.addMSecs(qint64(c.seconds * 1000));
        EXPECT_NEAR(tile().labelAngle(), c.angle, 1e-9) << c.name;
    }

    // At a quarter turn the label stands on end: its white lies above and below the centre.
    const QRectF disc = AudioRecordingTile::discRect(QSizeF(kTile));
    // Covers rows 17 to 10 above the centre, beyond the band of the upright label. Only a turned
    // label puts white here, so the same area serves for the check at 450 ms and for the one at
    // the start.
    const QRect aboveCentre(int(disc.center().x()) - 5, int(disc.center().y()) - 17, 10, 8);
    now_ = started.addMSecs(450);
    EXPECT_GT(whitePixels(test::grabShown(tile(), kTile, false), aboveCentre), 5);
    test::keepShot(tile().grab().toImage(), "recording_turned_light");
    now_ = started;
    EXPECT_EQ(whitePixels(test::grabShown(tile(), kTile, false), aboveCentre), 0);

    now_ = started.addMSecs(450);
    tile().setReduceMotion(true);
    EXPECT_EQ(tile().labelAngle(), 0.0) << "upright with reduced motion";
    // Motion is allowed in this call, so only the missing start time can hold the angle at 0. The
    // next call has a start time 450 ms back, which would give 90 degrees if it were recording.
    EXPECT_EQ(AudioRecordingTile::labelAngle(true, false, std::nullopt, now_), 0.0)
        << "upright without a start time";
    EXPECT_EQ(AudioRecordingTile::labelAngle(false, false, started, now_), 0.0)
        << "upright while idle";
}

TEST_F(AudioRecordingTileTest, TheFrameTimerRunsOnlyWhileARecordingTurnsOnScreen) {
    tile().show();
    EXPECT_FALSE(tile().isAnimating()) << "idle";
    tile().click();
    EXPECT_TRUE(tile().isAnimating());
    tile().setReduceMotion(true);
    EXPECT_FALSE(tile().isAnimating()) << "reduced motion";
    tile().setReduceMotion(false);
    EXPECT_TRUE(tile().isAnimating());
    tile().hide();
    EXPECT_FALSE(tile().isAnimating()) << "hidden";
    tile().show();
    EXPECT_TRUE(tile().isAnimating());
    tile().click();
    EXPECT_FALSE(tile().isAnimating()) << "stopped";

    // The tile is still shown, so reduced motion alone must keep the timer from starting. Above,
    // the setting changed during a recording; here it is in force before one begins.
    tile().setReduceMotion(true);
    tile().click();
    EXPECT_FALSE(tile().isAnimating()) << "a recording that starts with reduced motion";
}

TEST_F(AudioRecordingTileTest, TheMenuShowsTheLatestRecordingOrElseTheDownloadsFolder) {
    // The caller owns the menu. It is made once, before any recording, and triggered again after
    // one, so the action must choose its target when triggered and not when the menu is built.
    std::unique_ptr<QMenu> menu(tile().makeContextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Show recordings in Downloads");

    menu->actions()[0]->trigger();
    EXPECT_EQ(harness_.fileRevealer().openedFolders, QList<QUrl>{QUrl::fromLocalFile(downloads())});
    EXPECT_TRUE(harness_.fileRevealer().revealed.isEmpty());

    tile().click();
    tile().click();
    ASSERT_TRUE(recording().firstFile().has_value());
    menu->actions()[0]->trigger();
    EXPECT_EQ(harness_.fileRevealer().revealed, QList<QUrl>{*recording().firstFile()})
        << "the stopped recording's first part, selected";
    // Still the one folder from the first trigger: revealing a file must not open the folder as
    // well.
    EXPECT_EQ(harness_.fileRevealer().openedFolders.size(), 1);
}

TEST_F(AudioRecordingTileTest, TheAlertShowsTheMessageAsTypedAndOkClearsIt) {
    // The tile is built on first use, so it has to exist before the error is set.
    tile();
    EXPECT_EQ(tile().alert(), nullptr);
    recording().setErrorMessage(QStringLiteral("Couldn’t write <i>part 2</i> & stopped."));
    QMessageBox* alert = tile().alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), "Audio recording");
    EXPECT_EQ(alert->text(), "Couldn’t write <i>part 2</i> & stopped.");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), "OK");
    EXPECT_FALSE(recording().isRecording()) << "the alert stops or starts nothing";
    test::keepShot(alert->grab().toImage(), "recording_alert");

    // A newer message replaces the text of the alert that is up.
    recording().setErrorMessage(QStringLiteral("Second failure"));
    // The same box must be reused, so a run of errors does not stack up dialogs.
    EXPECT_EQ(tile().alert(), alert);
    EXPECT_EQ(alert->text(), "Second failure");

    alert->buttons()[0]->click();
    EXPECT_FALSE(recording().errorMessage().has_value());
    EXPECT_EQ(tile().alert(), nullptr);
    // Carries out pending deleteLater calls now, as the test does not return to an event loop. The
    // alert pointer may dangle from here on, so the checks below ask the tile again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Nothing comes back until a new error; a message cleared elsewhere takes its alert along.
    recording().clearErrorMessage();
    // Clearing when no message is set must be harmless and raise nothing.
    EXPECT_EQ(tile().alert(), nullptr);
    recording().setErrorMessage(QStringLiteral("Third"));
    ASSERT_NE(tile().alert(), nullptr);
    recording().clearErrorMessage();
    EXPECT_EQ(tile().alert(), nullptr);
}

} // namespace
} // namespace harlune
