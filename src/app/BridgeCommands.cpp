/*
 * Builds a window's menus once, then keeps their entries in step with the model. Clicks go to the
 * model, as direct calls or as tasks on its scheduler, and the model's change signals lead back to
 * the show functions. A list function compares the model's list with the copy its entries were
 * made from and rebuilds when they differ; showStates then recomputes marks and enabled states.
 * Entries and copies are paired by index, so both must change together. The menus have to exist
 * before the first refresh, since showStates touches entries in several of them.
 */
#include "app/BridgeCommands.h"

#include "app/AboutBox.h"
#include "cloud/BridgeServerConfig.h"
#include "model/AppModel.h"
#include "model/ModelTask.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace harlune {

namespace {

// Runs a model operation as a task of its own, so the command returns at once; the model
// reports the outcome. The model owns the scheduler, so the task never starts once it is gone.
void startTask(AppModel& model, ModelTask::Body body) {
    (void)ModelTask::start(model.scheduler(), std::move(body));
}

// A group whose items are one-of-many choices. Its marks are set from the model; a click on an
// item marks it at once, and the model's answer then marks what it chose.
QActionGroup* choiceGroup(QObject* owner) {
    auto* group = new QActionGroup(owner);
    // Checking one item unchecks the others, and a click cannot uncheck the marked one.
    // setChecked(false) still can, which lets showStates leave a list with no mark.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    return group;
}

// Removes and deletes `items` from `menu` and from their group.
void clearItems(QMenu& menu, QList<QAction*>& items) {
    for (QAction* item : items) {
        menu.removeAction(item);
        // Leaving the group at once matters because deletion comes later: until then an old item
        // could still take part in the exclusive choice. Universe items have no group and skip
        // this step.
        if (QActionGroup* group = item->actionGroup()) {
            group->removeAction(item);
        }
        // Deferred deletion keeps the item alive until control is back in the event loop, so a
        // rebuild reached from inside its own triggered signal does not destroy the sender during
        // the call.
        item->deleteLater();
    }
    items.clear();
}

// The window the commands act on: the active one.
QWidget* keyWindow() {
    // Null while none of the application's windows is active, so callers test the result before
    // using it.
    return QApplication::activeWindow();
}

} // namespace

QUrl BridgeCommands::supportURL() {
    QUrl url = BridgeServerConfig::productionURL();
    QString path = url.path();
    // Adds the slash only where it is lacking: "/base" and "/base/" both end as "/base/support".
    // The other parts of the URL stay as configured.
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    url.setPath(path + QStringLiteral("support"));
    return url;
}

QString BridgeCommands::itemTitle(const QString& text) {
    QString title = text;
    // Qt draws "&&" as one ampersand and treats text after a tab as the shortcut column, so "R&B",
    // a tab and "Late" becomes "R&&B Late" and shows as "R&B Late".
    title.replace(u'&', QStringLiteral("&&"));
    title.replace(u'\t', u' ');
    return title;
}

// The window is the parent, so this object is destroyed with it. The groups are created before the
// body runs, because the list functions called there put their items into them.
BridgeCommands::BridgeCommands(AppModel& model, QMainWindow& window)
    : QObject(&window), model_(model), showGroup_(choiceGroup(this)), modeGroup_(choiceGroup(this)),
      themeGroup_(choiceGroup(this)) {
    buildApplicationMenu(window);
    buildShowMenu(window);
    buildControlsMenu(window);
    buildWindowMenu(window);
    buildHelpMenu(window);

    connect(&model, &AppModel::showsChanged, this, &BridgeCommands::showShows);
    connect(&model, &AppModel::lightingModesChanged, this, &BridgeCommands::showModes);
    connect(&model, &AppModel::themesChanged, this, &BridgeCommands::showThemes);
    connect(&model, &AppModel::routesChanged, this, &BridgeCommands::showUniverses);
    // These signals carry no list content, so they go straight to showStates, which reads whatever
    // it needs from the model again.
    for (auto signal :
         {&AppModel::selectedShowIdChanged, &AppModel::isSwitchingShowChanged,
          &AppModel::selectedModeIdChanged, &AppModel::selectedModeToChanged,
          &AppModel::selectedThemeNameChanged, &AppModel::showsLinkedWorkspaceChanged}) {
        connect(&model, signal, this, &BridgeCommands::showStates);
    }
    // The signals report later changes, so the present state has to be fetched once here. An empty
    // list equals the empty initial copy and builds nothing, yet showShows still goes on to
    // showStates.
    showShows();
    showModes();
    showThemes();
    showUniverses();
    showStates();
}

