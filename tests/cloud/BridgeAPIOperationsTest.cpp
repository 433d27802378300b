// What each operation does beyond the frame: query and path encoding, how answer bodies are
// handed back, the control-state body, and the show-updates address.

#include "CloudFixture.h"
#include "support/LocaleGuard.h"

#include <QJsonArray>
#include <QWebSocket>

#include <cmath>
#include <limits>

namespace harlune {
namespace {

using test::CloudAnswer;
using test::CloudRequest;
using test::complete;

// Checks what individual cloud operations do with their arguments and answers: encoding codes,
// show ids and tokens into addresses, decoding or passing on bodies, and refusing input that
// cannot be sent faithfully. A test usually makes its call through the fixture's client, waits
// with complete(), and compares the result and the raw request that the test cloud logged. Refused
// input must also leave that log empty. The show-updates address is first checked as plain text
// without a session and then used to open a real WebSocket to the cloud.
class BridgeAPIOperations : public test::CloudFixture {};

TEST_F(BridgeAPIOperations, APairingCodeReachesTheServerExactlyAsGiven) {
    const QString code = QStringLiteral("a b&c+d=é");
    const auto result = complete(client().pollPairingStatus(code));
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    // The cloud has not handed out this code. That is a normal answer with a status of its own,
    // not a failed call.
    EXPECT_EQ(result.value().status, QStringLiteral("unknown"));

    ASSERT_EQ(cloud.requests().size(), 1);
    const CloudRequest sent = cloud.requests().first();
    // The test cloud decodes "+" as a space, as web servers do: only "%2B" survives as "+".
    EXPECT_EQ(sent.rawQuery, QByteArray("code=a%20b%26c%2Bd%3D%C3%A9"));
    // A bare "&" or "=" in the code would have split the query; one item whose decoded value
    // equals the input shows that it did not.
    ASSERT_EQ(sent.queryItems().size(), 1);
    EXPECT_EQ(sent.queryValue(QStringLiteral("code")), code);
}

TEST_F(BridgeAPIOperations, ShowAnswersMustBeJSONObjects) {
    // A case sets either expected or error, never both; the check below reads error without
    // testing it whenever expected is absent.
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QJsonObject> expected;
        std::optional<CloudError> error;
    };
    // There are two kinds of refusal: "[]" is valid JSON of the wrong shape and gives
    // invalidResponse, while an empty body, "<html>" and also a bare 5 count as notJSON.
    const Case cases[] = {
        {"empty object", "{}", QJsonObject{}, std::nullopt},
        {"an object", R"({"id":"s","fixtures":[]})",
         QJsonObject{{"id", "s"}, {"fixtures", QJsonArray{}}}, std::nullopt},
        {"an array", "[]", std::nullopt, CloudError(BridgeAPIError::invalidResponse())},
        {"empty body", "", std::nullopt,
         CloudError(DataError{DataError::Code::notJSON, QString()})},
        {"a bare number", "5", std::nullopt,
         CloudError(DataError{DataError::Code::notJSON, QString()})},
        {"not JSON", "<html>", std::nullopt,
         CloudError(DataError{DataError::Code::notJSON, QString()})},
    };
    // The lambda returns nothing because ASSERT macros need a void function; a failed one leaves
    // only the lambda, and the loop goes on.
    auto expectOutcome = [](const Case& c, const CloudResult<QJsonObject>& result) {
        if (c.expected) {
            ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
            EXPECT_EQ(result.value(), *c.expected);
        } else if (const auto* data = c.error->dataError()) {
            ASSERT_FALSE(result.ok());
            ASSERT_NE(result.error().dataError(), nullptr);
            // Only the code is compared for data errors; the expected value holds an empty text,
            // which the real message need not match.
            EXPECT_EQ(result.error().dataError()->code, data->code);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both routes get the same body because fetching and activating must treat an answer
        // alike.
        cloud.setAnswer("GET", QStringLiteral("/api/shows/s"), CloudAnswer::json(c.body));
        cloud.setAnswer("POST", QStringLiteral("/api/shows/s/activate"), CloudAnswer::json(c.body));
        {
            SCOPED_TRACE("fetchShow");
            expectOutcome(c, complete(client().fetchShow(QStringLiteral("s"), token())));
        }
        {
            SCOPED_TRACE("activateShow");
            expectOutcome(c, complete(client().activateShow(QStringLiteral("s"), token())));
        }
    }
}

// These three operations return bytes and leave the decoding to their caller. The second body
// would fail any JSON parser and the third would lose its spaces if it were rewritten, so equality
// rules out both.
TEST_F(BridgeAPIOperations, RawDocumentsComeBackExactlyAsReceived) {
    for (const QByteArray& body :
         {QByteArray("[]"), QByteArray("plain text, not JSON"), QByteArray("{ \"spaced\" : 1 }")}) {
        SCOPED_TRACE(body.toStdString());
        cloud.setDocument(QStringLiteral("/api/runtime/bootstrap"), body);
        cloud.setDocument(QStringLiteral("/api/config"), body);
        cloud.setDocument(QStringLiteral("/api/runtime/active-show"), body);
        const auto bootstrap = complete(client().fetchRuntimeBootstrap(token()));
        const auto config = complete(client().fetchConfig(token()));
        const auto activeShow = complete(client().fetchRuntimeActiveShow(token()));
        ASSERT_TRUE(bootstrap.ok() && config.ok() && activeShow.ok());
        EXPECT_EQ(bootstrap.value(), body);
        EXPECT_EQ(config.value(), body);
        EXPECT_EQ(activeShow.value(), body);
    }
}

// No answer is scripted, so the cloud's own reply is used. An operation without a result must not
// try to decode the empty body, which would be a notJSON error for a show.
TEST_F(BridgeAPIOperations, ADisconnectAnsweredWith204AndNoBodySucceeds) {
    const auto result = complete(client().disconnect(token()));
    EXPECT_TRUE(result.ok()) << result.error().description().toStdString();
}

TEST_F(BridgeAPIOperations, ControlStateBodyIsCompactJSONWithCLocaleNumbers) {
    // German writes 0.25 as "0,25". A number formatted by the C locale functions would put that
    // comma into the body and break the JSON. The guard has to be in place before the first call.
    test::LocaleGuard german("de_DE.UTF-8");
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (scripts/setup makes it)";

    const auto empty = complete(client().patchControlState(QJsonObject{}, token()));
    ASSERT_TRUE(empty.ok()) << empty.error().description().toStdString();
    const auto fields = complete(client().patchControlState(
        QJsonObject{{"mode_id", "m1"}, {"mode_lerp", 0.25}, {"mode_to", QJsonValue::Null}},
        token()));
    ASSERT_TRUE(fields.ok()) << fields.error().description().toStdString();

    const auto sent = cloud.requestsTo(QStringLiteral("/api/control-state"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).body, QByteArray("{}"));
    // QJsonObject keeps its keys sorted, so the order is fixed and the whole body can be compared.
    // The null has to be sent as null, not left out.
    EXPECT_EQ(sent.at(1).body, QByteArray(R"({"mode_id":"m1","mode_lerp":0.25,"mode_to":null})"));
}

// JSON cannot express NaN or infinity, and Qt's own writer turns them into null. As null is a
// value that callers may send on purpose, the body must be refused instead of changed silently.
TEST_F(BridgeAPIOperations, ControlStateWithANumberThatIsNotFiniteFailsAndSendsNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QJsonObject fields;
    };
    // The last two cases hide the bad number one level down, so looking at the top-level fields
    // alone is not enough.
    const Case cases[] = {
        {"NaN at the top", QJsonObject{{"mode_lerp", nan}}},
        {"infinity at the top", QJsonObject{{"mode_lerp", -inf}}},
        {"NaN inside an object", QJsonObject{{"dimmers", QJsonObject{{"a", 0.5}, {"b", nan}}}}},
        {"infinity inside an array", QJsonObject{{"list", QJsonArray{1, inf}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = complete(client().patchControlState(c.fields, token()));
        ASSERT_FALSE(result.ok());
        ASSERT_NE(result.error().dataError(), nullptr);
        EXPECT_EQ(result.error().dataError()->code, DataError::Code::notWritable);
    }
    // The log is not cleared between cases, so this covers all of them at once.
    EXPECT_TRUE(cloud.requests().isEmpty());
}

// A show id is one path segment, whatever it holds; "." and ".." never reach the server.
TEST_F(BridgeAPIOperations, AShowIdIsSentAsOneEncodedPathSegment) {
    struct Case {
        const char* name;
        QString id;
        QByteArray target;
    };
    // The slash must become "%2F": left bare, "a/b" would be two segments, and "../admin" could
    // climb out of "/api/shows/". The percent sign is encoded as well, so "100%" travels as
    // "100%25" and decodes back to itself.
    const Case cases[] = {
        {"plain", QStringLiteral("show-1"), "/api/shows/show-1"},
        {"slash", QStringLiteral("a/b"), "/api/shows/a%2Fb"},
        {"dot segments inside", QStringLiteral("../admin"), "/api/shows/..%2Fadmin"},
        {"query and fragment marks", QStringLiteral("a?b#c"), "/api/shows/a%3Fb%23c"},
        {"percent", QStringLiteral("100%"), "/api/shows/100%25"},
        {"space and non-ASCII", QStringLiteral("Zürich 2"), "/api/shows/Z%C3%BCrich%202"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.setShow(c.id, QJsonObject{{"id", c.id}});
        cloud.clearRequests();
        const auto show = complete(client().fetchShow(c.id, token()));
        ASSERT_TRUE(show.ok()) << show.error().description().toStdString();
        EXPECT_EQ(show.value().value("id").toString(), c.id);
        const auto activated = complete(client().activateShow(c.id, token()));
        ASSERT_TRUE(activated.ok()) << activated.error().description().toStdString();

        ASSERT_EQ(cloud.requests().size(), 2);
        EXPECT_EQ(cloud.requests().at(0).target, c.target);
        EXPECT_EQ(cloud.requests().at(1).target, c.target + "/activate");
        // The raw target shows the encoding; the decoded segments show that the server sees three
        // parts with the id whole, for example "api", "shows" and "a/b".
        EXPECT_EQ(cloud.requests().at(0).segments(),
                  (QStringList{QStringLiteral("api"), QStringLiteral("shows"), c.id}));
    }

    cloud.clearRequests();
    // Percent-encoding cannot help here, since an encoded dot means the same as a plain one and
    // both ids would still act as path steps. They are therefore refused before sending.
    for (const QString& id : {QStringLiteral("."), QStringLiteral("..")}) {
        SCOPED_TRACE(id.toStdString());
        const auto show = complete(client().fetchShow(id, token()));
        const auto activated = complete(client().activateShow(id, token()));
        ASSERT_FALSE(show.ok());
        ASSERT_FALSE(activated.ok());
        EXPECT_EQ(show.error(), CloudError(BridgeAPIError::invalidResponse()));
        EXPECT_EQ(activated.error(), CloudError(BridgeAPIError::invalidResponse()));
    }
    EXPECT_TRUE(cloud.requests().isEmpty());
}

TEST(BridgeAPIShowUpdates, AddressTakesTheBaseHostPathAndExactlyRoleAndToken) {
    struct Case {
        const char* name;
        const char* base;
        const char* token;
        const char* expected;
    };
    // The scheme follows the base, http to ws and https to wss, in whatever case it is written, so
    // an encrypted base never yields an open channel. Trailing slashes are dropped but the base
    // path stays: "/tenant/a//" gives "/tenant/a/ws/show-updates". A query on the base is
    // replaced, not extended.
    const Case cases[] = {
        {"local, no slash", "http://127.0.0.1:4041", "tok",
         "ws://127.0.0.1:4041/ws/show-updates?role=runtime&token=tok"},
        {"local, one slash", "http://127.0.0.1:4041/", "tok",
         "ws://127.0.0.1:4041/ws/show-updates?role=runtime&token=tok"},
        {"local, three slashes", "http://127.0.0.1:4041///", "tok",
         "ws://127.0.0.1:4041/ws/show-updates?role=runtime&token=tok"},
        {"https", "https://cloud.example.test", "tok",
         "wss://cloud.example.test/ws/show-updates?role=runtime&token=tok"},
        {"https in capitals stays encrypted", "HTTPS://cloud.example.test", "tok",
         "wss://cloud.example.test/ws/show-updates?role=runtime&token=tok"},
        {"base path kept", "https://cloud.example.test/tenant/a//", "tok",
         "wss://cloud.example.test/tenant/a/ws/show-updates?role=runtime&token=tok"},
        {"base query replaced", "http://h:8/?x=1", "tok",
         "ws://h:8/ws/show-updates?role=runtime&token=tok"},
        {"token encoded", "http://h:8", "a b&c+d=/",
         "ws://h:8/ws/show-updates?role=runtime&token=a%20b%26c%2Bd%3D%2F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the address sends nothing, so no session is needed.
        const BridgeAPIClient api(QUrl(QString::fromLatin1(c.base)), nullptr);
        const CloudResult<QUrl> url = api.showUpdatesWebSocketURL(QString::fromLatin1(c.token));
        ASSERT_TRUE(url.ok());
        // The encoded form is compared because a decoded one could hide whether "&" or "+" in the
        // token had been escaped.
        EXPECT_EQ(url.value().toEncoded(), QByteArray(c.expected));
    }

    // The missing bracket after the IPv6 host makes the URL invalid, which has to come back as an
    // error and not as a half-built address.
    const BridgeAPIClient broken(QUrl(QStringLiteral("http://[::1")), nullptr);
    const auto invalid = broken.showUpdatesWebSocketURL(QStringLiteral("tok"));
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), CloudError(BridgeAPIError::invalidResponse()));
}

TEST_F(BridgeAPIOperations, TheShowUpdatesAddressOpensTheTestCloudsChannel) {
    const CloudResult<QUrl> url = client().showUpdatesWebSocketURL(token());
    ASSERT_TRUE(url.ok());

    QWebSocket socket;
    QList<QString> received;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&received](const QString& text) { received.append(text); });
    socket.open(url.value());
    // The cloud must have registered this client before the update is sent, or the message could
    // go out with nobody to receive it. The signal was connected before open() for the same
    // reason.
    ASSERT_TRUE(cloud.waitForShowUpdatesClients(1));

    const auto handshakes = cloud.requestsTo(QStringLiteral("/ws/show-updates"));
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_TRUE(handshakes.first().webSocket);
    EXPECT_EQ(handshakes.first().queryValue(QStringLiteral("role")), QStringLiteral("runtime"));
    EXPECT_EQ(handshakes.first().queryValue(QStringLiteral("token")), token());

    cloud.sendShowUpdate(R"({"type":"show_changed","data":{"revision":7}})");
    ASSERT_TRUE(test::processEventsUntil([&received] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), QStringLiteral(R"({"type":"show_changed","data":{"revision":7}})"));

    // The channel is also tested in the other direction: the text must arrive in the cloud
    // unchanged.
    socket.sendTextMessage(QStringLiteral("ping"));
    ASSERT_TRUE(
        test::processEventsUntil([this] { return !cloud.receivedShowUpdates().isEmpty(); }));
    EXPECT_EQ(cloud.receivedShowUpdates().first(), QByteArray("ping"));

    // A wrong token is turned away at the handshake.
    QWebSocket stranger;
    bool closed = false;
    QObject::connect(&stranger, &QWebSocket::disconnected, [&closed] { closed = true; });
    // Building the address succeeds with any text as token, so value() can be taken directly; it
    // is the cloud that judges the token.
    stranger.open(client().showUpdatesWebSocketURL(QStringLiteral("wrong")).value());
    ASSERT_TRUE(test::processEventsUntil([&closed] { return closed; }));
    // The first socket is still connected, so 1 means that the stranger was not admitted and did
    // not displace it.
    EXPECT_EQ(cloud.showUpdatesClientCount(), 1);
}

} // namespace
} // namespace harlune
