// The bridge's program: the application over the one model, which lives until the program ends.
// Arguments: "--server URL" or "--local" choose the cloud server. One bridge runs per user: a
// second start brings the running window to the front and ends.

#include "app/HarluneApp.h"
#include "app/MainWindow.h"
#include "app/QuitSignals.h"
#include "app/SingleBridge.h"
#include "model/AppModel.h"
#include "model/ModelServices.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // First, and cheap (one open and one flock): a second start hands over before it opens a
    // display, a socket or the keyring, and sends nothing.
    harlune::SingleBridge single(harlune::SingleBridge::userFolder());
    if (const std::optional<int> exitCode = single.claimOrHandOver()) {
        return *exitCode;
    }
    QApplication app(argc, argv);
    // Connected before the termination steps, which may wait 2 s for the cloud: while the bridge
    // quits, a new start waits for the lock instead of for an answer.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &single,
                     &harlune::SingleBridge::stopListening);
    harlune::HarluneApp::configure(app);
    const harlune::QuitSignals quitSignals;
    harlune::AppModel model(harlune::makeProductionModelServices(QApplication::arguments()));
    // Lighting from the offline cache starts here, before the window is built and before
    // anything asks the keyring or the network.
    model.bootstrap();
    harlune::HarluneApp harlune(model);
    if (single.holdsLock() && !single.listen([&harlune] { harlune.window().bringToFront(); })) {
        std::fprintf(stderr, "Vantrel: another start cannot bring this window to the front: %s\n",
                     single.problem().toLocal8Bit().constData());
    }
    return harlune.exec();
}
