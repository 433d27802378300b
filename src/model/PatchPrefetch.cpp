#include "model/PatchPrefetch.h"

#include "core/TextRules.h"

#include <algorithm>

namespace harlune::PatchPrefetch {

QStringList showsToFetch(const ShowRevisions& revisions, const CachedPatch& cachedPatch) {
    QStringList ids;
    for (auto it = revisions.constBegin(); it != revisions.constEnd(); ++it) {
        const std::optional<ShowPatch> cached = cachedPatch(it.key());
        if (!cached || cached->revision != it.value()) {
            ids.append(it.key());
        }
    }
    // Canonically equal ids still get a fixed order, by their code points as they are.
    std::sort(ids.begin(), ids.end(), [](const QString& lhs, const QString& rhs) {
        const std::weak_ordering canonical = TextRules::canonicalCodePointCompare(lhs, rhs);
        if (canonical != 0) {
            return canonical < 0;
        }
        return TextRules::codePointCompare(lhs, rhs) < 0;
    });
    return ids;
}

} // namespace harlune::PatchPrefetch
