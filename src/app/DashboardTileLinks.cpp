/*
 * Turns the model's state into tile contents and connects the model's signals to the tiles. One
 * builder makes the connection values and another a universe's destination label; each serves both
 * the first content and later refreshes, so the two cannot drift apart. The tile is the context
 * object of the connections, which ends them when it is destroyed. The model is captured by
 * address, so it has to live as long as a tile can still be clicked.
 */
#include "app/DashboardTileLinks.h"

#include "app/ConnectionsTile.h"
#include "app/LinkedBridgeDashboard.h"
#include "app/UniverseTile.h"
#include "model/AppModel.h"
#include "model/ModelTask.h"

#include <QPointer>

#include <algorithm>

namespace harlune {

namespace {

ConnectionsTile::Values connectionsValues(AppModel& model) {
    const DashboardTexts::Status cloud =
        DashboardTexts::cloudStatus(model.needsCloudLogin(), model.connectionStatus());
    const DashboardTexts::Status enttec = DashboardTexts::enttecStatus(model.enttecPortIsOpen());
    // The initialisers have to follow the order in which Values declares its members. The login
    // button is disabled while the status is pairing, so a click cannot start a second pairing on
    // top of the first.
    return {
        .cloudStatus = cloud.text,
        .cloudAccent = cloud.accent,
        .artNetStatus = model.artnetHealth().headline(),
        .artNetAccent = DashboardTexts::artNetAccent(model.artnetHealth()),
        .showsEnttec = model.enttecEnabled(),
        .enttecStatus = enttec.text,
        .enttecAccent = enttec.accent,
        .needsLogin = model.needsCloudLogin(),
        .loginDisabled = model.connectionStatus() == ConnectionStatus::pairing,
    };
}

// The first route for the universe decides the label; a universe without a route is labelled as
// Unmapped.
QString universeDestination(const AppModel& model, std::int64_t universe) {
    const std::vector<UniverseRoute>& routes = model.routes();
    const auto route = std::find_if(routes.begin(), routes.end(), [universe](const auto& r) {
        return r.virtualUniverse == universe;
    });
    return DashboardTexts::destinationLabel(
        route == routes.end() ? UniverseRoute::Destination{UniverseRoute::Unmapped{}}
                              : route->destination);
}

} // namespace

QWidget* makeLiveConnectionsTile(AppModel& model, std::function<void()> onOpen, QWidget* parent) {
    AppModel* target = &model;
    auto* tile = new ConnectionsTile(
        connectionsValues(model),
        [target] {
            // A task of its own, so the click returns at once; progress shows in the model.
            (void)ModelTask::start(target->scheduler(),
                                   [target](CancelToken) { return target->startPairing(); });
        },
        std::move(onOpen), parent);
    // Once the tile is gone this pointer is null and refresh does nothing, whoever still holds a
    // copy of it.
    const QPointer<ConnectionsTile> shown = tile;
    const auto refresh = [shown, target] {
        if (shown) {
            shown->setValues(connectionsValues(*target));
        }
    };
    // The list compiles only while these signals share one signature; a signal with other
    // arguments needs a connect of its own.
    for (const auto signal : {&AppModel::connectionStatusChanged, &AppModel::needsCloudLoginChanged,
                              &AppModel::artnetHealthChanged, &AppModel::enttecEnabledChanged}) {
        QObject::connect(&model, signal, tile, refresh);
    }
    // The serial port opens and drops as frames are sent, just after each is published; of the
    // 60 frames a second only those after which the port changed need new texts.
    QObject::connect(
        &model, &AppModel::dmxPreviewChanged, tile,
        [refresh, target, portWasOpen = model.enttecPortIsOpen()]() mutable {
            // Runs queued, so the port is read after the code that published the frame has
            // returned. portWasOpen lives in the lambda, hence mutable, and carries the last state
            // from frame to frame: closed, closed, open, open gives one refresh, at the third
            // frame.
            const bool portIsOpen = target->enttecPortIsOpen();
            if (portIsOpen != portWasOpen) {
                portWasOpen = portIsOpen;
                refresh();
            }
        },
        Qt::QueuedConnection);
    return tile;
}

QWidget* makeLiveUniverseTile(AppModel& model, std::int64_t universe, std::function<void()> onOpen,
                              QWidget* parent, std::function<bool()> seen) {
    auto* tile =
        new UniverseTile(universe, universeDestination(model, universe),
                         DashboardTexts::universeChannels(model.dmxPreview(), universe), parent);
    QObject::connect(tile, &QAbstractButton::clicked, tile, [onOpen = std::move(onOpen)] {
        if (onOpen) {
            onOpen();
        }
    });
    // The lambdas below can hold the tile as a plain pointer because it is also their context
    // object: Qt drops the connections with it.
    AppModel* source = &model;
    QObject::connect(&model, &AppModel::dmxPreviewChanged, tile,
                     [tile, source, universe, seen = std::move(seen)] {
                         // Asked before the channels are extracted, so an unseen tile costs next
                         // to nothing per frame. Without a seen function each frame is followed.
                         if (seen && !seen()) {
                             return;
                         }
                         tile->setChannels(
                             DashboardTexts::universeChannels(source->dmxPreview(), universe));
                     });
    // Followed even while the tile is unseen, because followFrame later catches up on the channels
    // but not on the label.
    QObject::connect(&model, &AppModel::routesChanged, tile, [tile, source, universe] {
        tile->setDestinationLabel(universeDestination(*source, universe));
    });
    return tile;
}

void followFrame(AppModel& model, QWidget& tile) {
    // A widget of another type is passed over, so an owner can hand in its tiles without sorting
    // them first.
    if (auto* universeTile = qobject_cast<UniverseTile*>(&tile)) {
        universeTile->setChannels(
            DashboardTexts::universeChannels(model.dmxPreview(), universeTile->universe()));
    }
}

} // namespace harlune
