// The show editor link: the selected show's page on the chosen server, opened only as a web
// address, and nothing at all without a usable selection.

#include "model/AppModel.h"
#include "support/TestModelHarness.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;

// Each row builds a fresh harness from command-line arguments, sets the selected show id, calls
// openEditShow and compares what the fake opener opened with the expected list. The expected
// address is the server's base, then "shows", then the id percent-encoded, so the "/" and "?" in
// "club/night?1" become %2F and %3F and cannot start a new segment or a query.
TEST(AppModelShowEditorLink, OpensTheSelectedShowOnTheChosenServer) {
    struct Case {
        const char* name;
        QStringList arguments;
        std::optional<QString> selectedShowId;
        QList<QUrl> opened;
    };
    const Case cases[] = {
        {"no selection opens nothing", {"harlune", "--local"}, std::nullopt, {}},
        {"a blank id opens nothing", {"harlune", "--local"}, QStringLiteral(" \n\t"), {}},
        {"the id is trimmed and kept in one path segment",
         {"harlune", "--local"},
         QStringLiteral(" club/night?1 "),
         {QUrl("http://127.0.0.1:4041/shows/club%2Fnight%3F1")}},
        {"a server with a path keeps it",
         {"harlune", "--server", "https://cloud.example.test/bridge/"},
         QStringLiteral("s1"),
         {QUrl("https://cloud.example.test/bridge/shows/s1")}},
        {"a server that is no web address is refused by the opener",
         {"harlune", "--server", "ftp://files.example.test"},
         QStringLiteral("s1"),
         {}},
    };
    for (const Case& c : cases) {
        TestModelHarness::Options options;
        options.arguments = c.arguments;
        TestModelHarness harness(options);
        harness.model().setSelectedShowId(c.selectedShowId);
        harness.model().openEditShow();
        EXPECT_EQ(harness.urlOpener().opened, c.opened) << c.name;
        // The ftp row opens nothing either, but there the refusal is the opener's, so being asked
        // is allowed. The --local rows with no or a blank id must stop in the model, before the
        // opener is asked.
        if (c.opened.isEmpty() && c.arguments.contains("--local")) {
            EXPECT_TRUE(harness.urlOpener().requested.isEmpty()) << c.name << ": nothing asked";
        }
    }
}

} // namespace
} // namespace harlune
