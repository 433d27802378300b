// Server choice from the command line, show-editor links, download links and the update feed.

#include "cloud/BridgeServerConfig.h"
#include "cloud/AppUpdateNotice.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

// Server addresses, links and the feed setting are checked here as plain functions from input to
// result, with no server started. One group picks a server from the command line, another joins an
// id or a download address onto a server, and the last judges a settings value. Joined links are
// compared in encoded form, so percent escapes count, and an absent result means that no link can
// be offered. The tests share no state and need no order.
TEST(BridgeServerConfig, ProductionAndLocalServers) {
    // The production address is not spelled out here; only its form is pinned: https, some host,
    // and no path, not even a closing slash.
    const QUrl production = BridgeServerConfig::productionURL();
    EXPECT_EQ(production.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(production.host().isEmpty());
    EXPECT_TRUE(production.path().isEmpty());
    EXPECT_EQ(BridgeServerConfig::localURL().toString(), QStringLiteral("http://127.0.0.1:4041"));
}

// A usable --server value comes first, then --local, then production. The first argument is taken
// as the program path and never read as an option, which is why a list holding just "--local"
// gives production.
TEST(BridgeServerConfig, ResolveChoosesTheServerFromTheArguments) {
    const QUrl production = BridgeServerConfig::productionURL();
    const QUrl local = BridgeServerConfig::localURL();
    // The path /base is there to show that a custom address is kept whole, not cut down to host
    // and port.
    const QUrl custom(QStringLiteral("http://10.0.0.5:9000/base"));
    struct Case {
        const char* name;
        QStringList arguments;
        QUrl expected;
    };
    // A --server value without a host is passed over, not reported. "localhost:4041" is such a
    // value, since a URL parser reads "localhost" as its scheme. In "--server --local" the second
    // word fails as a value but still counts as the option, giving local. After "--server nohost"
    // a second --server is not tried, so the result is production.
    const Case cases[] = {
        {"no arguments at all", {}, production},
        {"only the program path", {"harlune"}, production},
        {"--local", {"harlune", "--local"}, local},
        {"--local as the program path only", {"--local"}, production},
        {"--server with a URL", {"harlune", "--server", "http://10.0.0.5:9000/base"}, custom},
        {"--server wins over --local",
         {"harlune", "--local", "--server", "http://10.0.0.5:9000/base"},
         custom},
        {"blanks and newlines around the value",
         {"harlune", "--server", " \n\thttp://10.0.0.5:9000/base \r\n"},
         custom},
        {"any scheme",
         {"harlune", "--server", "ftp://files.example.test"},
         QUrl(QStringLiteral("ftp://files.example.test"))},
        {"value without a host falls to --local",
         {"harlune", "--server", "localhost:4041", "--local"},
         local},
        {"value without a host falls to production",
         {"harlune", "--server", "/just/a/path"},
         production},
        {"value that does not parse",
         {"harlune", "--server", "http://bad host/", "--local"},
         local},
        {"--local as the value", {"harlune", "--server", "--local"}, local},
        {"--server last", {"harlune", "--server"}, production},
        {"--server last with --local before", {"harlune", "--local", "--server"}, local},
        {"only the first --server counts",
         {"harlune", "--server", "nohost", "--server", "http://10.0.0.5:9000/base"},
         production},
        {"letter case matters",
         {"harlune", "--Server", "http://10.0.0.5:9000/base", "--LOCAL"},
         production},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BridgeServerConfig::resolve(c.arguments), c.expected);
    }
}

