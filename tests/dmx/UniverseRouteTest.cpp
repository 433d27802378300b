/*
 * Pins how a list of routes, each sending a virtual universe to one destination, turns into JSON
 * and back. Encoder output is compared byte for byte and fed back into the decoder, while
 * hand-written JSON covers looser and broken input. Decoding returns a variant with either the
 * complete list or an error, so the tests check which one they got before reading it. The last
 * test covers identity, equality and hashing.
 */
#include "dmx/UniverseRoute.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace harlune {
namespace {

using Routes = std::vector<UniverseRoute>;

// ADD_FAILURE() marks the test as failed without stopping it, so the caller goes on with an empty
// list. Even where an empty list is expected and the comparison matches, the failure stands.
Routes decodedOrFail(const QByteArray& data) {
    auto decoded = decodeUniverseRoutes(data);
    if (auto* error = std::get_if<UniverseRouteDecodingError>(&decoded)) {
        ADD_FAILURE() << error->description.toStdString();
        return {};
    }
    return std::get<Routes>(decoded);
}

TEST(UniverseRoute, EncodesCompactJsonWithOneMemberPerDestination) {
    const Routes routes = {
        {2, UniverseRoute::ArtNet{0}},
        {1, UniverseRoute::Enttec{}},
        {3, UniverseRoute::Unmapped{}},
    };
    // Member order counts in this text comparison: destination precedes virtualUniverse, though
    // the initialisers above put the number first. The elements stay in the order 2, 1, 3, so
    // nothing may sort them.
    const QByteArray expected = R"([{"destination":{"artnet":{"universe":0}},"virtualUniverse":2},)"
                                R"({"destination":{"enttec":{}},"virtualUniverse":1},)"
                                R"({"destination":{"unmapped":{}},"virtualUniverse":3}])";
    EXPECT_EQ(encodeUniverseRoutes(routes), expected);
    EXPECT_EQ(encodeUniverseRoutes({}), "[]");
}

TEST(UniverseRoute, EncodingThenDecodingGivesTheSameListInOrder) {
    // Odd universe numbers have to pass unchanged, among them -7 and 40000, which is above
    // Art-Net's 15-bit maximum of 32767. 9007199254740993 is 2^53 + 1 and would come back as
    // 9007199254740992 if it went through a double.
    const Routes routes = {
        {1, UniverseRoute::ArtNet{0}},
        {1, UniverseRoute::ArtNet{1}}, // one virtual universe may go to several places
        {0, UniverseRoute::Enttec{}},
        {-7, UniverseRoute::Unmapped{}},
        {INT64_MAX, UniverseRoute::ArtNet{INT64_MIN}},
        {9007199254740993, UniverseRoute::ArtNet{40000}}, // beyond a double's 53 bits
    };
    EXPECT_EQ(decodedOrFail(encodeUniverseRoutes(routes)), routes);
    EXPECT_EQ(decodedOrFail(encodeUniverseRoutes({})), Routes{});
}

TEST(UniverseRoute, DecodingIgnoresMemberOrderAndUnknownMembers) {
    struct Case {
        const char* name;
        QByteArray json;
        UniverseRoute route;
    };
    const Case cases[] = {
        {"artnet with an extra member",
         R"([{"virtualUniverse":2,"destination":{"artnet":{"universe":3,"x":1},"note":"hi"}}])",
         {2, UniverseRoute::ArtNet{3}}},
        {"members of enttec are ignored",
         R"([{"destination":{"enttec":{"port":"/dev/x"}},"virtualUniverse":5}])",
         {5, UniverseRoute::Enttec{}}},
        {"an integral number written with a fraction",
         R"([{"virtualUniverse":4.0,"destination":{"unmapped":{}}}])",
         {4, UniverseRoute::Unmapped{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedOrFail(c.json), Routes{c.route});
    }
}

TEST(UniverseRoute, OneBadElementFailsTheWholeList) {
    using Kind = UniverseRouteDecodingError::Kind;
    struct Case {
        const char* name;
        QByteArray json;
        Kind kind;
    };
    // Opens the array with a valid route and a trailing comma, so a case built on it adds the
    // second element and the closing bracket. A decoder that kept the routes read before the error
    // would fail these cases.
    const QByteArray good = R"([{"virtualUniverse":1,"destination":{"enttec":{}}},)";
    // An absent member gives keyNotFound; one that is present but unusable, null included, gives
    // typeMismatch. An unknown destination does not count as a case, which leaves zero where one
    // is needed. 1e19 is a whole number but exceeds the 64-bit maximum of about 9.22e18.
    const Case cases[] = {
        {"two destination cases",
         good + R"({"virtualUniverse":2,"destination":{"enttec":{},"unmapped":{}}}])",
         Kind::typeMismatch},
        {"no destination case", good + R"({"virtualUniverse":2,"destination":{"other":{}}}])",
         Kind::typeMismatch},
        {"missing virtualUniverse", good + R"({"destination":{"enttec":{}}}])", Kind::keyNotFound},
        {"missing destination", good + R"({"virtualUniverse":2}])", Kind::keyNotFound},
        {"virtualUniverse as text",
         good + R"({"virtualUniverse":"2","destination":{"enttec":{}}}])", Kind::typeMismatch},
        {"virtualUniverse with a fraction",
         good + R"({"virtualUniverse":2.5,"destination":{"enttec":{}}}])", Kind::typeMismatch},
        {"virtualUniverse too large",
         good + R"({"virtualUniverse":1e19,"destination":{"enttec":{}}}])", Kind::typeMismatch},
        {"artnet without universe", good + R"({"virtualUniverse":2,"destination":{"artnet":{}}}])",
         Kind::keyNotFound},
        {"artnet universe null",
         good + R"({"virtualUniverse":2,"destination":{"artnet":{"universe":null}}}])",
         Kind::typeMismatch},
        {"enttec not an object", good + R"({"virtualUniverse":2,"destination":{"enttec":true}}])",
         Kind::typeMismatch},
        {"an element that is not an object", good + R"(3])", Kind::typeMismatch},
        {"a top level that is not an array", R"({"virtualUniverse":2})", Kind::typeMismatch},
        {"not JSON", "[{", Kind::dataCorrupted},
        {"no bytes", "", Kind::dataCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeUniverseRoutes(c.json);
        // Points into decoded, which has to outlive it.
        const auto* error = std::get_if<UniverseRouteDecodingError>(&decoded);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind, c.kind);
        EXPECT_FALSE(error->description.isEmpty());
    }
}

TEST(UniverseRoute, TheWrongNumberOfDestinationKeysSaysSo) {
    const auto decoded = decodeUniverseRoutes(
        R"([{"virtualUniverse":2,"destination":{"enttec":{},"unmapped":{}}}])");
    const auto* error = std::get_if<UniverseRouteDecodingError>(&decoded);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, UniverseRouteDecodingError::Kind::typeMismatch);
    EXPECT_EQ(error->description, "Invalid number of keys found, expected one.");
}

TEST(UniverseRoute, IdentityEqualityAndHashing) {
    const UniverseRoute toArtNet0{1, UniverseRoute::ArtNet{0}};
    const UniverseRoute toArtNet1{1, UniverseRoute::ArtNet{1}};
    const UniverseRoute toEnttec{1, UniverseRoute::Enttec{}};

    // Routes that share a virtual universe share an id, so id() is no unique key for a list with
    // several destinations per universe.
    EXPECT_EQ(toArtNet0.id(), toArtNet1.id());
    EXPECT_NE(toArtNet0, toArtNet1);
    EXPECT_NE(toArtNet0, toEnttec);
    EXPECT_EQ(toArtNet0, (UniverseRoute{1, UniverseRoute::ArtNet{0}}));

    // Four routes go in and the repeated toArtNet0 collapses, leaving 3.
    const std::unordered_set<UniverseRoute> set = {toArtNet0, toArtNet1, toEnttec, toArtNet0};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(std::hash<UniverseRoute>{}(toArtNet0),
              std::hash<UniverseRoute>{}(UniverseRoute{1, UniverseRoute::ArtNet{0}}));
}

} // namespace
} // namespace harlune
