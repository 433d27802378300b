// The audio input screen over the real model and its device monitor on fake hardware: the rows
// in the model's order with the active one marked, a click reaching the model's device choice,
// and the empty list. Set HARLUNE_UI_SHOTS to look at it in both appearances.

#include "app/AudioInputView.h"
#include "ShellTestSupport.h"
#include "app/AudioInputDeviceRow.h"
#include "app/ScreenHeader.h"
#include "support/PixelProbe.h"
#include "ui/BackButton.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"

#include <QScrollArea>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;

const QSize kWindow(980, 680);

// Sets up three fake sources before a test body starts monitoring: a plain one, one whose name
// holds "&" and tags, and one whose name is too long for a row. Views are locals of the test
// bodies, so they are destroyed before the harness and the model they were given.
class AudioInput : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerBrandFontForShots();
        harness_.audioHardware().addSource(
            test::fakeSource(1, QStringLiteral("alsa_input.usb-mixer"), QStringLiteral("USB Mixer"),
                             QStringLiteral("usb"), 2, 48000));
        // This name would come out changed if a label read "&" as a mnemonic or the tags as rich
        // text.
        harness_.audioHardware().addSource(test::fakeSource(
            2, QStringLiteral("alsa_input.pci-analog"),
            QStringLiteral("Built-in Audio & <b>Mic</b>"), QStringLiteral("pci"), 2, 48000));
        harness_.audioHardware().addSource(test::fakeSource(
            3, QStringLiteral("bluez_input.headset"),
            QStringLiteral("A headset whose name is far too long to fit on one line of the row "
                           "however wide the window is made by the operator on stage, who keeps on "
                           "typing until the name runs well past the row's end"),
            QStringLiteral("bluetooth"), 1, 16000));
    }
    AppModel& model() { return harness_.model(); }
    TestModelHarness harness_;
};

