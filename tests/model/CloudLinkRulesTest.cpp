// The cloud link's pure rules: the retry pauses, the status lines in both forms, and the update
// notice's decision on the health check's versions.

#include "model/BuildIdentity.h"
#include "model/CloudLinkRules.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using namespace CloudLinkRules;

// Pins down the pure functions behind the cloud link by comparing their results with written-out
// values: the pause before each retry, the text shown for each link event, and the address offered
// for an update. The functions get what they need as arguments, so the tests need no cloud, no
// clock and no order among themselves. The last test checks the form of the identifier that this
// build carries.
TEST(CloudLinkRules, RetryPausesDoubleUpToSixteenSecondsThenStayAtThirty) {
    // Attempts count from 1. The first five give 2^(attempt - 1), so attempt 5 gives 16; attempt 6
    // would give 32 and gets 30 instead.
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int attempt = 1; attempt <= 8; ++attempt) {
        EXPECT_EQ(retryPauseSeconds(attempt), expected[attempt - 1]) << "attempt " << attempt;
    }
    // Doubling 999 times would overflow an int, so the limit has to take hold before the power is
    // worked out.
    EXPECT_EQ(retryPauseSeconds(1000), 30);
}

TEST(CloudLinkRules, StatusLinesSayWhetherTheLightingGoesOnFromTheCache) {
    struct Case {
        const char* name;
        QString withWorkspace;
        QString without;
    };
    const QString error = QStringLiteral("Server returned HTTP 500");
    // The last argument of pairingFailedText marks an abandoned pairing. The error text is then
    // left out: "Operation canceled" appears in neither expected line.
    const Case cases[] = {
        {"no token", offlineText(true), offlineText(false)},
        {"attempt", updatingText(true), updatingText(false)},
        {"refused", sessionExpiredText(true), sessionExpiredText(false)},
        {"retry", retryText(true, 16, error), retryText(false, 16, error)},
        {"pairing", pairingStartedText(true), pairingStartedText(false)},
        {"pairing failed", pairingFailedText(true, "Pairing code expired", false),
         pairingFailedText(false, "Pairing code expired", false)},
        {"pairing abandoned", pairingFailedText(true, "Operation canceled", true),
         pairingFailedText(false, "Operation canceled", true)},
    };
    // Rows match the cases above by index, so a new case needs its texts at the same position
    // here; the loop takes its length from the cases alone. An empty second text means that
    // nothing is shown without a workspace.
    const QString expected[][2] = {
        {"You’re offline — log in from Connections when you can.", ""},
        {"Updating from cloud…", ""},
        {"Session expired — log in from Connections to sync again.",
         "Session expired — link to cloud again."},
        {"Couldn’t reach cloud — running from cache. Retrying in 16s…",
         "Couldn’t connect: Server returned HTTP 500. Retrying in 16s…"},
        {"Approve this bridge in your browser to sync…", ""},
        {"Login failed: Pairing code expired. Still running from cache.",
         "Link failed: Pairing code expired"},
        {"Login cancelled — still running from cache.", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].withWorkspace, expected[i][0]) << cases[i].name;
        EXPECT_EQ(cases[i].without, expected[i][1]) << cases[i].name;
    }
    EXPECT_EQ(retryText(false, 2, "Try again later."),
              "Couldn’t connect: Try again later. Retrying in 2s…")
        << "the error's own full stop is not doubled";
    EXPECT_EQ(pairingFailedText(true, "Try again later.", false),
              "Login failed: Try again later. Still running from cache.");
    EXPECT_EQ(approveInBrowserText(), "Approve this bridge in your browser…");
    EXPECT_EQ(pairedText(), "Paired — fetching show…");
    EXPECT_EQ(signedOutText(), "Signed out of cloud — log in from Connections to sync again.");
}

TEST(CloudLinkRules, AnUpdateIsOfferedOnlyWhenTheCloudSettledOnAnotherVersion) {
    const QString build = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");
    // The path and the two trailing slashes are deliberate input. A download path is appended to
    // /base with exactly one slash, whether or not it starts with one; ordinary URL resolution
    // would let "/downloads/..." replace /base.
    const QUrl server(QStringLiteral("https://cloud.example/base//"));
    struct Case {
        const char* name;
        QString buildIdentifier;
        QString apiVersion;
        std::optional<QString> published;
        QString download;
        std::optional<QString> expected;
    };
    // An address comes back only if the current and published versions agree, neither is blank,
    // and they differ from this build. Blanks and letter case do not count: build.toUpper() with
    // spaces around it is still this build. With current = other and published = build the two
    // disagree, so nothing is offered.
    const Case cases[] = {
        {"newer, relative download joined onto the server", build, other, other,
         "/downloads/bridge.tar.gz", "https://cloud.example/base/downloads/bridge.tar.gz"},
        {"newer, written in upper case with blanks around it", build,
         "  " + other.toUpper() + "\n", other, "downloads/bridge.tar.gz",
         "https://cloud.example/base/downloads/bridge.tar.gz"},
        {"absolute https address used unchanged", build, other, other,
         "https://files.example/bridge.tar.gz", "https://files.example/bridge.tar.gz"},
        {"this build is current", build, build, " " + build.toUpper() + " ", "/dl", std::nullopt},
        {"the cloud between two versions", build, other, build, "/dl", std::nullopt},
        {"no published version", build, other, std::nullopt, "/dl", std::nullopt},
        {"an empty published version", build, other, "  ", "/dl", std::nullopt},
        {"an empty current version", build, "", other, "/dl", std::nullopt},
        {"no build identifier", "", other, other, "/dl", std::nullopt},
        {"an empty download address", build, other, other, " \n", std::nullopt},
    };
    for (const Case& c : cases) {
        const BridgeAPIVersionResponse health{c.apiVersion, c.published, c.download};
        const std::optional<QUrl> url = updateDownloadURL(c.buildIdentifier, health, server);
        // Must stop the test on a mismatch, because the expected value is dereferenced below
        // whenever an address came back.
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << c.name;
        if (url) {
            EXPECT_EQ(url->toString(), *c.expected) << c.name;
        }
    }
}

TEST(CloudLinkRules, TheBuildIdentifierIsFortyLowerCaseHexDigits) {
    const QString id = BuildIdentity::apiVersionIdentifier();
    // Without the length check an empty identifier would pass, as the loop below would have
    // nothing to test.
    ASSERT_EQ(id.size(), 40) << id.toStdString();
    for (const QChar c : id) {
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << id.toStdString();
    }
}

} // namespace
} // namespace harlune