void BridgeCommands::buildApplicationMenu(QMainWindow& window) {
    applicationMenu_ = window.menuBar()->addMenu(QStringLiteral("Vantrel"));
    QAction* about = applicationMenu_->addAction(QStringLiteral("About Vantrel"));
    // Without NoRole, Qt on macOS may recognise the item by its text and move it to the system's
    // application menu.
    about->setMenuRole(QAction::NoRole);
    QWidget* owner = &window;
    connect(about, &QAction::triggered, this, [owner] { (new AboutBox(owner))->open(); });
    applicationMenu_->addSeparator();
    QAction* quit = applicationMenu_->addAction(QStringLiteral("Quit Vantrel"));
    quit->setMenuRole(QAction::NoRole);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
}

void BridgeCommands::buildShowMenu(QMainWindow& window) {
    showMenu_ = window.menuBar()->addMenu(QStringLiteral("Show"));
    // Show items are inserted before this separator, which keeps them above it in list order
    // however often the list is rebuilt.
    showListEnd_ = showMenu_->addSeparator();
    editShow_ = showMenu_->addAction(QStringLiteral("Edit Show in Browser"));
    connect(editShow_, &QAction::triggered, this, [this] { model_.openEditShow(); });
}

void BridgeCommands::buildControlsMenu(QMainWindow& window) {
    // Capturing this local reference by reference binds the AppModel itself, not the local name,
    // so the lambdas stay usable after this function returns.
    AppModel& model = model_;
    controlsMenu_ = window.menuBar()->addMenu(QStringLiteral("Controls"));

    QAction* home = controlsMenu_->addAction(QStringLiteral("Home"));
    home->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    connect(home, &QAction::triggered, this, [&model] {
        // The control is cleared before the screen is set, so whatever reacts to the screen change
        // already finds none chosen.
        model.setHomeControl(std::nullopt);
        model.setScreen(BridgeScreen::home());
    });
    controlsMenu_->addSeparator();

    lightingModeMenu_ = controlsMenu_->addMenu(QStringLiteral("Lighting Mode"));
    for (const QString& tab : {QStringLiteral("Slider"), QStringLiteral("Modes")}) {
        QAction* item = lightingModeMenu_->addAction(tab);
        connect(item, &QAction::triggered, this, [&model, tab] {
            model.setModeControlTab(tab);
            model.setHomeControl(HomeControl::mode);
            model.setScreen(BridgeScreen::home());
        });
    }
    // Two separators in a row: this one closes the fixed tab entries and the next marks the end of
    // the mode list. Modes are inserted between them.
    lightingModeMenu_->addSeparator();
    modeListEnd_ = lightingModeMenu_->addSeparator();
    QAction* shiftLighting = lightingModeMenu_->addAction(QStringLiteral("Shift Lighting"));
    connect(shiftLighting, &QAction::triggered, this, [&model] {
        // The task body may run after this click handler has returned, so it takes a plain pointer
        // by value and uses nothing local to the handler.
        AppModel* target = &model;
        startTask(model, [target](CancelToken) { return target->shiftLightingInterpretation(); });
    });
    QAction* interpretation = lightingModeMenu_->addAction(QStringLiteral("View Interpretation"));
    connect(interpretation, &QAction::triggered, this,
            [&model] { model.setScreen(BridgeScreen::interpretation()); });

    colorSchemeMenu_ = controlsMenu_->addMenu(QStringLiteral("Color Scheme"));
    QAction* colorControls = colorSchemeMenu_->addAction(QStringLiteral("Show Color Controls"));
    connect(colorControls, &QAction::triggered, this, [&model] {
        model.setHomeControl(HomeControl::color);
        model.setScreen(BridgeScreen::home());
    });
    // Same arrangement as in the mode menu: themes go between this separator and the next.
    colorSchemeMenu_->addSeparator();
    themeListEnd_ = colorSchemeMenu_->addSeparator();
    QAction* shiftColors = colorSchemeMenu_->addAction(QStringLiteral("Shift Colors"));
    // The engine alone: no model operation, nothing sent to the cloud.
    connect(shiftColors, &QAction::triggered, this, [&model] { model.shiftColorScheme(); });

    drop_ = controlsMenu_->addAction(QStringLiteral("Drop (1 second)"));
    connect(drop_, &QAction::triggered, this, [&model] { model.triggerMenuDrop(); });
    dropDiagnostics_ = controlsMenu_->addAction(QStringLiteral("Drop Diagnostics"));
    connect(dropDiagnostics_, &QAction::triggered, this,
            [&model] { model.setShowingDropDiagnostics(true); });
    controlsMenu_->addSeparator();

    QAction* microphone = controlsMenu_->addAction(QStringLiteral("Microphone"));
    connect(microphone, &QAction::triggered, this,
            [&model] { model.setScreen(BridgeScreen::microphone()); });
    QAction* connections = controlsMenu_->addAction(QStringLiteral("Connections"));
    connections->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connections->setMenuRole(QAction::NoRole);
    connect(connections, &QAction::triggered, this,
            [&model] { model.setScreen(BridgeScreen::connections()); });
    controlsMenu_->addSeparator();

    manualControl_ = controlsMenu_->addAction(QStringLiteral("Manual Control"));
    manualControl_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    connect(manualControl_, &QAction::triggered, this,
            [&model] { model.setScreen(BridgeScreen::manualControl()); });
    patch_ = controlsMenu_->addAction(QStringLiteral("Patch"));
    patch_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    connect(patch_, &QAction::triggered, this,
            [&model] { model.setScreen(BridgeScreen::patch()); });
    // Starts empty and holds nothing but universe entries, so showUniverses can append without an
    // end marker.
    universesMenu_ = controlsMenu_->addMenu(QStringLiteral("Universes"));
}

