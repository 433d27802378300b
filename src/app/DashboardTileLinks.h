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
// The tile of virtual universe `universe`; `onOpen` opens its detail screen.
QWidget* makeLiveUniverseTile(AppModel& model, std::int64_t universe, std::function<void()> onOpen,
                              QWidget* parent);

} // namespace harlune
