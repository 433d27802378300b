// The bridge's program: the application over the one model, which lives until the program ends.
// Arguments: "--server URL" or "--local" choose the cloud server.

#include "app/HarluneApp.h"
#include "app/QuitSignals.h"
#include "model/AppModel.h"
#include "model/ModelServices.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    harlune::HarluneApp::configure(app);
    const harlune::QuitSignals quitSignals;
    harlune::AppModel model(harlune::makeProductionModelServices(QApplication::arguments()));
    // Lighting from the offline cache starts here, before the window is built and before
    // anything asks the keyring or the network.
    model.bootstrap();
    harlune::HarluneApp harlune(model);
    return harlune.exec();
}
