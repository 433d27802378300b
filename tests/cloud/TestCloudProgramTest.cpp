// The local test cloud as `scripts/run --local-cloud` starts it: the program announces this
// build's own version, so no update notice shows (the test cloud the other tests use still asks
// for one); it keeps the devices it linked and its port in a state file under the user's state
// folder, so a second run accepts a bridge linked in the first; a missing or corrupt state file
// reads as empty; and an idle cloud ends at once on SIGTERM.

#include "CloudFixture.h"
#include "model/BuildIdentity.h"
#include "model/CloudLinkRules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace harlune {
namespace {

using test::complete;

// One run of the program in `home`, with XDG_STATE_HOME pointing below it; stopped by its
// process id.
class CloudProgram {
public:
    explicit CloudProgram(const QTemporaryDir& home) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath("state"));
        process_.setProcessEnvironment(environment);
#ifdef HARLUNE_TEST_CLOUD_PROGRAM
        process_.start(QStringLiteral(HARLUNE_TEST_CLOUD_PROGRAM), {});
#endif
    }
    ~CloudProgram() {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(5000);
        }
    }

    // The address it prints as its first line; empty when it did not start.
    QUrl address() {
        if (!address_.isEmpty()) {
            return address_;
        }
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < 20000 &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
        }
        if (process_.canReadLine()) {
            address_ = QUrl(QString::fromUtf8(process_.readLine()).trimmed());
        }
        return address_;
    }
    // Sends SIGTERM; the milliseconds until it ended, or -1 when it did not within 5 s.
    qint64 terminate() {
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(5000)) {
            return -1;
        }
        return took.elapsed();
    }
    int exitCode() const {
        return process_.exitCode();
    }
    QString errors() {
        return QString::fromUtf8(process_.readAllStandardError());
    }

private:
    QProcess process_;
    QUrl address_;
};

QString statePath(const QTemporaryDir& home) {
    return home.filePath("state/harlune/test-cloud.json");
}

// Pairs a bridge the way the bridge does; the token the cloud handed out, or empty.
QString pair(const BridgeAPIClient& client) {
    const CloudResult<PairingStartResponse> start = complete(client.startPairing());
    if (!start) {
        ADD_FAILURE() << "pairing start failed: " << start.error().description().toStdString();
        return {};
    }
    const CloudResult<PairingStatusResponse> status =
        complete(client.pollPairingStatus(start.value().code));
    if (!status || status.value().status != "complete" || !status.value().deviceToken) {
        ADD_FAILURE() << "the pairing did not complete";
        return {};
    }
    return *status.value().deviceToken;
}

// Whether `token` is accepted for the account information.
bool accepted(const BridgeAPIClient& client, const QString& token) {
    return bool(complete(client.fetchSessionInfo(token)));
}

class TestCloudProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef HARLUNE_TEST_CLOUD_PROGRAM
        FAIL() << "built without the test cloud program";
#endif
        ASSERT_TRUE(home_.isValid());
    }
    BridgeAPIClient client(const QUrl& base) const {
        return BridgeAPIClient(base, session_);
    }

    QTemporaryDir home_;
    std::shared_ptr<NetworkURLSession> session_ = std::make_shared<NetworkURLSession>();
};

TEST_F(TestCloudProgramTest, TheProgramAnnouncesThisBuildSoNoUpdateNoticeShows) {
    CloudProgram program(home_);
    const QUrl base = program.address();
    ASSERT_FALSE(base.isEmpty()) << program.errors().toStdString();
    test::TestCloud forTests;
    ASSERT_TRUE(forTests.start());

    struct Case {
        const char* name;
        QUrl base;
        bool notice;
    };
    const Case cases[] = {
        {"the program, as scripts/run starts it", base, false},
        {"the test cloud as the tests of the notice use it", forTests.baseUrl(), true},
    };
    for (const Case& c : cases) {
        const CloudResult<BridgeAPIVersionResponse> health =
            complete(client(c.base).fetchAPIVersion());
        ASSERT_TRUE(health) << c.name;
        const std::optional<QUrl> notice = CloudLinkRules::updateDownloadURL(
            BuildIdentity::apiVersionIdentifier(), health.value(), c.base);
        EXPECT_EQ(notice.has_value(), c.notice) << c.name;
    }
    EXPECT_EQ(complete(client(base).fetchAPIVersion()).value().apiVersion,
              BuildIdentity::apiVersionIdentifier());
    EXPECT_GE(program.terminate(), 0);
}

