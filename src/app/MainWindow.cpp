#include "app/MainWindow.h"

#include "app/AppDelegate.h"
#include "app/BridgeCommands.h"
#include "app/ContentView.h"
#include "model/AppModel.h"
#include "ui/FramePacer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>

namespace harlune {

MainWindow::MainWindow(AppModel& model, AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent), model_(model), delegate_(delegate) {
    setWindowTitle(QStringLiteral("Vantrel"));
    content_ = new ContentView(model, this);
    setCentralWidget(content_);
    commands_ = new BridgeCommands(model, *this);
    // The tiles, the backdrop and the snapshots share one repaint per display frame.
    pacer_ = new FramePacer(*this);
    connect(&model, &AppModel::outputSnapshotApplied, pacer_, &FramePacer::frameSourceTicked);
    // The sizes are the content's: the menu bar stands above it inside the window.
    resize(defaultWidth, defaultHeight + menuBar()->sizeHint().height());
}

void MainWindow::bringToFront() {
    if (isMinimized()) {
        // Not showNormal(): that would also take a maximised or full-screen window out of it.
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    delegate_.windowDidAppear(model_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && AppDelegate::applicationShouldTerminateAfterLastWindowClosed()) {
        // Also when another window of the application (an About box) is still open.
        QCoreApplication::quit();
    }
}

} // namespace harlune
