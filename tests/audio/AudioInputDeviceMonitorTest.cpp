/*
 * Checks how audio sources become a filtered, ranked list of input devices and how a monitor
 * object keeps that list current. The static functions read the hardware directly and need no
 * monitor. The monitor starts empty and fills its list on refresh() or, after startListening(),
 * when the hardware reports a change. Changes to the list are made on the main thread, so tests
 * that trigger one indirectly must process events before they look at it.
 */
#include "audio/AudioInputDeviceMonitor.h"
#include "support/EventLoop.h"
#include "support/FakeAudioHardware.h"

#include <gtest/gtest.h>

#include <thread>

namespace harlune {
namespace {

using test::FakeAudioHardware;
using test::fakeSource;

// Keeps the order of the devices, so comparing the result checks ranking and membership at once.
QStringList uidsOf(const std::vector<AudioInputDeviceInfo>& devices) {
    QStringList uids;
    for (const auto& device : devices) {
        uids << device.uid;
    }
    return uids;
}

TEST(AudioInputDeviceMonitor, ListsTheMixerFirstThenUSBThenBuiltInThenTheRest) {
    // The mixer is added third and the built-in microphone first, so the expected order can't come
    // from insertion alone. The two remaining USB inputs keep their relative order, behind the
    // mixer and ahead of the built-in one.
    FakeAudioHardware hardware;
    hardware.addSource(fakeSource(1, "builtin-mic", "Built-in Microphone", "pci"));
    hardware.addSource(fakeSource(2, "usb-interface", "Scarlett 2i2", "usb"));
    hardware.addSource(fakeSource(3, "usb-mixer", "DJM-A9", "usb"));
    hardware.addSource(fakeSource(4, "display", "Studio Display Microphone", "hdmi"));
    hardware.addSource(fakeSource(5, "usb-second", "Zoom H5", "usb"));

    const auto devices = AudioInputDeviceMonitor::listInputDevices(hardware);
    EXPECT_EQ(uidsOf(devices),
              (QStringList{"usb-mixer", "usb-interface", "usb-second", "builtin-mic", "display"}));
    ASSERT_EQ(devices.size(), 5u);
    EXPECT_EQ(devices[0], (AudioInputDeviceInfo{"usb-mixer", "DJM-A9", true, false}));
    EXPECT_EQ(devices[3],
              (AudioInputDeviceInfo{"builtin-mic", "Built-in Microphone", false, true}));
    // A source on the hdmi bus sets neither the USB nor the built-in flag, which places it last.
    EXPECT_EQ(devices[4],
              (AudioInputDeviceInfo{"display", "Studio Display Microphone", false, false}));
}

TEST(AudioInputDeviceMonitor, LeavesOutMonitorsSilentAndNamelessSourcesAndNamesByUIDWhenNeeded) {
    FakeAudioHardware hardware;
    // Three sources each have one reason to be left out: the monitor flag, zero input channels,
    // and an empty UID. The fourth lacks just a name, which is not a reason to drop it, so its UID
    // takes the name's place.
    AudioSourceRecord monitor = fakeSource(1, "speakers.monitor", "Monitor of Speakers", "pci");
    monitor.isMonitor = true;
    hardware.addSource(monitor);
    hardware.addSource(fakeSource(2, "output-only", "No Inputs", "usb", 0));
    hardware.addSource(fakeSource(3, "", "No Identifier", "usb"));
    hardware.addSource(fakeSource(4, "unnamed-usb", "", "usb"));

    const auto devices = AudioInputDeviceMonitor::listInputDevices(hardware);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], (AudioInputDeviceInfo{"unnamed-usb", "unnamed-usb", true, false}));
}

TEST(AudioInputDeviceMonitor, MapsSourcePropertiesToTransports) {
    struct Case {
        const char* what;
        QHash<QString, QString> properties;
        AudioClockTransport transport;
    };
    // The bus decides before the form factor: a USB device marked internal remains USB. The form
    // factor matters in the row that has no bus, and whatever matches neither rule becomes other.
    const Case cases[] = {
        {"USB bus", {{"device.bus", "usb"}}, AudioClockTransport::usb},
        {"USB bus wins over internal form factor",
         {{"device.bus", "usb"}, {"device.form_factor", "internal"}},
         AudioClockTransport::usb},
        {"PCI sound card", {{"device.bus", "pci"}}, AudioClockTransport::builtIn},
        {"SoC codec", {{"device.bus", "platform"}}, AudioClockTransport::builtIn},
        {"internal form factor",
         {{"device.form_factor", "internal"}},
         AudioClockTransport::builtIn},
        {"Bluetooth headset", {{"device.bus", "bluetooth"}}, AudioClockTransport::other},
        {"no properties", {}, AudioClockTransport::other},
    };
    for (const Case& c : cases) {
        AudioSourceRecord source = fakeSource(1, "s", "S");
        // Replaces the whole property table, so nothing the helper put there can influence the
        // mapping.
        source.properties = c.properties;
        EXPECT_EQ(AudioInputDeviceMonitor::clockTransportOf(source), c.transport) << c.what;
    }
}

