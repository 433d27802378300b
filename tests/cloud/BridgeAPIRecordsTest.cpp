// Strict decoding of the four answer records, the client's error texts, and decoding over a
// real answer.

#include "cloud/BridgeAPIRecords.h"
#include "CloudFixture.h"

namespace harlune {
namespace {

using test::CloudAnswer;
using test::complete;

// Fixed JSON bodies go through each record's static decode, and the outcome must equal a whole
// expected record or be a decoding failure. A DecodeCase pairs a body with that expectation,
// expectDecoding judges one pair, and the four record tests are tables run through it. The last
// two tests work without tables: one pins the client's error texts and equality, the other sends
// answers through a real client and the local test cloud, so that a decoding failure is seen
// arriving as the operation's own error.
template <class Record> struct DecodeCase {
    const char* name;
    QByteArray body;
    std::optional<Record> expected; // absent: decoding fails
};

// Record needs a static decode that returns CloudResult<Record>, and an operator==. A failing
// ASSERT returns from this helper only, so the caller's loop still runs the remaining rows.
template <class Record> void expectDecoding(const DecodeCase<Record>& c) {
    // Every row fails on the same lines below, so only this trace tells which row it was.
    SCOPED_TRACE(c.name);
    const CloudResult<Record> result = Record::decode(c.body);
    if (c.expected) {
        // Fatal, because value() on the next line may be read only from a successful result.
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        EXPECT_EQ(result.value(), *c.expected);
    } else {
        ASSERT_FALSE(result.ok());
        // Fatal as well: the pointer is null when the error is not a DataError, and the next line
        // dereferences it.
        ASSERT_NE(result.error().dataError(), nullptr);
        EXPECT_EQ(result.error().dataError()->code, DataError::Code::decodingFailed);
        EXPECT_FALSE(result.error().description().isEmpty());
    }
}

// For the optional member, a missing key and an explicit null both give nullopt, but a value of
// the wrong type fails the whole record instead of counting as absent.
TEST(BridgeAPIRecords, VersionAnswerNeedsItsTwoTextsAndTakesAnOptionalPublishedVersion) {
    using R = BridgeAPIVersionResponse;
    // Each failing JSON object has a single fault, so its failure points to one rule. API_VERSION,
    // for example, leaves api_version missing because keys match by exact case, and the array row
    // wraps an object that would decode by itself.
    const DecodeCase<R> cases[] = {
        {"all three",
         R"({"api_version":"a1","published_api_version":"p1","app_download_url":"/d"})",
         R{"a1", QStringLiteral("p1"), "/d"}},
        {"published version null",
         R"({"api_version":"a1","published_api_version":null,"app_download_url":"/d"})",
         R{"a1", std::nullopt, "/d"}},
        {"unknown keys ignored", R"({"api_version":"a1","app_download_url":"/d","extra":[1]})",
         R{"a1", std::nullopt, "/d"}},
        {"download address missing", R"({"api_version":"a1"})", std::nullopt},
        {"version null", R"({"api_version":null,"app_download_url":"/d"})", std::nullopt},
        {"version a number", R"({"api_version":1,"app_download_url":"/d"})", std::nullopt},
        {"published version a number",
         R"({"api_version":"a","published_api_version":2,"app_download_url":"/d"})", std::nullopt},
        {"key in another case", R"({"API_VERSION":"a1","app_download_url":"/d"})", std::nullopt},
        {"top level an array", R"([{"api_version":"a1","app_download_url":"/d"}])", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
        {"empty body", "", std::nullopt},
    };
    for (const auto& c : cases) {
        expectDecoding(c);
    }
}

// The expiry is kept as plain text: "soon" decodes, so a caller cannot take expires_at for a valid
// time.
TEST(BridgeAPIRecords, PairingStartNeedsCodeAddressAndExpiry) {
    using R = PairingStartResponse;
    // The number 12 is refused as a code, not turned into the text "12".
    const DecodeCase<R> cases[] = {
        {"complete", R"({"code":"AB-12","browser_url":"https://x/p","expires_at":"soon"})",
         R{"AB-12", "https://x/p", "soon"}},
        {"expiry missing", R"({"code":"AB-12","browser_url":"https://x/p"})", std::nullopt},
        {"code a number", R"({"code":12,"browser_url":"https://x/p","expires_at":"soon"})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        expectDecoding(c);
    }
}

// Decoding does not tie the token to the status. A "complete" answer with a null token still
// decodes, so whoever needs the token has to check for it separately.
TEST(BridgeAPIRecords, PairingStatusNeedsOnlyItsStatus) {
    using R = PairingStatusResponse;
    const DecodeCase<R> cases[] = {
        {"only a pending status", R"({"status":"pending"})",
         R{"pending", std::nullopt, std::nullopt, std::nullopt}},
        {"complete with token",
         R"({"status":"complete","device_token":"t","org_id":"o","show_id":"s"})",
         R{"complete", QStringLiteral("t"), QStringLiteral("o"), QStringLiteral("s")}},
        {"token null", R"({"status":"complete","device_token":null})",
         R{"complete", std::nullopt, std::nullopt, std::nullopt}},
        {"status missing", R"({"device_token":"t"})", std::nullopt},
        {"token a number", R"({"status":"complete","device_token":5})", std::nullopt},
    };
    for (const auto& c : cases) {
        expectDecoding(c);
    }
}

// An empty object is a valid answer and equals a default-made record, while a top-level null is
// not an object and fails.
TEST(BridgeAPIRecords, SessionInfoHasOnlyOptionalMembersAndABooleanThatMustBeABoolean) {
    using R = BridgeSessionInfo;
    // The flag is never coerced: the text "true" and the number 1 both fail. The full row sends
    // false, so the flag's value has to come through, not just its presence.
    const DecodeCase<R> cases[] = {
        {"empty object", "{}", R{}},
        {"every member",
         R"({"display_name":"D","org_id":"O","org_name":"N","account_name":"A","device_name":"V","is_bridge":false})",
         R{QStringLiteral("D"), QStringLiteral("O"), QStringLiteral("N"), QStringLiteral("A"),
           QStringLiteral("V"), false}},
        {"nulls are absent", R"({"display_name":null,"is_bridge":null})", R{}},
        {"is_bridge as text", R"({"is_bridge":"true"})", std::nullopt},
        {"is_bridge as a number", R"({"is_bridge":1})", std::nullopt},
        {"a name as a boolean", R"({"org_name":true})", std::nullopt},
        {"top level null", "null", std::nullopt},
    };
    for (const auto& c : cases) {
        expectDecoding(c);
    }
}

// The texts are compared to the letter, so rewording one means changing it here too.
TEST(BridgeAPIError, TextsAndEquality) {
    EXPECT_EQ(BridgeAPIError::httpError(404).description(),
              QStringLiteral("Server returned HTTP 404"));
    EXPECT_EQ(BridgeAPIError::invalidResponse().description(),
              QStringLiteral("Invalid response from server"));
    EXPECT_EQ(BridgeAPIError::pairingExpired().description(),
              QStringLiteral("Pairing code expired"));
    EXPECT_EQ(BridgeAPIError::pairingUnknown().description(),
              QStringLiteral("Pairing code unknown"));
    EXPECT_EQ(BridgeAPIError::missingDeviceToken().description(),
              QStringLiteral("Server did not return a device token"));

    // Equality covers the carried status as well as the kind of error: 404 equals 404, but differs
    // from 500 and from invalidResponse.
    EXPECT_EQ(BridgeAPIError::httpError(404), BridgeAPIError::httpError(404));
    EXPECT_NE(BridgeAPIError::httpError(404), BridgeAPIError::httpError(500));
    EXPECT_NE(BridgeAPIError::httpError(404), BridgeAPIError::invalidResponse());
}

class BridgeAPIDecoding : public test::CloudFixture {};

// When an operation hangs, complete() hands back a transport error, so asking for a data error
// also rules out a hang.
TEST_F(BridgeAPIDecoding, AnAnswerThatDoesNotDecodeEndsTheOperationWithTheDecodingError) {
    cloud.setDocument(QStringLiteral("/api/auth/me"), R"({"is_bridge":"true"})");
    const auto wrongKind = complete(client().fetchSessionInfo(token()));
    ASSERT_FALSE(wrongKind.ok());
    ASSERT_NE(wrongKind.error().dataError(), nullptr);
    EXPECT_EQ(wrongKind.error().dataError()->code, DataError::Code::decodingFailed);

    // The same address now answers with an empty object, which must succeed as an empty record and
    // not be mistaken for a broken answer.
    cloud.setDocument(QStringLiteral("/api/auth/me"), "{}");
    const auto empty = complete(client().fetchSessionInfo(token()));
    ASSERT_TRUE(empty.ok()) << empty.error().description().toStdString();
    EXPECT_EQ(empty.value(), BridgeSessionInfo{});

    // The token alone does not make up for the missing status, so the poll must fail.
    cloud.setAnswer("GET", QStringLiteral("/api/bridge/pairing/status"),
                    CloudAnswer::json(R"({"device_token":"t"})"));
    const auto noStatus = complete(client().pollPairingStatus(QStringLiteral("c")));
    ASSERT_FALSE(noStatus.ok());
    ASSERT_NE(noStatus.error().dataError(), nullptr);
}

} // namespace
} // namespace harlune