TEST_F(TestCloudProgramTest, ASecondRunAcceptsTheDevicesTheFirstLinked) {
    QUrl firstBase;
    QString token;
    {
        CloudProgram first(home_);
        firstBase = first.address();
        ASSERT_FALSE(firstBase.isEmpty()) << first.errors().toStdString();
        EXPECT_FALSE(accepted(client(firstBase), QStringLiteral("never-linked")));
        token = pair(client(firstBase));
        ASSERT_FALSE(token.isEmpty());
        EXPECT_TRUE(accepted(client(firstBase), token));
        ASSERT_GE(first.terminate(), 0);
        EXPECT_EQ(first.exitCode(), 0);
    }

    // The state: the port and the linked device, written whole, with no temporary file left.
    QFile file(statePath(home_));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the state file is written";
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(state.value("port").toInt(), firstBase.port());
    EXPECT_EQ(state.value("devices").toArray(), QJsonArray{token});
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList{"test-cloud.json"});

    {
        CloudProgram second(home_);
        const QUrl secondBase = second.address();
        EXPECT_EQ(secondBase, firstBase) << "the same address, so the bridge finds its token";
        EXPECT_TRUE(accepted(client(secondBase), token)) << "the bridge links again";
        EXPECT_FALSE(accepted(client(secondBase), QStringLiteral("never-linked")));
        ASSERT_GE(second.terminate(), 0);
    }

    // With the port taken the cloud listens elsewhere, says so, and keeps the device.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(firstBase.port())));
    CloudProgram third(home_);
    const QUrl thirdBase = third.address();
    ASSERT_FALSE(thirdBase.isEmpty());
    EXPECT_NE(thirdBase.port(), firstBase.port());
    EXPECT_TRUE(accepted(client(thirdBase), token));
    ASSERT_GE(third.terminate(), 0);
    EXPECT_TRUE(third.errors().contains("is taken"));
}

TEST_F(TestCloudProgramTest, AMissingOrCorruptStateFileReadsAsEmpty) {
    struct Case {
        const char* name;
        std::optional<QByteArray> contents; // none: no file at all
    };
    const Case cases[] = {
        {"no file", std::nullopt},
        {"an empty file", QByteArray()},
        {"not JSON", QByteArray("port=4041\n\x01\xff")},
        {"a JSON array", QByteArray("[4041, \"token\"]")},
        {"wrong kinds", QByteArray(R"({"port": "4041", "devices": [1, null, {}, ""]})")},
        {"a port out of range", QByteArray(R"({"port": 70000, "devices": "token"})")},
        {"cut off", QByteArray(R"({"port": 4041, "devices": ["tok)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        if (c.contents) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(statePath(home)).path()));
            QFile file(statePath(home));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.contents);
        }
        CloudProgram program(home);
        const QUrl base = program.address();
        ASSERT_FALSE(base.isEmpty()) << program.errors().toStdString();
        EXPECT_FALSE(accepted(client(base), QStringLiteral("token")));
        const QString token = pair(client(base));
        EXPECT_TRUE(accepted(client(base), token));
        ASSERT_GE(program.terminate(), 0);

        QFile file(statePath(home));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(state.value("port").toInt(), base.port()) << "written anew";
        EXPECT_EQ(state.value("devices").toArray(), QJsonArray{token});
    }
}

TEST_F(TestCloudProgramTest, AnIdleCloudEndsOnSigterm) {
    CloudProgram program(home_);
    const QUrl base = program.address();
    ASSERT_FALSE(base.isEmpty()) << program.errors().toStdString();
    // Idle after a linked bridge's traffic.
    const QString token = pair(client(base));
    ASSERT_TRUE(accepted(client(base), token));
    const qint64 took = program.terminate();
    ASSERT_GE(took, 0) << "it did not end within 5 s";
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace harlune
