// The program itself, started as a user starts it: `harlune --server URL` against the local test
// cloud with its test show, in fresh HOME, XDG and runtime folders, with the private PulseAudio
// daemon (a USB-looking microphone on it) and the private Secret Service. The bridge links, loads
// the show, sends ArtDmx to a receiver on 127.0.0.1, and on SIGTERM sends its disconnect notice
// and exits cleanly. A second start for the same user raises the first and ends; a crashed
// bridge never blocks the next start.
//
// The bridge looks for Art-Net nodes by broadcasting on every interface, so this runs in a
// network namespace of its own that holds only the loopback interface (CTest starts it under
// `unshare -n`); outside one the test fails instead of sending anything off this machine.

#include "cloud/BridgeServerConfig.h"
#include "platform/JsonFilePreferencesStore.h"
#include "platform/SecretServiceCredentialStore.h"
#include "show/OfflineShowCache.h"
#include "support/EventLoop.h"
#include "support/FreshUser.h"
#include "support/LoopbackOnly.h"
#include "support/PulseTestDaemon.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestShowCloud.h"
#include "support/UdpReceiver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>

namespace harlune {
namespace {

using namespace std::chrono_literals;

// The requests the cloud received, one "METHOD path" a line, for failure messages.
std::string requestLog(const test::TestCloud& cloud) {
    std::string log;
    for (const test::CloudRequest& request : cloud.requests()) {
        log += request.method.toStdString() + ' ' + request.path.toStdString() + '\n';
    }
    return log;
}

// An ArtDmx packet: "Art-Net\0", then OpDmx 0x5000 little-endian.
bool isArtDmx(const std::vector<std::uint8_t>& datagram) {
    return datagram.size() >= 18 && std::equal(datagram.begin(), datagram.begin() + 8, "Art-Net") &&
           datagram[8] == 0x00 && datagram[9] == 0x50;
}

// A bridge started as a child process, killed when the test ends however it ends.
struct BridgeProcess {
    QProcess process;

    ~BridgeProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    qint64 id() const { return process.processId(); }
    std::string output() { return process.readAll().toStdString(); }
};

// What every test of the program needs: the services, a receiver for Art-Net, the local test
// cloud with its show, and a user who linked a bridge to that cloud before, with Art-Net output
// switched on (it is off until the operator turns it on): the device token is in the keyring
// and the switch in the preferences. A pairing needs a click on "Link to Cloud", which a program
// without a display cannot get; the window's tests pair through the real button.
class HarluneProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList outside = test::outsideInterfaces();
        ASSERT_TRUE(outside.isEmpty())
            << "run this test in a network namespace with only loopback (unshare -n, as CTest "
               "does); interfaces up here: "
            << outside.join(", ").toStdString();
        const QString pulseProblem = test::pulseTestDaemonProblem();
        ASSERT_TRUE(pulseProblem.isEmpty()) << pulseProblem.toStdString();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "the private Secret Service is not running: source "
               "scripts/services/secret-service.sh";

        usb_ = std::make_unique<test::PulseTestMicrophone>(
            QStringLiteral("Harlune Program USB Microphone"));
        ASSERT_TRUE(usb_->loaded());
        ASSERT_TRUE(receiver_.isOpen()) << receiver_.error();
        test::serveTestShow(cloud_, test::testEngineScript());
        ASSERT_TRUE(cloud_.start()) << "the local test cloud did not start";

        ASSERT_TRUE(home_.isValid());
        OfflineShowCache cache(std::make_shared<JsonFilePreferencesStore>(
                                   home_.filePath(".config/VantrelBridge/preferences.json")),
                               std::make_shared<SecretServiceCredentialStore>(),
                               home_.filePath("unused"));
        const std::optional<CredentialStoreError> stored =
            cache.saveAuthToken(cloud_.deviceToken(), cloud_.baseUrl());
        ASSERT_FALSE(stored.has_value()) << stored->description().toStdString();
        cache.saveArtNetConfig(true, QStringLiteral("127.0.0.1"));
        environment_ = test::freshUserEnvironment(home_);
    }