void BridgeCommands::buildWindowMenu(QMainWindow& window) {
    windowMenu_ = window.menuBar()->addMenu(QStringLiteral("Window"));
    QAction* minimize = windowMenu_->addAction(QStringLiteral("Minimize"));
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(minimize, &QAction::triggered, this, [] {
        if (QWidget* window = keyWindow()) {
            window->showMinimized();
        }
    });
    QAction* zoom = windowMenu_->addAction(QStringLiteral("Zoom"));
    connect(zoom, &QAction::triggered, this, [] {
        if (QWidget* window = keyWindow()) {
            // The exclusive-or flips one bit and leaves the other window state flags alone, so
            // choosing the item twice restores the state before.
            window->setWindowState(window->windowState() ^ Qt::WindowMaximized);
        }
    });
    QAction* fullScreen = windowMenu_->addAction(QStringLiteral("Toggle Full Screen"));
    fullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    connect(fullScreen, &QAction::triggered, this, [] {
        if (QWidget* window = keyWindow()) {
            // A maximized window carries both flags while full screen; the second F11 removes just
            // the full screen flag and it is maximized again.
            window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
        }
    });
    windowMenu_->addSeparator();
    QAction* front = windowMenu_->addAction(QStringLiteral("Bring All to Front"));
    connect(front, &QAction::triggered, this, [] {
        // The active window is read before the loop and raised after the others, so it ends up on
        // top of them. Hidden top-level widgets are passed over.
        QWidget* key = keyWindow();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window != key) {
                window->raise();
            }
        }
        if (key != nullptr) {
            key->raise();
        }
    });
}

void BridgeCommands::buildHelpMenu(QMainWindow& window) {
    helpMenu_ = window.menuBar()->addMenu(QStringLiteral("Help"));
    QAction* support = helpMenu_->addAction(QStringLiteral("Vantrel Support"));
    connect(support, &QAction::triggered, this,
            [this] { (void)model_.services().urlOpener->open(supportURL()); });
}

void BridgeCommands::showShows() {
    // Equal content keeps the existing items, so a signal without a real change does not replace
    // entries in a menu that may be open; marks are still refreshed.
    if (model_.shows() == shownShows_) {
        showStates();
        return;
    }
    // The old items go before the copy is replaced. From here until the loop ends, items and copy
    // differ in length, so showStates must not run in between.
    clearItems(*showMenu_, showItems_);
    shownShows_ = model_.shows();
    AppModel& model = model_;
    for (const ShowOption& show : shownShows_) {
        auto* item = new QAction(itemTitle(show.name), showMenu_);
        item->setCheckable(true);
        item->setActionGroup(showGroup_);
        // The handler keeps its own copy of the id, because shownShows_ is replaced at the next
        // rebuild.
        const QString id = show.id;
        connect(item, &QAction::triggered, this, [this, &model, id] {
            AppModel* target = &model;
            startTask(model, [target, id](CancelToken) { return target->selectShow(id); });
            // The mark follows the model, not the click.
            showStates();
        });
        showMenu_->insertAction(showListEnd_, item);
        showItems_.append(item);
    }
    showStates();
}