// Slashes at the end of the server are dropped before "/shows/" and the id are added, so
// ".../team///" with "s1" becomes ".../team/shows/s1". A path on the server stays.
TEST(BridgeServerConfig, ShowEditorLinkIsTheServerShowsAndTheTrimmedId) {
    struct Case {
        const char* name;
        const char* server;
        QString id;
        std::optional<QByteArray> expected;
    };
    // The id is escaped as one component: "a b/c?" becomes "a%20b%2Fc%3F", so its slash cannot
    // start another path segment and its question mark cannot start a query. A blank id gives no
    // link instead of one to the bare shows page.
    const Case cases[] = {
        {"plain", "http://127.0.0.1:4041", "s1", QByteArray("http://127.0.0.1:4041/shows/s1")},
        {"server with slash", "http://127.0.0.1:4041/", "s1",
         QByteArray("http://127.0.0.1:4041/shows/s1")},
        {"server with slashes and a path", "https://c.example.test/team///", "s1",
         QByteArray("https://c.example.test/team/shows/s1")},
        {"id trimmed", "http://127.0.0.1:4041", " \n s1\t",
         QByteArray("http://127.0.0.1:4041/shows/s1")},
        {"id encoded as one component", "http://127.0.0.1:4041", "a b/c?",
         QByteArray("http://127.0.0.1:4041/shows/a%20b%2Fc%3F")},
        {"blank id", "http://127.0.0.1:4041", " \n\t", std::nullopt},
        {"empty id", "http://127.0.0.1:4041", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url =
            BridgeServerConfig::showEditorURL(QUrl(QString::fromLatin1(c.server)), c.id);
        // Fatal, so that the comparison below never reads an absent expectation.
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (url) {
            // The encoded bytes are compared because a decoded form could hide whether the id was
            // escaped.
            EXPECT_EQ(url->toEncoded(), *c.expected);
        }
    }
}

TEST(AppUpdateNotice, DownloadLinkIsAbsoluteOrJoinedOntoTheServer) {
    struct Case {
        const char* name;
        const char* server;
        QString address;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"blank", "http://127.0.0.1:4041", " \n ", std::nullopt},
        {"absolute https elsewhere", "http://127.0.0.1:4041",
         "https://downloads.example.test/b.tgz",
         QByteArray("https://downloads.example.test/b.tgz")},
        {"absolute http, trimmed", "http://127.0.0.1:4041", "  http://d.example.test/b\n",
         QByteArray("http://d.example.test/b")},
        {"relative with slash", "http://127.0.0.1:4041", "/downloads/b.tgz",
         QByteArray("http://127.0.0.1:4041/downloads/b.tgz")},
        {"relative without slash", "http://127.0.0.1:4041///", "downloads/b.tgz",
         QByteArray("http://127.0.0.1:4041/downloads/b.tgz")},
        {"server with a path", "https://c.example.test/team/", "/downloads/b.tgz",
         QByteArray("https://c.example.test/team/downloads/b.tgz")},
        {"other scheme joined like a relative one", "http://127.0.0.1:4041",
         "ftp://x.example.test/b", QByteArray("http://127.0.0.1:4041/ftp://x.example.test/b")},
        {"scheme in capitals is not exactly https", "http://127.0.0.1:4041",
         "HTTPS://x.example.test/b", QByteArray("http://127.0.0.1:4041/HTTPS://x.example.test/b")},
        {"join that does not parse", "http://127.0.0.1:4041", "down loads/%zz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address comes first and the server second, the reverse of showEditorURL.
        const auto url =
            AppUpdateNotice::resolveDownloadURL(c.address, QUrl(QString::fromLatin1(c.server)));
        // The message prints the link that was returned, or "absent", since a bare mismatch of two
        // booleans would not show it.
        ASSERT_EQ(url.has_value(), c.expected.has_value())
            << (url ? url->toEncoded().toStdString() : std::string("absent"));
        if (url) {
            EXPECT_EQ(url->toEncoded(), *c.expected);
        }
    }
}

// An unset value, a null string and pure white space all count as no feed.
TEST(AppUpdateNotice, AFeedCountsOnlyAsTextThatIsNotBlank) {
    EXPECT_FALSE(AppUpdateNotice::updateFeedIsConfigured(QVariant()));
    // A QVariant could convert 42 to text, so this row shows that the stored type decides, not
    // whether a conversion would work.
    EXPECT_FALSE(AppUpdateNotice::updateFeedIsConfigured(QVariant(42)));
    EXPECT_FALSE(AppUpdateNotice::updateFeedIsConfigured(QVariant(QString())));
    EXPECT_FALSE(AppUpdateNotice::updateFeedIsConfigured(QVariant(QStringLiteral(" \n\t"))));
    EXPECT_TRUE(AppUpdateNotice::updateFeedIsConfigured(
        QVariant(QStringLiteral("https://updates.example.test/feed.xml"))));
    // This build has no update framework, so the notice is always the live path.
    EXPECT_FALSE(AppUpdateNotice::updateFeedIsConfigured());
}

} // namespace
} // namespace harlune