// Compares the rows with the model's own device list, then samples pixels of the grabbed picture
// to see that the selection is also visible. One view goes through all the appearances, so it has
// to restyle itself in between.
TEST_F(AudioInput, RowsInTheModelsOrderWithTheActiveOneMarked) {
    model().startAudioDeviceMonitoring();
    const std::vector<AudioInputDeviceInfo> devices = model().audioInputDevices();
    // Stops the test here on a wrong count, as the code below indexes up to devices[2].
    ASSERT_EQ(devices.size(), 3u);
    // Choosing the middle device means that a mark simply placed on the first or last row would
    // fail.
    model().selectAudioInputDevice(devices[1].uid);
    ASSERT_EQ(model().activeAudioDeviceUID(), devices[1].uid);

    int backs = 0;
    AudioInputView view(model(), [&backs] { ++backs; });
    for (const test::Appearance& appearance : test::appearances) {
        SCOPED_TRACE(appearance.name);
        const QImage image = test::grabShown(view, kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("audio-input-") + appearance.name);
        const std::vector<AudioInputDeviceRow*>& rows = view.panel()->rows();
        ASSERT_EQ(rows.size(), 3u);
        QStringList names;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            names.append(rows[i]->name());
            EXPECT_EQ(rows[i]->uid(), devices[i].uid);
            EXPECT_EQ(rows[i]->isSelected(), i == 1);
            EXPECT_EQ(rows[i]->accessibleDescription(), i == 1 ? "Selected" : "Not selected");
        }
        EXPECT_EQ(names, (QStringList{devices[0].name, devices[1].name, devices[2].name}));
        // The fixed text also relies on the model listing the second source added at index 1.
        EXPECT_EQ(rows[1]->accessibleName(), "Built-in Audio & <b>Mic</b>") << "as typed";
        EXPECT_EQ(rows[1]->displayedName(), "Built-in Audio & <b>Mic</b>");
        // U+2026 is the ellipsis that ends a shortened name; the equal heights checked next show
        // that the long name did not wrap instead.
        EXPECT_TRUE(rows[2]->displayedName().endsWith(QChar(0x2026))) << "cut to one line";
        EXPECT_EQ(rows[2]->height(), rows[0]->height());

        // The chosen row's accent wash and outline; a plain row is transparent inside.
        const QColor accent = PlatformColors::controlAccent().resolve(appearance.dark);
        // A point near the right end and 6 below the top, inside the 2-wide outline. mapTo() turns
        // row coordinates into those of the view, which is what the picture shows.
        const QPoint chosen = rows[1]->mapTo(&view, QPoint(rows[1]->width() - 20, 6));
        // The background is read from the picture itself, 5 pixels above the first row, so the
        // expected wash is blended over what was really drawn.
        const QColor window =
            image.pixelColor(chosen.x(), rows[0]->mapTo(&view, QPoint(0, 0)).y() - 5);
        EXPECT_TRUE(test::pixelNear(image, chosen.x(), chosen.y(),
                                    test::over(test::opacity(accent, 0.12), window)));
        const QPoint edge = rows[1]->mapTo(&view, QPoint(rows[1]->width() / 2, 0));
        EXPECT_TRUE(test::pixelNear(image, edge.x(), edge.y(), accent, 40))
            << "the 2-wide accent outline";
        // The same offset as in the chosen row, so selection is the only difference between the
        // two samples.
        const QPoint plain = rows[0]->mapTo(&view, QPoint(rows[0]->width() - 20, 6));
        EXPECT_TRUE(test::pixelNear(image, plain.x(), plain.y(), window));
    }
    EXPECT_EQ(view.header()->titleLabel()->text(), "Audio input");
    EXPECT_EQ(view.scrollArea()->accessibleName(), "Audio input configuration");
    EXPECT_FALSE(view.panel()->emptyText()->isVisible());
    // Clicked once after the loop: a count of exactly 1 also shows that showing and grabbing the
    // view never triggered the callback.
    QTest::mouseClick(view.header()->backButton(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
}

// Follows a click from the row to the model and back to the row's mark, then repeats the choice,
// and finally takes a device out of the list.
TEST_F(AudioInput, AClickChoosesTheDeviceThroughTheModel) {
    model().startAudioDeviceMonitoring();
    const std::vector<AudioInputDeviceInfo> devices = model().audioInputDevices();
    AudioInputView view(model(), [] {});
    (void)test::grabShown(view, kWindow, false);
    // The grab before this has laid the view out, so row widths are real when the click point is
    // computed. Clearing here leaves only announcements from the clicks for the count below.
    harness_.clearAnnouncements();
    // Also on the transparent part of the row, far from its text.
    AudioInputDeviceRow* third = view.panel()->rows()[2];
    // Without an explicit point, mouseClick() would hit the row's centre.
    QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(third->width() - 8, third->height() / 2));
    EXPECT_EQ(model().activeAudioDeviceUID(), devices[2].uid);
    EXPECT_EQ(model().audioInputDisplayName(), devices[2].name);
    // Rows are fetched again after the click, so the checks do not depend on the earlier row
    // widget still existing.
    EXPECT_TRUE(view.panel()->rows()[2]->isSelected());
    EXPECT_FALSE(view.panel()->rows()[0]->isSelected());

    // The chosen row again: the model is asked again and keeps it.
    QTest::mouseClick(view.panel()->rows()[2], Qt::LeftButton);
    EXPECT_EQ(model().activeAudioDeviceUID(), devices[2].uid);
    // At least one, because the first click must announce the change while a repeated choice is
    // free to announce or not.
    EXPECT_GE(harness_.announcementCount(AppModel::Field::activeAudioDeviceUID), 1);

    // A device that leaves the list leaves the screen at its place.
    model().setAudioInputDevices({devices[0], devices[2]});
    // Only the middle device is gone, so the chosen third one must now stand at index 1; the count
    // is asserted first to keep that index valid.
    ASSERT_EQ(view.panel()->rows().size(), 2u);
    EXPECT_EQ(view.panel()->rows()[1]->uid(), devices[2].uid);
}

// Uses a harness of its own without the fixture, whose SetUp() would add sources.
TEST(AudioInputEmpty, NoDeviceSaysSo) {
    test::registerBrandFontForShots();
    TestModelHarness harness;
    AudioInputView view(harness.model(), [] {});
    for (const test::Appearance& appearance : test::appearances) {
        const QImage image = test::grabShown(view, kWindow, appearance.dark);
        test::keepShot(image, QStringLiteral("audio-input-empty-") + appearance.name);
    }
    EXPECT_TRUE(view.panel()->rows().empty());
    ASSERT_TRUE(view.panel()->emptyText()->isVisible());
    EXPECT_EQ(view.panel()->emptyText()->text(), "No audio inputs available");
    EXPECT_GT(view.panel()->emptyText()->y(), -1);
    // Both positions are mapped into the view's coordinates, since y values taken from different
    // parents could not be compared.
    EXPECT_GT(view.panel()->mapTo(&view, QPoint(0, 0)).y(),
              view.header()->mapTo(&view, QPoint(0, view.header()->height())).y())
        << "below the header";
}

} // namespace
} // namespace harlune
