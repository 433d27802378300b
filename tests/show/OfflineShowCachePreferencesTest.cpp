/*
 * Checks the part of the cache that lives outside its files: output settings in the preferences
 * and device tokens in the credential store. Both stores are in-memory doubles that the tests
 * share with the cache, so a test can plant an entry, call the cache and inspect what was left
 * where. Settings are saved under fixed keys and count only when the entry has the expected kind.
 * A token is looked up by server, first in the credential store and then in the preferences, and
 * one found in the preferences is moved across. The later tests make the credential store refuse
 * writes to see which copies remain.
 */
#include "show/OfflineShowCache.h"

#include "cloud/BridgeServerConfig.h"
#include "support/InMemoryCredentialStore.h"
#include "support/InMemoryPreferencesStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// The prefix ends in a dot and takes a server URL after it. The legacy key is the same text
// without dot or server, so it names no server at all.
const QString serverKeyPrefix = QStringLiteral("vantrel.bridge.device_token.");
const QString legacyKey = QStringLiteral("vantrel.bridge.device_token");
const QUrl production = BridgeServerConfig::productionURL();
const QUrl staging(QStringLiteral("https://staging.example.net/bridge"));

class OfflineShowCachePreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(base.isValid()); }

    // Rebuilds the key the cache is expected to use. It lowers the case of the whole URL but
    // strips no trailing slashes, so it fits only URLs that are written without them.
    QString keyOf(const QUrl& server) const {
        return serverKeyPrefix + server.toString().toLower();
    }

    QTemporaryDir base;
    std::shared_ptr<test::InMemoryPreferencesStore> preferences =
        std::make_shared<test::InMemoryPreferencesStore>();
    std::shared_ptr<test::InMemoryCredentialStore> credentials =
        std::make_shared<test::InMemoryCredentialStore>();
    // Declared last because it is constructed from the three members above it.
    OfflineShowCache cache{preferences, credentials, base.path()};
};

// --- Output settings

TEST_F(OfflineShowCachePreferencesTest, RoutesRoundTripAsDataUnderTheirKey) {
    // Nothing saved and an empty list saved are different answers: the first loads as no value,
    // the second, at the end of this test, as an empty vector.
    EXPECT_EQ(cache.loadRoutes(), std::nullopt);
    // Universe 1 appears twice on purpose, since the list must come back with its duplicates and
    // its order.
    const std::vector<UniverseRoute> routes{{1, UniverseRoute::ArtNet{0}},
                                            {2, UniverseRoute::Enttec{}},
                                            {1, UniverseRoute::Unmapped{}}};
    cache.saveRoutes(routes);
    EXPECT_EQ(preferences->dataValue("vantrel.bridge.universe_routes"),
              encodeUniverseRoutes(routes));
    EXPECT_EQ(cache.loadRoutes(), routes);
    cache.saveRoutes({});
    EXPECT_EQ(cache.loadRoutes(), std::vector<UniverseRoute>{});
}

TEST_F(OfflineShowCachePreferencesTest, RoutesThatAreNotStoredRouteDataLoadAsNothing) {
    const QByteArray valid = encodeUniverseRoutes({{1, UniverseRoute::Enttec{}}});
    // The text is a valid encoding, so the refusal comes from the kind of the entry, which is a
    // string instead of data.
    preferences->setString("vantrel.bridge.universe_routes", QString::fromUtf8(valid));
    EXPECT_EQ(cache.loadRoutes(), std::nullopt) << "routes stored as text";
    preferences->setData("vantrel.bridge.universe_routes", "[{\"virtualUniverse\":1}]");
    EXPECT_EQ(cache.loadRoutes(), std::nullopt) << "a route without its destination";
    preferences->setData("vantrel.bridge.universe_routes", "not json");
    EXPECT_EQ(cache.loadRoutes(), std::nullopt) << "bytes that are not JSON";
}

