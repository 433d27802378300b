// The whole bridge, headless, over real services only: the local test cloud (pairing, bootstrap,
// the engine harness with the test engine script, configuration, the show-updates websocket),
// the private PulseAudio daemon with a USB-looking microphone playing audio, the Secret Service
// keyring for the device token, and ArtDmx to a receiver on a loopback address. In real time on
// the Qt event loop, each step waiting generously for the event it needs.
//
// From an empty cache the bridge pairs, connects and lights: the dimmer follows a tone, a live
// control state from the websocket changes the fixture's colour, the cloud goes away and the
// lighting goes on, and the operator signs out. A second start then lights from the offline
// cache alone.

#include "model/AppModel.h"
#include "platform/SecretServiceCredentialStore.h"
#include "support/ArtDmxLog.h"
#include "support/EventLoop.h"
#include "support/HeadlessBridge.h"
#include "support/InMemoryPreferencesStore.h"
#include "support/ModelDocuments.h"
#include "support/PulseTestDaemon.h"
#include "support/SecretServiceCheck.h"
#include "support/TestCloud.h"
#include "support/TestModelHarness.h"
#include "support/UdpReceiver.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using namespace test;

constexpr std::size_t kDimmer = LiveShowChannel::dimmer;
constexpr std::size_t kRed = LiveShowChannel::red;
constexpr std::size_t kBlue = LiveShowChannel::blue;

// The token the keyring itself holds for `server`, read afresh (no copy of this run's).
std::optional<QString> keyringToken(const QUrl& server) {
    OfflineShowCache fresh(std::make_shared<InMemoryPreferencesStore>(),
                           std::make_shared<SecretServiceCredentialStore>());
    return fresh.authToken(server);
}

