/*
 * Shows one universe's channels in a grid and lets the user pick where that universe is sent. The
 * model holds the state: its signals lead to `showChannels` and `showRoute`, which read it afresh.
 * A choice in the picker goes through `choose` to `writeDestination`, which changes the route,
 * saves it and sends the last frame again. Picker rows and `destinationEntries` share one order,
 * so a row index is also an index into that list.
 */
#include "app/UniverseDetailView.h"

#include "app/DmxCanvas.h"
#include "app/LinkedBridgeDashboard.h"
#include "model/AppModel.h"
#include "ui/BackButton.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace harlune {

namespace {

// The Art-Net universes the picker offers.
constexpr std::int64_t firstArtNetUniverse = 0;
constexpr std::int64_t lastArtNetUniverse = 15;

// The grid's panel: the tile chrome behind the grid, which it holds inset by 12.
class GridPanel final : public TileChrome {
public:
    explicit GridPanel(DmxChannelGrid* grid) : TileChrome(TilePalette::surface()) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(UniverseDetailView::gridInset, UniverseDetailView::gridInset,
                                   UniverseDetailView::gridInset, UniverseDetailView::gridInset);
        // Adding the grid to the layout makes this panel its parent, which then deletes it.
        layout->addWidget(grid);
    }
};

} // namespace

// Row 0 is Enttec, Art-Net n sits in row n + 1, and Unmapped comes last in row 17. `showRoute` and
// `choose` rely on this order matching the picker's rows.
std::vector<std::pair<QString, UniverseRoute::Destination>>
UniverseDetailView::destinationEntries() {
    std::vector<std::pair<QString, UniverseRoute::Destination>> entries;
    entries.emplace_back(QStringLiteral("Enttec"), UniverseRoute::Enttec{});
    for (std::int64_t n = firstArtNetUniverse; n <= lastArtNetUniverse; ++n) {
        entries.emplace_back(QStringLiteral("Art-Net ") + QString::number(n),
                             UniverseRoute::ArtNet{n});
    }
    entries.emplace_back(QStringLiteral("Unmapped"), UniverseRoute::Unmapped{});
    return entries;
}

// A universe without a route reads as Unmapped; if several routes name it, the first one counts,
// as in `writeDestination`.
UniverseRoute::Destination
UniverseDetailView::currentDestination(const std::vector<UniverseRoute>& routes,
                                       std::int64_t universe) {
    const auto route = std::find_if(routes.begin(), routes.end(), [universe](const auto& r) {
        return r.virtualUniverse == universe;
    });
    return route == routes.end() ? UniverseRoute::Destination{UniverseRoute::Unmapped{}}
                                 : route->destination;
}

void UniverseDetailView::writeDestination(AppModel& model, std::int64_t universe,
                                          const UniverseRoute::Destination& destination) {
    std::vector<UniverseRoute> routes = model.routes();
    const auto route = std::find_if(routes.begin(), routes.end(), [universe](const auto& r) {
        return r.virtualUniverse == universe;
    });
    // Only an existing route is changed; none is added for a universe that lacks one.
    if (route == routes.end()) {
        return;
    }
    route->destination = destination;
    // The new routes go into the model first, because the save reads them back from it and the
    // output that follows is meant to use them. Sending the last engine buffers again applies the
    // choice without waiting for the next frame.
    model.setRoutes(routes);
    model.cache().saveRoutes(model.routes());
    model.outputMergedDmx(model.lastEngineBuffers());
}

UniverseDetailView::UniverseDetailView(AppModel& model, std::int64_t universe,
                                       std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), model_(model), universe_(universe) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(screenInset, screenInset, screenInset, screenInset);
    column->setSpacing(sectionSpacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    back_ = new BackButton(std::move(onBack));
    header->addWidget(back_, 0, Qt::AlignVCenter);
    title_ = new PlainTextLabel(QStringLiteral("Universe ") + QString::number(universe));
    title_->setFont(TextStyles::systemFont(24, FontWeight::semibold));
    title_->setColor(PlatformColors::label());
    title_->setElideMode(Qt::ElideRight);
    // The title takes the room the picker leaves and is cut at its end only when there is none.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(title_, 1, Qt::AlignVCenter);
    header->addSpacing(titleGap);

    picker_ = new QComboBox;
    picker_->setAccessibleName(QStringLiteral("Remap universe ") + QString::number(universe));
    picker_->setFont(TextStyles::body());
    picker_->setMinimumWidth(pickerMinimumWidth);
    for (const auto& [label, destination] : destinationEntries()) {
        picker_->addItem(label);
    }
    // `activated` comes only from the user's choice, not from `setCurrentIndex`, so `showRoute`
    // can move the picker without writing a route.
    connect(picker_, &QComboBox::activated, this, &UniverseDetailView::choose);
    header->addWidget(picker_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    grid_ = new DmxChannelGrid;
    grid_->setClipRadius(TileChrome::cornerRadius);
    gridPanel_ = new GridPanel(grid_);
    column->addWidget(gridPanel_, 1);

    connect(&model, &AppModel::dmxPreviewChanged, this, &UniverseDetailView::showChannels);
    connect(&model, &AppModel::routesChanged, this, &UniverseDetailView::showRoute);
    // The signals report later changes only, so the first state is fetched here, once the grid
    // exists and the picker has its rows.
    showChannels();
    showRoute();
}

void UniverseDetailView::showChannels() {
    grid_->setChannels(DashboardTexts::universeChannels(model_.dmxPreview(), universe_));
}

void UniverseDetailView::showRoute() {
    // Read from the model and not from the picker, so the row shown is the route in force.
    const UniverseRoute::Destination current = currentDestination(model_.routes(), universe_);
    const auto entries = destinationEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&current](const auto& e) { return e.second == current; });
    const QSignalBlocker blocker(picker_);
    if (entry == entries.end()) {
        // A stored Art-Net universe beyond the offered ones: the closed picker names it.
        picker_->setPlaceholderText(DashboardTexts::destinationLabel(current).mid(2));
        // With no row selected, the combo box shows its placeholder text.
        picker_->setCurrentIndex(-1);
    } else {
        picker_->setCurrentIndex(int(entry - entries.begin()));
    }
    // The accessible name carries the destination, so it has to be renewed with each change of
    // route.
    setAccessibleName(QStringLiteral("Universe ") + QString::number(universe_) +
                      QStringLiteral(". ") + DashboardTexts::destinationLabel(current) +
                      QStringLiteral("."));
}

void UniverseDetailView::choose(int index) {
    const auto entries = destinationEntries();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || std::size_t(index) >= entries.size()) {
        return;
    }
    writeDestination(model_, universe_, entries[std::size_t(index)].second);
    // Without a route nothing changed and no change is announced: the picker returns to it.
    showRoute();
}

} // namespace harlune
