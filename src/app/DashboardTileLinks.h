#pragma once
// The universe and connections tiles as the dashboard places them: each tile keeps itself
// current from the model's changes, and its clicks go to the dashboard's navigation (and, for the
// "Log in" button, to the cloud pairing). The tiles themselves only show what they are given.
// Main thread only.

#include <cstdint>
#include <functional>

class QWidget;

namespace harlune {

class AppModel;

// The connections tile over `model`; `onOpen` opens the Connections screen.
QWidget* makeLiveConnectionsTile(AppModel& model, std::function<void()> onOpen, QWidget* parent);
// The tile of virtual universe `universe`; `onOpen` opens its detail screen. While `seen`
// (when given) says no, the frames published sixty times a second are left to the owner, who
// brings the tile up to date with `followFrame` when it is seen again.
QWidget* makeLiveUniverseTile(AppModel& model, std::int64_t universe, std::function<void()> onOpen,
                              QWidget* parent, std::function<bool()> seen = {});
// Shows the universe's newest published frame on a tile made by `makeLiveUniverseTile`.
void followFrame(AppModel& model, QWidget& tile);

} // namespace harlune