TEST(BridgeEndToEnd, PairsLightsFollowsTheCloudOutlivesItSignsOutAndStartsAgainFromTheCache) {
    const QString pulseProblem = pulseTestDaemonProblem();
    ASSERT_TRUE(pulseProblem.isEmpty()) << pulseProblem.toStdString();
    const QString keyringProblem = secretServiceProblem();
    ASSERT_TRUE(keyringProblem.isEmpty()) << keyringProblem.toStdString();
    PulseTestMicrophone usb(QStringLiteral("Harlune End-to-End USB Microphone"));
    ASSERT_TRUE(usb.loaded());
    const std::string address = uniqueLoopbackAddress();
    UdpReceiver receiver(address.c_str(), ArtNetSender::artNetPort, true);
    ASSERT_TRUE(receiver.isOpen()) << receiver.error();
    ArtDmxLog wire(receiver);

    TestCloud cloud;
    ASSERT_TRUE(cloud.start()) << "the local test cloud did not start";
    serveLiveShow(cloud);

    // The operator's outputs from an earlier session; nothing else is cached.
    const std::shared_ptr<TestModelStorage> storage =
        headlessBridgeStorage(address, std::make_shared<SecretServiceCredentialStore>());
    ASSERT_TRUE(storage != nullptr);

    {
        TestModelHarness harness(headlessBridgeOptions(cloud, storage));
        AppModel& model = harness.model();
        model.bootstrap();
        EXPECT_FALSE(model.hasOfflineWorkspace());
        EXPECT_FALSE(model.isListening()) << "nothing to light before the first connect";
        ASSERT_TRUE(chooseAudioInput(model, usb.sourceName))
            << "the USB microphone was never listed";
        ASSERT_TRUE(
            processEventsUntil([&] { return model.appUpdateDownloadURL().has_value(); }, 10000))
            << "no update notice, though the test cloud's health check names another build";
        EXPECT_EQ(model.connectionStatus(), ConnectionStatus::disconnected) << "no token yet";

        // Pair: the approval page opens, the cloud approves at the first poll.
        (void)model.startPairing();
        ASSERT_TRUE(processEventsUntil(
            [&] { return model.connectionStatus() == ConnectionStatus::connected; }, 20000))
            << "not linked; status: " << model.statusMessage().toStdString();
        ASSERT_EQ(harness.urlOpener().opened.size(), 1);
        EXPECT_EQ(harness.urlOpener().opened[0].path(), "/pair/" + cloud.pairingCode());
        EXPECT_EQ(harness.cache().authToken(model.serverURL()), cloud.deviceToken());
        EXPECT_EQ(keyringToken(model.serverURL()), cloud.deviceToken())
            << "the token is in the keyring, for the next start";
        EXPECT_TRUE(model.hasOfflineWorkspace());
        ASSERT_TRUE(model.isListening()) << model.statusMessage().toStdString();
        EXPECT_EQ(model.mic().activeDeviceUID(), usb.sourceName);
        ASSERT_TRUE(cloud.waitForShowUpdatesClients(1, 10000)) << "the websocket did not open";
        ASSERT_TRUE(processEventsUntil([&] { return model.sessionInfo().has_value(); }, 10000));

        // The DMX follows the audio: dark, lit while a tone plays, dark again.
        ASSERT_TRUE(wire.until([&] { return wire.packets.size() >= 30; }, 10000))
            << "no ArtDmx from the loop";
        EXPECT_EQ(wire.last(kDimmer), 0) << "dark before the tone";
        EXPECT_EQ(wire.last(kRed), 255) << "the configuration's Rave theme is red";
        {
            const PulseTonePlayer tone(usb.sinkName, 100, 1.5);
            ASSERT_TRUE(tone.started());
            ASSERT_TRUE(wire.until([&] { return wire.litRun(kDimmer) >= 20; }, 10000))
                << "the tone did not hold the dimmer up; last " << int(wire.last(kDimmer));
        }
        ASSERT_TRUE(wire.until([&] { return wire.last(kDimmer) == 0; }, 10000))
            << "the dimmer did not fall back after the tone";

        // A live control state from the cloud changes the output.
        cloud.sendShowUpdate(
            document({{"type", "control_state"}, {"data", QJsonObject{{"theme_name", "Ocean"}}}}));
        ASSERT_TRUE(
            wire.until([&] { return wire.last(kBlue) == 255 && wire.last(kRed) == 0; }, 10000))
            << "the Ocean theme never reached the wire";
        EXPECT_EQ(model.selectedThemeName(), "Ocean");

        // The cloud goes away (its port now refuses connections): the lighting goes on.
        cloud.stop();
        wire.clear();
        ASSERT_TRUE(wire.until([&] { return wire.packets.size() >= 60; }, 10000))
            << "the lighting stopped with the cloud";
        EXPECT_EQ(wire.last(kBlue), 255);
        EXPECT_EQ(model.connectionStatus(), ConnectionStatus::connected);

        // Sign out: the notice finds nobody; the token goes; the cache keeps the lights on.
        model.reauthenticate();
        EXPECT_EQ(model.connectionStatus(), ConnectionStatus::disconnected);
        EXPECT_EQ(model.statusMessage(),
                  "Signed out of cloud — log in from Connections to sync again.");
        EXPECT_EQ(harness.cache().authToken(model.serverURL()), std::nullopt);
        EXPECT_EQ(keyringToken(model.serverURL()), std::nullopt);
        EXPECT_FALSE(model.hasShowUpdatesChannel());
        wire.clear();
        ASSERT_TRUE(wire.until([&] { return wire.packets.size() >= 10; }, 10000))
            << "the lighting stopped with the sign-out";
    }

    // A second start, from the offline cache alone: the cloud is gone and no token is stored.
    wire.clear();
    TestModelHarness restarted(headlessBridgeOptions(cloud, storage));
    AppModel& model = restarted.model();
    model.bootstrap();
    EXPECT_TRUE(model.hasOfflineWorkspace());
    EXPECT_TRUE(model.isListening()) << model.statusMessage().toStdString();
    ASSERT_TRUE(wire.until([&] { return !wire.packets.empty(); }, 10000))
        << "no ArtDmx from the cache";
    EXPECT_EQ(model.selectedThemeName(), "Ocean") << "the workspace came back";
    ASSERT_TRUE(wire.until([&] { return wire.last(kBlue) == 255; }, 10000))
        << "the cached theme does not light";
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return model.statusMessage() ==
                   "You’re offline — log in from Connections when you can.";
        },
        10000));
    EXPECT_EQ(model.connectionStatus(), ConnectionStatus::disconnected);
}

} // namespace
} // namespace harlune
