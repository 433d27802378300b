// The device list and the binding against the private PulseAudio daemon of
// scripts/services/pulseaudio.sh.

#include "audio/AudioInputDeviceConfigurator.h"
#include "audio/AudioInputDeviceMonitor.h"
#include "platform/PulseAudioHardware.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/ManualRunLoop.h"
#include "support/PulseHardwareFixture.h"
#include "support/PulseTestDaemon.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace harlune {
namespace {

// Checks the device list, its live monitor and the binding of an input against a running
// PulseAudio daemon, with test microphones that exist as long as their objects do. Devices are
// looked up by UID, so other sources the daemon offers do not disturb the checks. The lookup
// returns a copy, or nothing when the UID is absent, and the monitor test polls it while events
// are processed.
std::optional<AudioInputDeviceInfo> findDevice(const std::vector<AudioInputDeviceInfo>& devices,
                                               const QString& uid) {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const AudioInputDeviceInfo& d) { return d.uid == uid; });
    return it != devices.end() ? std::optional(*it) : std::nullopt;
}

using PulseAudioInputDevicesTest = test::PulseHardwareFixture;

TEST_F(PulseAudioInputDevicesTest, ListsAUSBMicrophoneAsUSBWithItsDescriptionAndNoMonitors) {
    test::PulseTestMicrophone usbMic(QStringLiteral("Harlune USB Microphone"));
    test::PulseTestMicrophone builtInMic(QStringLiteral("Harlune Internal Mic"), 0,
                                         QStringLiteral("pci"));
    ASSERT_TRUE(usbMic.loaded());
    ASSERT_TRUE(builtInMic.loaded());

    const auto devices = AudioInputDeviceMonitor::listInputDevices(*hardware);
    // The two flags are USB and built-in. The first microphone names no bus and is listed as USB;
    // the second is on the pci bus and counts as built-in.
    EXPECT_EQ(findDevice(devices, usbMic.sourceName),
              (AudioInputDeviceInfo{usbMic.sourceName, "Harlune USB Microphone", true, false}));
    EXPECT_EQ(findDevice(devices, builtInMic.sourceName),
              (AudioInputDeviceInfo{builtInMic.sourceName, "Harlune Internal Mic", false, true}));
    // PulseAudio gives each sink a monitor source that carries what is played, and such sources
    // are no microphones to offer.
    for (const AudioInputDeviceInfo& device : devices) {
        EXPECT_FALSE(device.uid.endsWith(QStringLiteral(".monitor"))) << device.uid.toStdString();
    }
    // USB before built-in.
    const auto position = [&](const QString& uid) {
        // A UID that is not listed gets the position past the end.
        return std::find_if(devices.begin(), devices.end(),
                            [&](const AudioInputDeviceInfo& d) { return d.uid == uid; }) -
               devices.begin();
    };
    EXPECT_LT(position(usbMic.sourceName), position(builtInMic.sourceName));
}

TEST_F(PulseAudioInputDevicesTest, TheMonitorFollowsSourcesThatAreLoadedAndUnloaded) {
    AudioInputDeviceMonitor monitor(*hardware);
    // Fills the list first; listening then has to keep it current.
    monitor.refresh();
    monitor.startListening();

    auto mic = std::make_unique<test::PulseTestMicrophone>(QStringLiteral("Plugged In"));
    ASSERT_TRUE(mic->loaded());
    // Copied because the microphone, and its sourceName with it, is destroyed before the last
    // lookup.
    const QString uid = mic->sourceName;
    // The daemon's notices arrive through the event loop, so the list changes only while events
    // are processed.
    EXPECT_TRUE(
        test::processEventsUntil([&] { return findDevice(monitor.devices(), uid).has_value(); }));

    mic.reset();
    EXPECT_TRUE(test::processEventsUntil([&] { return !findDevice(monitor.devices(), uid); }));
}

TEST_F(PulseAudioInputDevicesTest, BindsAListedDeviceAndRejectsAnUnknownOne) {
    test::PulseTestMicrophone mic(QStringLiteral("Bound Mic"), 44100, QStringLiteral("pci"));
    ASSERT_TRUE(mic.loaded());
    test::ManualClock clock;
    test::ManualRunLoop runLoop(clock);
    const AudioInputDeviceConfigurator::Environment environment{*hardware, clock, runLoop};

    // One stream serves both attempts, so a rejected UID must leave it fit for binding.
    auto stream = hardware->createRecordStream();
    const auto unknown = AudioInputDeviceConfigurator::setInputDevice(
        environment, QStringLiteral("no_such_source"), *stream);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->description(),
              QStringLiteral("Audio input device not found (no_such_source)"));

    // A built-in input at 44.1 kHz with playback at 48 kHz: the server resamples, so the input
    // is bound as it is and no wait happens.
    EXPECT_EQ(AudioInputDeviceConfigurator::setInputDevice(environment, mic.sourceName, *stream),
              std::nullopt);
    // The manual run loop counts its turns, and zero shows that the binding did not wait for the
    // device to change its rate.
    EXPECT_EQ(runLoop.turns(), 0);
    EXPECT_EQ(stream->inputFormat(), (AudioStreamFormat{44100, 2}));
    // The format looked up by UID, without a stream, has to agree with what the bound stream
    // reports.
    EXPECT_EQ(AudioInputDeviceConfigurator::captureFormat(*hardware, mic.sourceName),
              (AudioStreamFormat{44100, 2}));
}

} // namespace
} // namespace harlune
