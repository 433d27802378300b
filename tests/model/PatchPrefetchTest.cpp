// The prefetch's choice of shows: those whose cached patch is missing or of another revision,
// in a fixed ascending order.

#include "model/PatchPrefetch.h"

#include <gtest/gtest.h>

#include <map>

namespace harlune {
namespace {

// Only the id and the revision vary between patches; the name is fixed and both lists are empty,
// so no case can turn on a patch's contents.
ShowPatch patchAt(const QString& showId, std::int64_t revision) {
    return ShowPatch{showId, "Show", revision, {}, {}};
}

TEST(PatchPrefetch, ShowsWhosePatchIsMissingOrOfAnotherRevisionAreFetchedInIdOrder) {
    struct Case {
        const char* name;
        ShowRevisions revisions;
        std::map<QString, ShowPatch> cached;
        QStringList fetched;
    };
    // The cases with cached revisions 4 and 6 against a wanted 5 both expect a fetch: the test is
    // for inequality, not for being older.
    const Case cases[] = {
        {"current patch kept, missing one fetched",
         {{"a", 5}, {"b", 3}},
         {{"a", patchAt("a", 5)}},
         {"b"}},
        {"an older revision is fetched again, ids in ascending order",
         {{"b", 3}, {"a", 5}},
         {{"a", patchAt("a", 4)}},
         {"a", "b"}},
        {"a newer cached revision is another revision too",
         {{"a", 5}},
         {{"a", patchAt("a", 6)}},
         {"a"}},
        {"every patch current: nothing",
         {{"a", 5}, {"b", 3}},
         {{"a", patchAt("a", 5)}, {"b", patchAt("b", 3)}},
         {}},
        {"no shows: nothing", {}, {}, {}},
        {"code point order, not the locale's: upper case first",
         {{"b", 1}, {"B", 1}, {"a", 1}, {"\u00e9", 1}},
         {},
         {"B", "a", "b", "\u00e9"}},
    };
    for (const Case& c : cases) {
        const QStringList fetched =
            PatchPrefetch::showsToFetch(c.revisions, [&c](const QString& id) {
                // An id without a cached patch reaches the prefetch as an empty optional, which is
                // how a case expresses a missing patch.
                const auto found = c.cached.find(id);
                return found == c.cached.end() ? std::nullopt
                                               : std::optional<ShowPatch>(found->second);
            });
        // List equality compares position by position, so a right set of ids in the wrong order
        // fails too.
        EXPECT_EQ(fetched, c.fetched) << c.name;
    }
}

} // namespace
} // namespace harlune