void BridgeCommands::showModes() {
    if (model_.lightingModes() == shownModes_) {
        showStates();
        return;
    }
    clearItems(*lightingModeMenu_, modeItems_);
    shownModes_ = model_.lightingModes();
    for (const LightingModeOption& mode : shownModes_) {
        auto* item = new QAction(itemTitle(mode.label), lightingModeMenu_);
        item->setCheckable(true);
        item->setActionGroup(modeGroup_);
        const QString id = mode.id;
        connect(item, &QAction::triggered, this, [this, id] {
            // A mode chosen here always ends a blend.
            model_.selectLightingBlend(LightingModeSelection{id, std::nullopt, 0.0});
            // If the model keeps its former selection, no change signal need follow, and this call
            // is what takes back the mark the click has set.
            showStates();
        });
        lightingModeMenu_->insertAction(modeListEnd_, item);
        modeItems_.append(item);
    }
    showStates();
}

void BridgeCommands::showThemes() {
    if (model_.themes() == shownThemes_) {
        showStates();
        return;
    }
    clearItems(*colorSchemeMenu_, themeItems_);
    shownThemes_ = model_.themes();
    AppModel& model = model_;
    for (const ThemeOption& theme : shownThemes_) {
        auto* item = new QAction(itemTitle(theme.name), colorSchemeMenu_);
        item->setCheckable(true);
        item->setActionGroup(themeGroup_);
        // Themes are chosen and matched by name; shows and modes go by id.
        const QString name = theme.name;
        connect(item, &QAction::triggered, this, [this, &model, name] {
            AppModel* target = &model;
            startTask(model, [target, name](CancelToken) { return target->selectTheme(name); });
            showStates();
        });
        colorSchemeMenu_->insertAction(themeListEnd_, item);
        themeItems_.append(item);
    }
    showStates();
}

void BridgeCommands::showUniverses() {
    // Only the virtual universe numbers matter to the menu, so a change to other parts of a route
    // rebuilds nothing. Order follows the routes, and two routes with the same number give two
    // entries.
    std::vector<std::int64_t> universes;
    for (const UniverseRoute& route : model_.routes()) {
        universes.push_back(route.virtualUniverse);
    }
    if (universes == shownUniverses_) {
        // Unlike the other lists, no call to showStates is needed here or at the end: universe
        // entries carry no marks, and the submenu is enabled as a whole.
        return;
    }
    clearItems(*universesMenu_, universeItems_);
    shownUniverses_ = universes;
    AppModel& model = model_;
    for (const std::int64_t universe : shownUniverses_) {
        QAction* item =
            universesMenu_->addAction(QStringLiteral("Universe ") + QString::number(universe));
        connect(item, &QAction::triggered, this,
                [&model, universe] { model.setScreen(BridgeScreen::universe(universe)); });
        universeItems_.append(item);
    }
}

// Recomputes everything from the model, so it can be called at any time after the menus are built
// and as often as wanted. setChecked emits toggled, not triggered, so setting marks here does not
// run the click handlers again.
void BridgeCommands::showStates() {
    const bool linked = model_.showsLinkedWorkspace();
    const bool switching = model_.isSwitchingShow();
    const bool hasShow = model_.selectedShowId().has_value();

    const QString selectedShow = model_.selectedShowId().value_or(QString());
    for (qsizetype i = 0; i < showItems_.size(); ++i) {
        // With all show items disabled during a switch, the menu cannot start a second one before
        // the first has ended.
        showItems_[i]->setEnabled(!switching);
        showItems_[i]->setChecked(shownShows_.at(i).id == selectedShow);
    }
    editShow_->setEnabled(hasShow);

    // Disabling the submenu's own action closes off the whole submenu without touching its items.
    // Modes also wait for a show switch to end; colours need just the linked workspace.
    lightingModeMenu_->menuAction()->setEnabled(linked && !switching);
    // During a blend there is a second mode, so neither is marked: going from "calm" to "storm"
    // leaves selectedMode empty. The isEmpty test below then keeps even a mode with an empty id
    // from matching.
    const QString selectedMode =
        model_.selectedModeTo().has_value() ? QString() : model_.selectedModeId();
    for (qsizetype i = 0; i < modeItems_.size(); ++i) {
        modeItems_[i]->setChecked(!selectedMode.isEmpty() && shownModes_.at(i).id == selectedMode);
    }
    colorSchemeMenu_->menuAction()->setEnabled(linked);
    for (qsizetype i = 0; i < themeItems_.size(); ++i) {
        // If two themes share the selected name, both are checked in turn and the exclusive group
        // leaves the later one marked.
        themeItems_[i]->setChecked(shownThemes_.at(i).name == model_.selectedThemeName());
    }
    drop_->setEnabled(linked);
    dropDiagnostics_->setEnabled(linked);
    manualControl_->setEnabled(linked);
    // Like editing, the patch depends on a selected show and not on the linked workspace.
    patch_->setEnabled(hasShow);
    universesMenu_->menuAction()->setEnabled(linked);
}

} // namespace harlune
