#pragma once
// The detail screen of one virtual universe: its live frame as a grid of 512 numbered cells, and
// a picker that re-routes the universe to the USB interface, one of the Art-Net universes 0 to
// 15, or nowhere. A choice is applied to the model at once, stored, and sent with the last
// engine frame, so the lights follow without waiting for the next tick. Main thread only; made
// for one visit.

#include "dmx/UniverseRoute.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;

namespace harlune {

class AppModel;
class BackButton;
class DmxChannelGrid;
class PlainTextLabel;

class UniverseDetailView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int screenInset = 20;
    static constexpr int sectionSpacing = 16;
    static constexpr int headerSpacing = 12;
    static constexpr int titleGap = 8;
    static constexpr int pickerMinimumWidth = 140;
    static constexpr int gridInset = 12;

    UniverseDetailView(AppModel& model, std::int64_t universe, std::function<void()> onBack,
                       QWidget* parent = nullptr);

    std::int64_t universe() const { return universe_; }

    // The picker's entries in order: "Enttec", "Art-Net 0" … "Art-Net 15", "Unmapped".
    static std::vector<std::pair<QString, UniverseRoute::Destination>> destinationEntries();
    // The destination of the universe's first route; unmapped when it has none.
    static UniverseRoute::Destination currentDestination(const std::vector<UniverseRoute>& routes,
                                                         std::int64_t universe);
    // Gives the universe's first route `destination` in place, stores the routes and sends the
    // last engine frames with them. Without a route for the universe nothing happens. The same
    // destination again repeats the store and the send.
    static void writeDestination(AppModel& model, std::int64_t universe,
                                 const UniverseRoute::Destination& destination);

    BackButton* backButton() const { return back_; }
    PlainTextLabel* titleLabel() const { return title_; }
    QComboBox* picker() const { return picker_; }
    DmxChannelGrid* grid() const { return grid_; }
    QWidget* gridPanel() const { return gridPanel_; }

private:
    void showChannels();
    void showRoute();
    void choose(int index);

    AppModel& model_;
    std::int64_t universe_;
    BackButton* back_ = nullptr;
    PlainTextLabel* title_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* gridPanel_ = nullptr;
    DmxChannelGrid* grid_ = nullptr;
};

} // namespace harlune