    // Starts `harlune --server <the test cloud>` as this test's user.
    ::testing::AssertionResult start(BridgeProcess& bridge) {
        bridge.process.setProcessEnvironment(environment_);
        bridge.process.setProcessChannelMode(QProcess::MergedChannels);
        bridge.process.start(QStringLiteral(HARLUNE_PROGRAM),
                             {QStringLiteral("--server"), cloud_.baseUrl().toString()});
        if (!bridge.process.waitForStarted(10000)) {
            return ::testing::AssertionFailure() << bridge.process.errorString().toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    // Reads the ArtDmx that arrived, counting them by the port they came from.
    void collectArtDmx() {
        std::uint16_t from = 0;
        while (const auto datagram = receiver_.receive(0ms, &from)) {
            if (isArtDmx(*datagram)) {
                ++artDmxFrom_[from];
            }
        }
    }
    int artDmxCount() const {
        int count = 0;
        for (const auto& [port, sent] : artDmxFrom_) {
            count += sent;
        }
        return count;
    }
    // Waits until `count` more ArtDmx have arrived.
    ::testing::AssertionResult awaitArtDmx(int count, BridgeProcess& from) {
        const int before = artDmxCount();
        if (!test::processEventsUntil(
                [&] {
                    collectArtDmx();
                    return artDmxCount() >= before + count;
                },
                30000)) {
            return ::testing::AssertionFailure()
                   << "no ArtDmx arrived on 127.0.0.1:6454 (" << artDmxCount() - before
                   << "); the cloud was asked:\n"
                   << requestLog(cloud_) << "the bridge said:\n"
                   << from.output();
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<test::PulseTestMicrophone> usb_;
    test::UdpReceiver receiver_{"127.0.0.1", 6454, true};
    test::TestCloud cloud_;
    QTemporaryDir home_;
    QProcessEnvironment environment_;
    std::map<std::uint16_t, int> artDmxFrom_;
};

TEST_F(HarluneProgram, LinksLoadsTheShowSendsArtDmxAndQuitsCleanlyOnSigterm) {
    BridgeProcess bridge;
    ASSERT_TRUE(start(bridge));
    const auto requested = [this](const char* path) {
        return !cloud_.requestsTo(QString::fromLatin1(path)).isEmpty();
    };
    ASSERT_TRUE(
        test::processEventsUntil([&] { return requested("/api/runtime/bootstrap"); }, 30000))
        << "the bridge never asked for its show; it said:\n"
        << bridge.output();
    EXPECT_EQ(cloud_.requestsTo("/api/runtime/bootstrap").front().header("Authorization"),
              "Bearer " + cloud_.deviceToken().toUtf8());
    EXPECT_TRUE(requested("/bridge-harness/v1/engine.js")) << "the engine script was loaded";

    ASSERT_TRUE(awaitArtDmx(10, bridge));
    ASSERT_EQ(bridge.process.state(), QProcess::Running);

    QElapsedTimer quitting;
    quitting.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(bridge.id()), SIGTERM), 0);
    // The notice can hold the program for 2.0 s at most; the rest is room for a busy machine.
    const bool ended = bridge.process.waitForFinished(10000);
    ASSERT_TRUE(ended) << "the bridge did not end on SIGTERM; it said:\n" << bridge.output();
    EXPECT_EQ(bridge.process.exitStatus(), QProcess::NormalExit) << bridge.output();
    EXPECT_EQ(bridge.process.exitCode(), 0) << bridge.output();
    EXPECT_LT(quitting.elapsed(), 6000) << "the notice's wait is bounded at 2.0 s";
    const QList<test::CloudRequest> notices = cloud_.requestsTo("/api/bridge/disconnect");
    ASSERT_EQ(notices.size(), 1) << "the disconnect notice at quit";
    EXPECT_EQ(notices.front().header("Authorization"), "Bearer " + cloud_.deviceToken().toUtf8());

    // What the next start will light without the cloud.
    EXPECT_TRUE(QFileInfo::exists(home_.filePath(".local/share/VantrelBridge")))
        << "the offline workspace folder";
}

// Started again while it runs (a second click on its icon), the bridge does not open a second
// bridge beside the first, which would send a second stream of ArtDmx for every universe and
// write the same settings and cache: the second start asks the first to bring its window to
// the front, says so, and ends with 0, having sent nothing; the first runs on undisturbed.
TEST_F(HarluneProgram, ASecondStartRaisesTheRunningBridgeAndEndsWithoutSending) {
    BridgeProcess first;
    ASSERT_TRUE(start(first));
    ASSERT_TRUE(awaitArtDmx(10, first));
    ASSERT_EQ(artDmxFrom_.size(), 1u) << "one bridge, one socket";
    const std::uint16_t firstPort = artDmxFrom_.begin()->first;
    const qsizetype bootstraps = cloud_.requestsTo("/api/runtime/bootstrap").size();

    BridgeProcess second;
    QElapsedTimer handing;
    handing.start();
    ASSERT_TRUE(start(second));
    const bool ended = test::processEventsUntil(
        [&] {
            collectArtDmx();
            return second.process.state() == QProcess::NotRunning;
        },
        15000);
    ASSERT_TRUE(ended) << "a second start kept running beside the first; it said:\n"
                       << second.output();
    const std::string said = second.output();
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(second.process.exitCode(), 0) << said;
    EXPECT_NE(said.find("Vantrel is already running (process " + std::to_string(first.id()) +
                        "); its window was brought to the front."),
              std::string::npos)
        << "the first bridge answered that it raised its window; the second start said:\n"
        << said;
    EXPECT_LT(handing.elapsed(), 5000) << "handing over takes no noticeable time";

    // The first goes on sending; nothing else ever sent.
    ASSERT_TRUE(awaitArtDmx(30, first));
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(artDmxFrom_.size(), 1u) << "ArtDmx from a second socket";
    EXPECT_EQ(artDmxFrom_.begin()->first, firstPort);
    EXPECT_EQ(cloud_.requestsTo("/api/runtime/bootstrap").size(), bootstraps)
        << "the second start never linked to the cloud";

    ASSERT_EQ(::kill(static_cast<pid_t>(first.id()), SIGTERM), 0);
    ASSERT_TRUE(first.process.waitForFinished(10000)) << first.output();
    EXPECT_EQ(first.process.exitCode(), 0) << first.output();
}

// A bridge that crashed (here SIGKILL, which leaves its lock file and its socket behind) never
// stands in the way of the next start: that one runs as the bridge, sends ArtDmx, and a start
// after it finds it and raises it.
TEST_F(HarluneProgram, AStartAfterACrashedBridgeRunsNormally) {
    BridgeProcess crashed;
    ASSERT_TRUE(start(crashed));
    ASSERT_TRUE(awaitArtDmx(10, crashed));
    ASSERT_EQ(::kill(static_cast<pid_t>(crashed.id()), SIGKILL), 0);
    ASSERT_TRUE(crashed.process.waitForFinished(10000));
    const QDir runtime(environment_.value(QStringLiteral("XDG_RUNTIME_DIR")));
    EXPECT_TRUE(runtime.exists(QStringLiteral("harlune-bridge.lock"))) << "left behind";
    EXPECT_TRUE(runtime.exists(QStringLiteral("harlune-bridge.socket"))) << "left behind";
    collectArtDmx();
    const std::size_t socketsBefore = artDmxFrom_.size();

    BridgeProcess next;
    ASSERT_TRUE(start(next));
    ASSERT_TRUE(awaitArtDmx(10, next));
    EXPECT_EQ(next.process.state(), QProcess::Running) << next.output();
    EXPECT_GT(artDmxFrom_.size(), socketsBefore) << "the new bridge sends from its own socket";

    BridgeProcess again;
    ASSERT_TRUE(start(again));
    ASSERT_TRUE(again.process.waitForFinished(15000)) << again.output();
    const std::string said = again.output();
    EXPECT_EQ(again.process.exitCode(), 0) << said;
    EXPECT_NE(said.find("(process " + std::to_string(next.id()) + ")"), std::string::npos)
        << "the bridge after the crash answers on a socket of its own; the start said:\n"
        << said;

    ASSERT_EQ(::kill(static_cast<pid_t>(next.id()), SIGTERM), 0);
    ASSERT_TRUE(next.process.waitForFinished(10000)) << next.output();
    EXPECT_EQ(next.process.exitCode(), 0) << next.output();
}

} // namespace
} // namespace harlune