TEST_F(OfflineShowCachePreferencesTest, ArtNetConfigNeedsTheEnabledEntry) {
    struct Case {
        const char* name;
        std::optional<bool> enabled;
        std::optional<QString> host;
        std::optional<ArtNetConfig> expected;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt},
        {"only a host", std::nullopt, "10.0.0.9", std::nullopt},
        {"only the flag", true, std::nullopt, ArtNetConfig{true, "127.0.0.1"}},
        {"both", false, "2.0.0.1", ArtNetConfig{false, "2.0.0.1"}},
        {"an empty host stays empty", true, "", ArtNetConfig{true, ""}},
    };
    for (const Case& c : cases) {
        // The store keeps its entries from case to case, so both are removed before the ones the
        // case asks for are set.
        preferences->removeValue("vantrel.bridge.artnet_enabled");
        preferences->removeValue("vantrel.bridge.artnet_host");
        if (c.enabled) {
            preferences->setBool("vantrel.bridge.artnet_enabled", *c.enabled);
        }
        if (c.host) {
            preferences->setString("vantrel.bridge.artnet_host", *c.host);
        }
        EXPECT_EQ(cache.loadArtNetConfig(), c.expected) << c.name;
    }
}

TEST_F(OfflineShowCachePreferencesTest, OutputSettingsAreSavedAsTypedEntries) {
    EXPECT_EQ(cache.loadEnttecEnabled(), std::nullopt);
    EXPECT_EQ(cache.loadArtNetAutoFix(), std::nullopt);
    cache.saveArtNetConfig(true, "192.168.1.20");
    // A saved false has to read back as false and not as a missing value, which is why these loads
    // return an optional.
    cache.saveEnttecEnabled(false);
    cache.saveArtNetAutoFix(true);

    EXPECT_EQ(preferences->boolValue("vantrel.bridge.artnet_enabled"), true);
    EXPECT_EQ(preferences->stringValue("vantrel.bridge.artnet_host"), "192.168.1.20");
    EXPECT_EQ(preferences->boolValue("vantrel.bridge.enttec_enabled"), false);
    EXPECT_EQ(preferences->boolValue("vantrel.bridge.artnet_auto_fix"), true);
    EXPECT_EQ(cache.loadArtNetConfig(), (ArtNetConfig{true, "192.168.1.20"}));
    EXPECT_EQ(cache.loadEnttecEnabled(), false);
    EXPECT_EQ(cache.loadArtNetAutoFix(), true);

    // An entry of another kind reads as never saved, so the model keeps its default.
    preferences->setString("vantrel.bridge.enttec_enabled", "true");
    // The host entry is still valid at this point, yet without a readable flag the config as a
    // whole loads as nothing.
    preferences->setData("vantrel.bridge.artnet_enabled", "1");
    EXPECT_EQ(cache.loadEnttecEnabled(), std::nullopt);
    EXPECT_EQ(cache.loadArtNetConfig(), std::nullopt);
}

// --- Device tokens

TEST_F(OfflineShowCachePreferencesTest,
       ServerSpellingsShareOneLowerCasedKeyWithoutTrailingSlashes) {
    // Saving returns an optional error, so a false result here means that the credential store
    // took the token.
    ASSERT_FALSE(cache.saveAuthToken("tok", QUrl("https://Cloud.Example.com/Tenant/A//")));
    EXPECT_EQ(credentials->entries(),
              QList<QString>{"vantrel.bridge.device_token.https://cloud.example.com/tenant/a"});
    for (const char* spelling :
         {"https://cloud.example.com/tenant/a", "HTTPS://CLOUD.EXAMPLE.COM/TENANT/A/",
          "https://cloud.example.com/Tenant/a///"}) {
        EXPECT_EQ(cache.authToken(QUrl(spelling)), "tok") << spelling;
    }
    // The key holds the whole URL, so a shorter path or another scheme is a different server and
    // finds no token.
    EXPECT_EQ(cache.authToken(QUrl("https://cloud.example.com/tenant")), std::nullopt);
    EXPECT_EQ(cache.authToken(QUrl("http://cloud.example.com/tenant/a")), std::nullopt);

    // For a server without a path the single root slash is stripped as well, while the port stays
    // in the key.
    ASSERT_FALSE(cache.saveAuthToken("root", QUrl("http://127.0.0.1:4041/")));
    EXPECT_TRUE(
        credentials->entries().contains("vantrel.bridge.device_token.http://127.0.0.1:4041"));
    EXPECT_TRUE(preferences->keys().isEmpty()) << "a token never goes to the preferences";
}

TEST_F(OfflineShowCachePreferencesTest, ATokenLeftInThePreferencesMovesToTheCredentialStoreOnce) {
    preferences->setString(keyOf(staging), "old-tok");
    EXPECT_EQ(cache.authToken(staging), "old-tok");
    EXPECT_EQ(credentials->readSecret(keyOf(staging)), "old-tok");
    EXPECT_FALSE(preferences->hasValue(keyOf(staging)));

    // Plants a second entry after the move. The answer stays "old-tok" because the credential
    // store has a token and the preferences are not needed.
    preferences->setString(keyOf(staging), "stale");
    EXPECT_EQ(cache.authToken(staging), "old-tok") << "the credential store is asked first";
}

