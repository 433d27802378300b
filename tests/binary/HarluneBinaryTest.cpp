// The program itself, started as a user starts it: `harlune --server URL` against the local test
// cloud with its test show, in fresh HOME and XDG folders, with the private PulseAudio daemon (a
// USB-looking microphone on it) and the private Secret Service. The bridge links, loads the show,
// sends ArtDmx to a receiver on 127.0.0.1, and on SIGTERM sends its disconnect notice and exits
// cleanly.
//
// The bridge looks for Art-Net nodes by broadcasting on every interface, so this runs in a
// network namespace of its own that holds only the loopback interface (CTest starts it under
// `unshare -n`); outside one the test fails instead of sending anything off this machine.

#include "cloud/BridgeServerConfig.h"
#include "platform/JsonFilePreferencesStore.h"
#include "platform/SecretServiceCredentialStore.h"
#include "show/OfflineShowCache.h"
#include "support/EventLoop.h"
#include "support/PulseTestDaemon.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestShowCloud.h"
#include "support/UdpReceiver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ifaddrs.h>
#include <net/if.h>

namespace harlune {
namespace {

using namespace std::chrono_literals;

// The names of the interfaces that are up, other than loopback ones.
QStringList outsideInterfaces() {
    QStringList names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {QStringLiteral("(getifaddrs failed)")};
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_LOOPBACK) == 0 &&
            !names.contains(QString::fromLocal8Bit(entry->ifa_name))) {
            names.append(QString::fromLocal8Bit(entry->ifa_name));
        }
    }
    ::freeifaddrs(list);
    return names;
}

// An ArtDmx packet: "Art-Net\0", then OpDmx 0x5000 little-endian.
// The requests the cloud received, one "METHOD path" a line, for failure messages.
std::string requestLog(const test::TestCloud& cloud) {
    std::string log;
    for (const test::CloudRequest& request : cloud.requests()) {
        log += request.method.toStdString() + ' ' + request.path.toStdString() + '\n';
    }
    return log;
}

bool isArtDmx(const std::vector<std::uint8_t>& datagram) {
    return datagram.size() >= 18 && std::equal(datagram.begin(), datagram.begin() + 8, "Art-Net") &&
           datagram[8] == 0x00 && datagram[9] == 0x50;
}

TEST(HarluneProgram, LinksLoadsTheShowSendsArtDmxAndQuitsCleanlyOnSigterm) {
    const QStringList outside = outsideInterfaces();
    ASSERT_TRUE(outside.isEmpty())
        << "run this test in a network namespace with only loopback (unshare -n, as CTest "
           "does); interfaces up here: "
        << outside.join(", ").toStdString();
    const QString pulseProblem = test::pulseTestDaemonProblem();
    ASSERT_TRUE(pulseProblem.isEmpty()) << pulseProblem.toStdString();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        << "the private Secret Service is not running: source scripts/services/secret-service.sh";

    test::PulseTestMicrophone usb(QStringLiteral("Harlune Program USB Microphone"));
    ASSERT_TRUE(usb.loaded());
    test::UdpReceiver receiver("127.0.0.1", 6454, true);
    ASSERT_TRUE(receiver.isOpen()) << receiver.error();

    test::TestCloud cloud;
    test::serveTestShow(cloud, test::testEngineScript());
    ASSERT_TRUE(cloud.start()) << "the local test cloud did not start";
    const QUrl server = cloud.baseUrl();

    // A bridge that was linked to this server before, with Art-Net output switched on (it is
    // off until the operator turns it on): its device token is in the keyring and the switch
    // in its preferences. A pairing needs a click on "Link to Cloud", which a program without a
    // display cannot get; the window's tests pair through the real button.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        OfflineShowCache cache(std::make_shared<JsonFilePreferencesStore>(
                                   home.filePath(".config/VantrelBridge/preferences.json")),
                               std::make_shared<SecretServiceCredentialStore>(),
                               home.filePath("unused"));
        const std::optional<CredentialStoreError> stored =
            cache.saveAuthToken(cloud.deviceToken(), server);
        ASSERT_FALSE(stored.has_value()) << stored->description().toStdString();
        cache.saveArtNetConfig(true, QStringLiteral("127.0.0.1"));
    }

    QProcess bridge;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    bridge.setProcessEnvironment(environment);
    bridge.setProcessChannelMode(QProcess::MergedChannels);
    bridge.start(QStringLiteral(HARLUNE_PROGRAM), {QStringLiteral("--server"), server.toString()});
    ASSERT_TRUE(bridge.waitForStarted(10000)) << bridge.errorString().toStdString();
    // A failed assertion leaves no bridge running.
    const std::unique_ptr<QProcess, void (*)(QProcess*)> stopper(&bridge, [](QProcess* process) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    });
    const auto output = [&bridge] { return bridge.readAll().toStdString(); };

    const auto requested = [&cloud](const char* path) {
        return !cloud.requestsTo(QString::fromLatin1(path)).isEmpty();
    };
    ASSERT_TRUE(
        test::processEventsUntil([&] { return requested("/api/runtime/bootstrap"); }, 30000))
        << "the bridge never asked for its show; it said:\n"
        << output();
    EXPECT_EQ(cloud.requestsTo("/api/runtime/bootstrap").front().header("Authorization"),
              "Bearer " + cloud.deviceToken().toUtf8());
    EXPECT_TRUE(requested("/bridge-harness/v1/engine.js")) << "the engine script was loaded";

    int artDmx = 0;
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            while (const auto datagram = receiver.receive(0ms)) {
                artDmx += isArtDmx(*datagram) ? 1 : 0;
            }
            return artDmx >= 10;
        },
        30000))
        << "no ArtDmx arrived on 127.0.0.1:6454 (" << artDmx << "); the cloud was asked:\n"
        << requestLog(cloud) << "the bridge said:\n"
        << output();
    ASSERT_EQ(bridge.state(), QProcess::Running);

    QElapsedTimer quitting;
    quitting.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(bridge.processId()), SIGTERM), 0);
    // The notice can hold the program for 2.0 s at most; the rest is room for a busy machine.
    const bool ended = bridge.waitForFinished(10000);
    ASSERT_TRUE(ended) << "the bridge did not end on SIGTERM; it said:\n" << output();
    EXPECT_EQ(bridge.exitStatus(), QProcess::NormalExit) << output();
    EXPECT_EQ(bridge.exitCode(), 0) << output();
    EXPECT_LT(quitting.elapsed(), 6000) << "the notice's wait is bounded at 2.0 s";
    const QList<test::CloudRequest> notices = cloud.requestsTo("/api/bridge/disconnect");
    ASSERT_EQ(notices.size(), 1) << "the disconnect notice at quit";
    EXPECT_EQ(notices.front().header("Authorization"), "Bearer " + cloud.deviceToken().toUtf8());

    // What the next start will light without the cloud.
    EXPECT_TRUE(QFileInfo::exists(home.filePath(".local/share/VantrelBridge")))
        << "the offline workspace folder";
}

} // namespace
} // namespace harlune
