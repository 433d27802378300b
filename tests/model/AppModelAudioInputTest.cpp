// The audio input choice over fake audio hardware in virtual time: USB before the built-in
// microphone, the operator's pick and its device going away, the same list delivered again, a
// restart whose capture fails, and the first capture at start-up with an offline workspace.

#include "model/AppModel.h"
#include "support/TestModelHarness.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;
using F = AppModel::Field;

const QString kBuiltIn = QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo");
const QString kScarlett = QStringLiteral("alsa_input.usb-Focusrite_Scarlett_2i2-00.stereo");
const QString kMixer = QStringLiteral("alsa_input.usb-Pioneer_DJM-A9-00.multichannel");

// The first argument is the device number that boundDevice() reports and removeSource() takes; the
// last is the channel count, 1 here and 4 for the mixer.
AudioSourceRecord builtIn() {
    return test::fakeSource(1, kBuiltIn, QStringLiteral("Built-in Audio Analog Stereo"),
                            QStringLiteral("pci"), 1);
}
AudioSourceRecord scarlett() {
    return test::fakeSource(2, kScarlett, QStringLiteral("Scarlett 2i2 USB"),
                            QStringLiteral("usb"));
}
AudioSourceRecord mixer() {
    return test::fakeSource(3, kMixer, QStringLiteral("DJM-A9"), QStringLiteral("usb"), 4);
}

class AudioInput : public ::testing::Test {
protected:
    AppModel& model() { return harness_.model(); }
    test::FakeAudioHardware& hardware() { return harness_.audioHardware(); }

    // The hardware's list changed; its notice reaches the model through the event loop.
    void deviceListChanged() {
        // The notice is queued, so without processEvents() the model would still hold the old list
        // when the test looks.
        hardware().notifyDeviceListChanged();
        QCoreApplication::processEvents();
    }
    void startLoop() {
        model().startEngineLoop();
        ASSERT_TRUE(model().isListening()) << model().statusMessage().toStdString();
    }
    // Each start of a capture adds a stream to the fake hardware, so the last one is the current
    // capture and their number counts starts, the first included. It stays empty until a capture
    // has been started.
    std::optional<AudioDeviceID> capturedDevice() {
        return hardware().streams().empty() ? std::nullopt
                                            : hardware().streams().back()->boundDevice();
    }
    std::size_t captures() { return hardware().streams().size(); }

    TestModelHarness harness_;
};

TEST_F(AudioInput, AUSBInterfacePluggedInWhileTheMicrophoneRunsTakesOverTheCapture) {
    hardware().addSource(builtIn());
    // Set while no USB input exists, so the later takeover has to overcome a preference for the
    // microphone. The first USB input to appear resets it.
    model().setPreferMicrophoneOverUSB(true);
    model().startAudioDeviceMonitoring();
    startLoop();
    EXPECT_EQ(model().audioInputKind(), AudioInputSourceKind::microphone);
    EXPECT_EQ(model().audioInputDisplayName(), "Microphone");
    EXPECT_EQ(model().activeAudioDeviceUID(), kBuiltIn);
    EXPECT_EQ(capturedDevice(), 1u);
    // Starting the loop may replace the detector too, so the test compares with the count at this
    // point and expects exactly one more after the switch.
    const int detectors = harness_.engine().dropDetectorReplacements;

    hardware().addSource(scarlett());
    deviceListChanged();

    EXPECT_FALSE(model().preferMicrophoneOverUSB()) << "USB inputs appeared where there were none";
    EXPECT_EQ(model().audioInputKind(), AudioInputSourceKind::usb);
    EXPECT_EQ(model().audioInputDisplayName(), "Scarlett 2i2 USB");
    EXPECT_EQ(model().activeAudioDeviceUID(), kScarlett);
    EXPECT_EQ(model().audioInputDevices().front().uid, kScarlett) << "USB first";
    EXPECT_EQ(captures(), 2u);
    EXPECT_EQ(capturedDevice(), 2u);
    EXPECT_TRUE(model().mic().isCapturing());
    EXPECT_EQ(harness_.engine().dropDetectorReplacements, detectors + 1);
}

TEST_F(AudioInput, APickHoldsUntilItsDeviceGoesThenTheAutomaticChoiceTakesOver) {
    hardware().addSource(builtIn());
    hardware().addSource(scarlett());
    model().startAudioDeviceMonitoring();
    startLoop();
    // The automatic choice has to be USB at first, or picking the microphone would change nothing
    // and the capture counts below would not add up.
    ASSERT_EQ(model().activeAudioDeviceUID(), kScarlett);

    model().selectAudioInputDevice(kBuiltIn);
    EXPECT_EQ(model().audioInputKind(), AudioInputSourceKind::microphone);
    EXPECT_EQ(model().activeAudioDeviceUID(), kBuiltIn);
    EXPECT_EQ(capturedDevice(), 1u);
    EXPECT_EQ(model().mic().recordingChannels(), 1);

    // An unlisted device leaves both the choice and the running capture alone, so the count stays
    // at 2: one from the start and one from the pick.
    model().selectAudioInputDevice(QStringLiteral("alsa_input.usb-gone"));
    EXPECT_EQ(model().activeAudioDeviceUID(), kBuiltIn) << "a pick that is not listed is ignored";
    EXPECT_EQ(captures(), 2u);

    hardware().removeSource(1);
    deviceListChanged();
    EXPECT_EQ(model().audioInputKind(), AudioInputSourceKind::usb);
    EXPECT_EQ(model().activeAudioDeviceUID(), kScarlett);
    EXPECT_EQ(captures(), 3u);
    EXPECT_EQ(capturedDevice(), 2u);

    // The pick was forgotten with its device: its return changes nothing.
    hardware().addSource(builtIn());
    // Had the pick survived, the microphone's return would start a fourth capture. The count stays
    // at 3 and USB remains in use.
    deviceListChanged();
    EXPECT_EQ(model().activeAudioDeviceUID(), kScarlett);
    EXPECT_EQ(captures(), 3u);
}

