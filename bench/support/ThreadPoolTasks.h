#pragma once
// Counts the tasks that Qt hands to a QThreadPool while it paints.
//
// Qt's raster engine splits large blends, image conversions and smooth scalings into pieces and
// runs them on QThreadPool::globalInstance(), waiting for them on the painting thread; each piece
// wakes a pool thread. QtGui starts every such piece through one exported function,
// QThreadPool::start(std::function<void()>, int). The executable that links this file defines
// that function itself: the dynamic linker looks in the executable first, so QtGui's calls reach
// the definition here, which counts the task and passes it on to Qt's own. Nothing else changes:
// the pool runs every task as before. Counts tasks from every thread of the process.

#include <cstdint>

namespace harlune::bench {

// Tasks started through QThreadPool::start(std::function) since the process began.
std::uint64_t threadPoolTasksStarted();

} // namespace harlune::bench
