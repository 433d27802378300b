#pragma once
// Which show patches a connect downloads ahead of time: the patch screen shows a show's fixture
// patch at once and offline only when the cache holds the revision the cloud reports. Pure
// rules; any thread.

#include "show/BootstrapViewData.h"
#include "show/ShowPatch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace harlune::PatchPrefetch {

// The cached patch of a show, or nothing when there is none that reads.
using CachedPatch = std::function<std::optional<ShowPatch>(const QString& showId)>;

// The shows of `revisions` whose cached patch is missing or of another revision, in ascending
// id order (canonical code point order, so the order never depends on the locale).
QStringList showsToFetch(const ShowRevisions& revisions, const CachedPatch& cachedPatch);

} // namespace harlune::PatchPrefetch
