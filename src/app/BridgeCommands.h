#pragma once
// The menu bar of the main window: the "Vantrel" application menu and the menus "Show",
// "Controls", "Window" and "Help". They give menu and keyboard access to every screen and control:
// navigation writes the model's `modeControlTab`, `homeControl` and `screen` in that order, the
// choice lists (shows, modes, themes) mark the model's selection, and every list, check mark and
// enabled state follows the model as it changes. Keys follow the desktop's habits: Ctrl where
// other systems use Command, F11 for full screen, Ctrl+Q to quit.
//
// The commands keep no state beyond the items they show. Main thread only.

#include "dmx/UniverseRoute.h"
#include "show/BootstrapViewData.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <vector>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

namespace harlune {

class AppModel;

class BridgeCommands final : public QObject {
    Q_OBJECT

public:
    // Builds the menus into `window`'s menu bar.
    BridgeCommands(AppModel& model, QMainWindow& window);

    // The production cloud's support page, whatever server this run uses.
    static QUrl supportURL();
    // An item title made from data: shown as written ("&" is no mnemonic, a tab no shortcut).
    static QString itemTitle(const QString& text);

    QMenu* applicationMenu() const { return applicationMenu_; }
    QMenu* showMenu() const { return showMenu_; }
    QMenu* controlsMenu() const { return controlsMenu_; }
    QMenu* lightingModeMenu() const { return lightingModeMenu_; }
    QMenu* colorSchemeMenu() const { return colorSchemeMenu_; }
    QMenu* universesMenu() const { return universesMenu_; }
    QMenu* windowMenu() const { return windowMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }

    // The items of the choice lists, in list order. Each list is one exclusive group, so its
    // items draw as one-of-many choices; at most one of them is marked, and none while the
    // model selects none of them.
    const QList<QAction*>& showItems() const { return showItems_; }
    const QList<QAction*>& modeItems() const { return modeItems_; }
    const QList<QAction*>& themeItems() const { return themeItems_; }
    const QList<QAction*>& universeItems() const { return universeItems_; }

private:
    void buildApplicationMenu(QMainWindow& window);
    void buildShowMenu(QMainWindow& window);
    void buildControlsMenu(QMainWindow& window);
    void buildWindowMenu(QMainWindow& window);
    void buildHelpMenu(QMainWindow& window);

    // Rebuild a list's items when its content changed.
    void showShows();
    void showModes();
    void showThemes();
    void showUniverses();
    // Check marks and enabled states.
    void showStates();

    AppModel& model_;

    QMenu* applicationMenu_ = nullptr;
    QMenu* showMenu_ = nullptr;
    QMenu* controlsMenu_ = nullptr;
    QMenu* lightingModeMenu_ = nullptr;
    QMenu* colorSchemeMenu_ = nullptr;
    QMenu* universesMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;

    QAction* showListEnd_ = nullptr; // the separator after the show items
    QAction* editShow_ = nullptr;
    QAction* modeListEnd_ = nullptr;
    QAction* themeListEnd_ = nullptr;
    QAction* drop_ = nullptr;
    QAction* dropDiagnostics_ = nullptr;
    QAction* manualControl_ = nullptr;
    QAction* patch_ = nullptr;

    QActionGroup* showGroup_ = nullptr;
    QActionGroup* modeGroup_ = nullptr;
    QActionGroup* themeGroup_ = nullptr;
    QList<QAction*> showItems_;
    QList<QAction*> modeItems_;
    QList<QAction*> themeItems_;
    QList<QAction*> universeItems_;
    // What the items were made from.
    QList<ShowOption> shownShows_;
    QList<LightingModeOption> shownModes_;
    QList<ThemeOption> shownThemes_;
    std::vector<std::int64_t> shownUniverses_;
};

} // namespace harlune