TEST(AudioInputDeviceMonitor, LookupsFindDevicesByUIDAndDegradeQuietly) {
    FakeAudioHardware hardware;
    hardware.addSource(fakeSource(7, "first", "First", "usb", 1));
    hardware.addSource(fakeSource(9, "second", "", "pci", 6));

    EXPECT_EQ(AudioInputDeviceMonitor::allDeviceIDs(hardware), (std::vector<AudioDeviceID>{7, 9}));
    EXPECT_EQ(AudioInputDeviceMonitor::deviceID(hardware, "second"), 9u);
    // UIDs are compared with letter case, and an empty UID finds no device.
    EXPECT_EQ(AudioInputDeviceMonitor::deviceID(hardware, "Second"), std::nullopt);
    EXPECT_EQ(AudioInputDeviceMonitor::deviceID(hardware, ""), std::nullopt);
    EXPECT_EQ(AudioInputDeviceMonitor::stringProperty(hardware, 7, AudioDeviceStringSelector::name),
              QString("First"));
    // An empty name is reported as no value here. The substitution of the UID for a missing name
    // belongs to listInputDevices.
    EXPECT_EQ(AudioInputDeviceMonitor::stringProperty(hardware, 9, AudioDeviceStringSelector::name),
              std::nullopt);
    EXPECT_EQ(AudioInputDeviceMonitor::inputChannelCount(hardware, 9), 6);
    EXPECT_EQ(AudioInputDeviceMonitor::clockTransport(hardware, 9), AudioClockTransport::builtIn);

    // The device is still known but can't be read. The lookups then return neutral values instead
    // of failing: 0 channels, transport other and no string. An ID that was never added, such as
    // 42, also has 0 channels.
    hardware.setSourceUnreadable(9, true);
    EXPECT_EQ(AudioInputDeviceMonitor::inputChannelCount(hardware, 9), 0);
    EXPECT_EQ(AudioInputDeviceMonitor::clockTransport(hardware, 9), AudioClockTransport::other);
    EXPECT_EQ(AudioInputDeviceMonitor::stringProperty(hardware, 9, AudioDeviceStringSelector::uid),
              std::nullopt);
    EXPECT_EQ(AudioInputDeviceMonitor::inputChannelCount(hardware, 42), 0);
}

TEST(AudioInputDeviceMonitor, FollowsDeviceListChangesOnceListeningAndRemovesItsListener) {
    FakeAudioHardware hardware;
    hardware.addSource(fakeSource(1, "mic", "Mic", "pci"));
    {
        // The inner scope destroys the monitor while the hardware is still alive, so the listener
        // count can be checked afterwards.
        AudioInputDeviceMonitor monitor(hardware);
        int changes = 0;
        QObject::connect(&monitor, &AudioInputDeviceMonitor::devicesChanged, [&] { ++changes; });
        EXPECT_TRUE(monitor.devices().empty());

        // Called on the main thread, refresh() updates the list before it returns, so no events
        // need processing before the checks.
        monitor.refresh();
        EXPECT_EQ(uidsOf(monitor.devices()), QStringList{"mic"});
        EXPECT_EQ(changes, 1);

        hardware.addSource(fakeSource(2, "usb", "USB", "usb"));
        hardware.notifyDeviceListChanged(); // not listening yet
        // Gives a queued update the chance to arrive. Without this, an unchanged list would not
        // show that the notification was ignored.
        QCoreApplication::processEvents();
        EXPECT_EQ(uidsOf(monitor.devices()), QStringList{"mic"});

        monitor.startListening();
        monitor.startListening(); // a second registration replaces the first
        EXPECT_EQ(hardware.listenerCount(), 1);
        hardware.notifyDeviceListChanged();
        // The notification takes effect through the event loop, so the test waits for the signal.
        // It stops here on a timeout, as the later counts build on this one.
        ASSERT_TRUE(test::processEventsUntil([&] { return changes == 2; }));
        // The USB input moves ahead of the microphone although it was added later, so the ranking
        // is applied again on an update.
        EXPECT_EQ(uidsOf(monitor.devices()), (QStringList{"usb", "mic"}));

        hardware.removeSource(1);
        hardware.notifyDeviceListChanged();
        ASSERT_TRUE(test::processEventsUntil([&] { return changes == 3; }));
        EXPECT_EQ(uidsOf(monitor.devices()), QStringList{"usb"});
    }
    EXPECT_EQ(hardware.listenerCount(), 0);
}

TEST(AudioInputDeviceMonitor, AFailedRegistrationLeavesTheListUnfollowed) {
    FakeAudioHardware hardware;
    hardware.failListenerRegistration(true);
    AudioInputDeviceMonitor monitor(hardware);
    // The failed registration is not reported to the caller. It shows in the listener count and in
    // the list staying empty after a notification, while a manual refresh() still works.
    monitor.startListening();
    EXPECT_EQ(hardware.listenerCount(), 0);
    hardware.addSource(fakeSource(1, "mic", "Mic", "pci"));
    hardware.notifyDeviceListChanged();
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor.devices().empty());
    monitor.refresh();
    EXPECT_EQ(uidsOf(monitor.devices()), QStringList{"mic"});
}

TEST(AudioInputDeviceMonitor, ARefreshOffTheMainThreadAssignsOnTheMainThread) {
    FakeAudioHardware hardware;
    hardware.addSource(fakeSource(1, "mic", "Mic", "pci"));
    AudioInputDeviceMonitor monitor(hardware);
    // Joining first means refresh() has already returned when the list is checked. It is still
    // empty because the assignment waits for the main thread to process events, and that happens
    // in the next step.
    std::thread([&] { monitor.refresh(); }).join();
    EXPECT_TRUE(monitor.devices().empty());
    ASSERT_TRUE(test::processEventsUntil([&] { return !monitor.devices().empty(); }));
    EXPECT_EQ(uidsOf(monitor.devices()), QStringList{"mic"});
}

} // namespace
} // namespace harlune