TEST_F(AudioInput, TheSameListAgainAnnouncesTheChoiceAndRestartsNothing) {
    hardware().addSource(builtIn());
    hardware().addSource(scarlett());
    model().startAudioDeviceMonitoring();
    startLoop();
    const int detectors = harness_.engine().dropDetectorReplacements;
    harness_.clearAnnouncements();

    deviceListChanged();

    // Each field is announced once per notice even though its value is unchanged, so listeners
    // cannot take an announcement as proof of a change. The capture and the drop detector do react
    // only to a different input.
    for (const F field : {F::preferMicrophoneOverUSB, F::audioInputDevices, F::audioInputKind,
                          F::audioInputDisplayName, F::activeAudioDeviceUID}) {
        EXPECT_EQ(harness_.announcementCount(field), 1) << static_cast<int>(field);
    }
    EXPECT_EQ(captures(), 1u);
    EXPECT_EQ(harness_.engine().dropDetectorReplacements, detectors);
}

TEST_F(AudioInput, ACaptureThatFailsToRestartLeavesTheLoopOnSilentHops) {
    hardware().addSource(builtIn());
    model().startAudioDeviceMonitoring();
    startLoop();
    harness_.engine().realized = true;
    // Handed over after the loop has started, so the first capture succeeds and only the restart
    // caused by the new interface meets the error.
    auto failing = std::make_shared<test::FakeRecordStream>();
    failing->startError = AudioStreamError{-6, QStringLiteral("Device busy")};
    hardware().nextStream = failing;

    hardware().addSource(scarlett());
    deviceListChanged();

    // The three results stand apart: the loop goes on listening, nothing is captured, and the
    // published device is the one chosen, not one that works.
    EXPECT_EQ(model().statusMessage(), "Audio input unavailable: Device busy");
    EXPECT_TRUE(model().isListening());
    EXPECT_FALSE(model().mic().isCapturing());
    EXPECT_EQ(model().activeAudioDeviceUID(), kScarlett) << "the choice stays published";

    // Runs the queued loop work. The batch must not be empty before back() is called on it, and it
    // holds one hop with default levels and no samples, so analysis continues without audio.
    harness_.runPending();
    ASSERT_FALSE(harness_.engine().analysedBatches.empty());
    const std::vector<MicHop>& heard = harness_.engine().analysedBatches.back();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].levels, BandDecibelLevels{}) << "a silent hop";
    EXPECT_TRUE(heard[0].samples.empty());
}

// Start-up with an offline workspace, in the order that lets the first capture use the chosen
// input: the workspace restored, the themes pushed, device monitoring, then the engine loop.
TEST(AudioInputAtStartUp, TheFirstCaptureUsesTheChosenInputAndFollowsLaterLists) {
    struct Case {
        const char* what;
        bool listedBeforeStart;
    };
    const Case cases[] = {
        {"the devices are listed at construction", true},
        {"the list arrives only after the loop started", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own harness, as the second starts with only the microphone listed and
        // must not inherit the mixer.
        TestModelHarness harness;
        // Both the script and the show snapshot are saved before the restore, which has to find an
        // offline workspace in the cache.
        harness.cache().saveHarnessJS("globalThis.BridgeEngine = {};", "{}");
        harness.cache().saveShowSnapshot("{}");
        test::FakeAudioHardware& hardware = harness.audioHardware();
        hardware.addSource(builtIn());
        hardware.setDefaultInput(1);
        if (c.listedBeforeStart) {
            hardware.addSource(mixer());
        }
        AppModel& model = harness.model();
        model.restoreWorkspaceUIFromCache();
        ASSERT_TRUE(model.hasOfflineWorkspace());
        model.pushThemesToEngine();
        model.startAudioDeviceMonitoring();
        model.startEngineLoop();
        ASSERT_TRUE(model.isListening());
        // Here the first capture runs on the microphone, the only input listed so far, and the
        // mixer takes over once its notice is processed. That makes two streams, against one when
        // the mixer was listed from the start.
        if (!c.listedBeforeStart) {
            EXPECT_EQ(model.activeAudioDeviceUID(), kBuiltIn);
            hardware.addSource(mixer());
            hardware.notifyDeviceListChanged();
            QCoreApplication::processEvents();
        }

        ASSERT_FALSE(hardware.streams().empty());
        EXPECT_EQ(hardware.streams().back()->boundDevice(), 3u);
        EXPECT_EQ(model.audioInputKind(), AudioInputSourceKind::usb);
        EXPECT_EQ(model.audioInputDisplayName(), "DJM-A9");
        // The mixer offers four channels but the capture takes two, so the count is capped; the
        // microphone below keeps its single channel.
        EXPECT_EQ(model.captureChannelCount(), 2);
        EXPECT_EQ(model.mic().recordingChannels(), 2) << "two of the mixer's four channels";
        EXPECT_EQ(hardware.streams().size(), c.listedBeforeStart ? 1u : 2u);

        // The mixer is unplugged: the capture moves to the microphone with all its channels.
        hardware.removeSource(3);
        hardware.notifyDeviceListChanged();
        QCoreApplication::processEvents();
        EXPECT_EQ(hardware.streams().back()->boundDevice(), 1u);
        EXPECT_EQ(model.audioInputKind(), AudioInputSourceKind::microphone);
        EXPECT_EQ(model.mic().recordingChannels(), 1);
        EXPECT_TRUE(model.isListening());
    }
}

} // namespace
} // namespace harlune