TEST_F(OfflineShowCachePreferencesTest, AMoveTheCredentialStoreRefusedKeepsThePreferencesEntry) {
    // The token is still returned when its move fails, but the preferences entry must stay, or the
    // only lasting copy would be lost.
    credentials->setRefusesWrites(true);
    preferences->setString(keyOf(staging), "old-tok");
    preferences->setString(legacyKey, "legacy-tok");
    EXPECT_EQ(cache.authToken(staging), "old-tok");
    EXPECT_EQ(cache.authToken(production), "legacy-tok");
    EXPECT_EQ(preferences->stringValue(keyOf(staging)), "old-tok");
    EXPECT_EQ(preferences->stringValue(legacyKey), "legacy-tok");
}

TEST_F(OfflineShowCachePreferencesTest, TheLegacyTokenBelongsToTheProductionServerOnly) {
    preferences->setString(legacyKey, "legacy-tok");
    EXPECT_EQ(cache.authToken(staging), std::nullopt);
    // Signing out of another server must not delete the legacy token, which belongs to production.
    EXPECT_EQ(cache.clearAuthToken(staging), std::nullopt);
    EXPECT_EQ(preferences->stringValue(legacyKey), "legacy-tok") << "another server's sign-out";

    // An empty entry under the server's own key does not hide it.
    preferences->setString(keyOf(production), "");
    // Upper-case host and trailing slash lead to the same key as the plain spelling, so the legacy
    // token is found through either.
    const QUrl spelledOtherwise(QStringLiteral("https://CLOUD.vantrel.app/"));
    EXPECT_EQ(cache.authToken(spelledOtherwise), "legacy-tok");
    // The token is stored under the server's own key, so the second lookup below no longer depends
    // on the legacy entry.
    EXPECT_EQ(credentials->readSecret(keyOf(production)), "legacy-tok");
    EXPECT_FALSE(preferences->hasValue(legacyKey));
    EXPECT_EQ(cache.authToken(production), "legacy-tok");
}

TEST_F(OfflineShowCachePreferencesTest, AnEmptyStoredTokenCountsAsNone) {
    // Saving an empty token raises no error, but reading treats it as absent. The lookup therefore
    // goes on to the preferences, and the token found there replaces the empty one.
    ASSERT_FALSE(cache.saveAuthToken("", staging));
    EXPECT_EQ(cache.authToken(staging), std::nullopt);
    preferences->setString(keyOf(staging), "old-tok");
    EXPECT_EQ(cache.authToken(staging), "old-tok");
    EXPECT_EQ(credentials->readSecret(keyOf(staging)), "old-tok");
}

TEST_F(OfflineShowCachePreferencesTest, ClearingForgetsTheTokenEverywhere) {
    // Puts a token in each of the three places production can be read from. If clearing missed one
    // in the preferences, the next lookup would return it and the user would be signed in again.
    ASSERT_FALSE(cache.saveAuthToken("tok", production));
    preferences->setString(keyOf(production), "old-tok");
    preferences->setString(legacyKey, "legacy-tok");
    ASSERT_FALSE(cache.saveAuthToken("tok-2", staging));

    EXPECT_EQ(cache.clearAuthToken(production), std::nullopt);
    EXPECT_EQ(cache.authToken(production), std::nullopt);
    EXPECT_TRUE(preferences->keys().isEmpty());
    // Clearing one server leaves the token of another untouched.
    EXPECT_EQ(cache.authToken(staging), "tok-2");
}

TEST_F(OfflineShowCachePreferencesTest, WithoutAKeyringTheTokenLastsThisRunAndTheSaveSaysSo) {
    credentials->setRefusesWrites(true);
    const std::optional<CredentialStoreError> error = cache.saveAuthToken("tok", staging);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(CredentialStoreError::description(),
              "The device token couldn’t be saved in the system keyring, so it is kept only until "
              "the bridge quits. Start or unlock a Secret Service keyring (such as GNOME Keyring) "
              "to stay linked after a restart.");
    // Read through the same cache object, which has kept the token in memory although the
    // credential store refused it.
    EXPECT_EQ(cache.authToken(staging), "tok");
    EXPECT_TRUE(preferences->keys().isEmpty()) << "never a token in the preferences";
}

} // namespace
} // namespace harlune
