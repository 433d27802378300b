// The local test cloud as a program of its own, for trying the bridge without an account:
// it serves the test show and approves every pairing at once, prints its address as the first
// line of standard output, and runs until SIGINT or SIGTERM, which end it at once. Loopback
// only.
//
//     harlune-test-cloud        → http://127.0.0.1:40123
//     harlune --server http://127.0.0.1:40123
//
// It announces this build's own API version, so the bridge shows no "out of date" notice. The
// devices it linked and the port it listened on are kept in "harlune/test-cloud.json" under the
// user's state folder ($XDG_STATE_HOME, else ~/.local/state): the next run listens on the same
// address when it can and accepts their tokens, so a bridge linked once links again by itself.

#include "core/AtomicFile.h"
#include "model/BuildIdentity.h"
#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestShowCloud.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// What one run leaves for the next.
struct CloudState {
    quint16 port = 0;
    QStringList devices;
};

QString stateFilePath() {
    QString folder = qEnvironmentVariable("XDG_STATE_HOME");
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        folder = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return folder + QStringLiteral("/harlune/test-cloud.json");
}

// A missing, unreadable or malformed file reads as no state; so does each malformed entry.
CloudState readState(const QString& path) {
    CloudState state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return state;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1 << 20));
    if (!document.isObject()) {
        return state;
    }
    const QJsonObject object = document.object();
    const double port = object.value(QStringLiteral("port")).toDouble(0);
    if (port >= 1 && port <= 65535 && port == double(int(port))) {
        state.port = quint16(port);
    }
    for (const QJsonValue& device : object.value(QStringLiteral("devices")).toArray()) {
        const QString token = device.toString();
        if (!token.isEmpty() && !state.devices.contains(token)) {
            state.devices.append(token);
        }
    }
    return state;
}

// Replaces the file as a whole, so a reader never finds half of it.
void writeState(const QString& path, const CloudState& state) {
    const QJsonObject object{
        {QStringLiteral("port"), int(state.port)},
        {QStringLiteral("devices"), QJsonArray::fromStringList(state.devices)}};
    const auto written = harlune::AtomicFile::writeFileAtomically(
        path, QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!written) {
        std::fprintf(stderr, "harlune-test-cloud: %s\n", qPrintable(written.error().description()));
    }
}

QByteArray healthDocument() {
    // This build's own identifier as the current and the published version: up to date.
    const QString version = harlune::BuildIdentity::apiVersionIdentifier();
    return QJsonDocument(QJsonObject{{QStringLiteral("api_version"), version},
                                     {QStringLiteral("published_api_version"), version},
                                     {QStringLiteral("app_download_url"),
                                      QStringLiteral("/downloads/vantrel-bridge.tar.gz")}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so only the wait below receives them.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    const QCoreApplication app(argc, argv);
    QFile script(harlune::test::testEngineScriptPath());
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "harlune-test-cloud: cannot read the test engine script %s: %s\n",
                     qPrintable(script.fileName()), qPrintable(script.errorString()));
        return 1;
    }
    const QString statePath = stateFilePath();
    CloudState state = readState(statePath);
    QMutex stateMutex; // the state is also written from the server's thread

    harlune::test::TestCloud cloud;
    harlune::test::serveTestShow(cloud, QString::fromUtf8(script.readAll()));
    cloud.setDocument(QStringLiteral("/api/health"), healthDocument());
    // Each run hands out a token of its own; the devices of earlier runs keep theirs.
    cloud.setDeviceToken(QStringLiteral("local-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces));
    cloud.setLinkedDevices(state.devices);
    cloud.setDeviceLinkedHandler([&](const QString& token) {
        QMutexLocker lock(&stateMutex);
        if (!state.devices.contains(token)) {
            state.devices.append(token);
            writeState(statePath, state);
        }
    });

    const quint16 earlierPort = state.port;
    bool listening = earlierPort != 0 && cloud.start(earlierPort);
    if (!listening) {
        if (earlierPort != 0) {
            std::fprintf(stderr,
                         "harlune-test-cloud: port %u is taken, so a bridge linked before must "
                         "link again\n",
                         unsigned(earlierPort));
        }
        listening = cloud.start();
    }
    if (!listening) {
        std::fprintf(stderr, "harlune-test-cloud: could not listen on 127.0.0.1\n");
        return 1;
    }
    {
        QMutexLocker lock(&stateMutex);
        if (state.port != cloud.port()) {
            state.port = cloud.port();
            writeState(statePath, state);
        }
    }
    std::printf("%s\n", qPrintable(cloud.baseUrl().toString()));
    std::fflush(stdout);

    int signalNumber = 0;
    sigwait(&quit, &signalNumber);
    cloud.stop();
    return 0;
}
