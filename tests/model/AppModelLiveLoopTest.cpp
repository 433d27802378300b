// The whole loop over the real stack, on the Qt event loop in real time: the private PulseAudio
// daemon of scripts/services/pulseaudio.sh plays a tone burst into a USB-looking microphone, the
// real capture analyses it, the engine host runs the test engine script with a one-fixture show,
// and the UDP transport sends ArtDmx to a receiver on a loopback address, whose dimmer channel
// rises with the tone and falls back after it.

#include "model/AppModel.h"
#include "support/ArtDmxLog.h"
#include "support/EventLoop.h"
#include "support/PulseTestDaemon.h"
#include "support/TestEngineScript.h"
#include "support/TestModelHarness.h"
#include "support/UdpReceiver.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace harlune {
namespace {

QJsonObject oneFixtureShow() {
    const QJsonObject fixture{{QStringLiteral("id"), QStringLiteral("par-1")},
                              {QStringLiteral("universe"), 1},
                              {QStringLiteral("address"), 1},
                              {QStringLiteral("x"), 0},
                              {QStringLiteral("y"), 0}};
    return QJsonObject{
        {QStringLiteral("summary"), QJsonObject{{QStringLiteral("id"), QStringLiteral("live")}}},
        {QStringLiteral("fixtures"), QJsonArray{fixture}},
    };
}

TEST(LiveEngineLoop, ATonePlayedIntoAUSBMicrophoneDrivesTheArtDmxLevels) {
    const QString problem = test::pulseTestDaemonProblem();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    test::PulseTestMicrophone usb(QStringLiteral("Harlune Live USB Microphone"));
    ASSERT_TRUE(usb.loaded());
    const std::string address = test::uniqueLoopbackAddress();
    test::UdpReceiver receiver(address.c_str(), ArtNetSender::artNetPort, true);
    ASSERT_TRUE(receiver.isOpen()) << receiver.error();

    test::TestModelHarness::Options options;
    options.realTime = true;
    options.realEngine = true;
    options.pulseAudio = true;
    options.realArtNetTransport = true;
    test::TestModelHarness harness(options);
    AppModel& model = harness.model();

    // The device list comes once libpulse has connected to the daemon. Other tests may load
    // USB-looking sources of their own at the same time, so the operator's pick names this one.
    const auto listed = [&] {
        const auto& devices = model.audioDevices().devices();
        return std::any_of(devices.begin(), devices.end(),
                           [&](const AudioInputDeviceInfo& d) { return d.uid == usb.sourceName; });
    };
    ASSERT_TRUE(test::processEventsUntil(listed, 5000)) << "the microphone was never listed";
    model.startAudioDeviceMonitoring();
    model.selectAudioInputDevice(usb.sourceName);
    ASSERT_EQ(model.activeAudioDeviceUID(), usb.sourceName);
    EXPECT_EQ(model.audioInputKind(), AudioInputSourceKind::usb);

    EngineHosting& engine = model.engine();
    engine.loadHarness(test::lowBandFollowingEngineScript());
    ASSERT_TRUE(engine.loadShow(oneFixtureShow(), {}));
    engine.applyControl({.modeId = QStringLiteral("pulse"), .manualDimmer = 1.0});
    ASSERT_TRUE(engine.hasRealizedShow());

    model.setEnttecEnabled(false);
    model.setArtnetEnabled(true);
    model.setArtnetHost(QString::fromStdString(address));
    model.setRoutes({{1, UniverseRoute::ArtNet{0}}});

    model.startEngineLoop();
    ASSERT_TRUE(model.isListening()) << model.statusMessage().toStdString();
    ASSERT_TRUE(model.mic().isCapturing());

    test::ArtDmxLog dimmer(receiver);
    ASSERT_TRUE(dimmer.until([&] { return dimmer.packets.size() >= 30; }, 5000))
        << "no ArtDmx from the loop";
    EXPECT_EQ(dimmer.last(), 0) << "dark before the tone";

    const test::PulseTonePlayer tone(usb.sinkName, 100, 1.5);
    ASSERT_TRUE(tone.started());
    ASSERT_TRUE(dimmer.until([&] { return dimmer.litRun() >= 20; }, 8000))
        << "the tone did not hold the dimmer up; last " << int(dimmer.last()) << ", low band "
        << model.mic().bandLevels().low << " dB";
    ASSERT_TRUE(dimmer.until([&] { return dimmer.last() == 0; }, 8000))
        << "the dimmer did not fall back after the tone; last " << int(dimmer.last());

    model.stopEngineLoop();
}

} // namespace
} // namespace harlune
