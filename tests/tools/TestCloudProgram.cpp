// The local test cloud as a program of its own, for trying the bridge without an account:
// it serves the test show and approves every pairing at once, prints its address as the first
// line of standard output, and runs until SIGINT or SIGTERM. Loopback only.
//
//     harlune-test-cloud        → http://127.0.0.1:40123
//     harlune --server http://127.0.0.1:40123

#include "support/TestCloud.h"
#include "support/TestEngineScript.h"
#include "support/TestShowCloud.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>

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
    harlune::test::TestCloud cloud;
    harlune::test::serveTestShow(cloud, QString::fromUtf8(script.readAll()));
    if (!cloud.start()) {
        std::fprintf(stderr, "harlune-test-cloud: could not listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(cloud.baseUrl().toString()));
    std::fflush(stdout);

    int signalNumber = 0;
    sigwait(&quit, &signalNumber);
    cloud.stop();
    return 0;
}
