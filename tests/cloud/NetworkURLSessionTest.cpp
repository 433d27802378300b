// The production session against the local test cloud: what counts as a whole answer, how
// compressed bodies are undone and how large a body may be.

#include "cloud/NetworkURLSession.h"
#include "CloudFixture.h"
#include "cloud/HttpBodyDecoder.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::CloudAnswer;
using test::complete;

const QString path = QStringLiteral("/api/config");

class NetworkURLSessionTest : public test::CloudFixture {
protected:
    CloudResult<URLData> get(std::int64_t maximumBodySize = URLRequest::defaultMaximumBodySize) {
        URLRequest request;
        request.url = QUrl(cloud.baseUrl().toString() + path);
        request.setValue("Bearer " + token().toUtf8(), "Authorization");
        request.maximumBodySize = maximumBodySize;
        return complete(session->data(request, {}));
    }
};

QByteArray script(int lines) {
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += "var line" + QByteArray::number(i) + " = \"\xc3\xbc\";\n";
    }
    return text;
}

TEST_F(NetworkURLSessionTest, CompressedBodiesArriveDecodedAndWhole) {
    const QByteArray plain = script(2000);
    struct Case {
        const char* name;
        CloudAnswer answer;
    };
    const Case cases[] = {
        {"gzip", CloudAnswer::gzipped(plain)},
        {"x-gzip", CloudAnswer::encoded(test::gzip(plain), "x-gzip")},
        {"two gzip members",
         CloudAnswer::encoded(test::gzip(plain.left(100)) + test::gzip(plain.mid(100)), "gzip")},
        {"deflate as zlib data", CloudAnswer::encoded(test::deflate(plain), "deflate")},
        {"deflate as bare data", CloudAnswer::encoded(test::deflate(plain, true), "deflate")},
        {"identity", CloudAnswer::encoded(plain, "identity")},
        {"no coding", CloudAnswer::json(plain)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.setAnswer("GET", path, c.answer);
        const CloudResult<URLData> result = get();
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        EXPECT_EQ(result.value().body, plain);
        EXPECT_EQ(result.value().response.httpStatusCode, 200);
    }
    // The session, not the loading layer, names the codings it can undo.
    EXPECT_EQ(cloud.requests().last().header("Accept-Encoding"), "gzip, deflate");
}

TEST_F(NetworkURLSessionTest, ASuccessfulStatusWithABodyThatDoesNotDecodeIsAFailure) {
    const QByteArray plain = script(2000);
    const QByteArray gzipped = test::gzip(plain);
    struct Case {
        const char* name;
        CloudAnswer answer;
    };
    const Case cases[] = {
        {"gzip announced, garbage sent", CloudAnswer::encoded("this is not gzip", "gzip")},
        {"gzip stream cut in half", CloudAnswer::encoded(gzipped.left(gzipped.size() / 2), "gzip")},
        {"gzip without its checksum", CloudAnswer::encoded(gzipped.chopped(8), "gzip")},
        {"gzip with a flipped byte", CloudAnswer::encoded(
                                         [&] {
                                             QByteArray broken = gzipped;
                                             broken[broken.size() / 2] ^= 0x55;
                                             return broken;
                                         }(),
                                         "gzip")},
        {"gzip followed by junk", CloudAnswer::encoded(gzipped + "junk", "gzip")},
        {"deflate stream cut", CloudAnswer::encoded(test::deflate(plain).left(50), "deflate")},
        {"one byte of deflate", CloudAnswer::encoded("x", "deflate")},
        {"a coding never offered", CloudAnswer::encoded(plain, "br")},
        {"two codings in layers", CloudAnswer::encoded(gzipped, "gzip, gzip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.setAnswer("GET", path, c.answer);
        const CloudResult<URLData> result = get();
        ASSERT_FALSE(result.ok()) << "a broken body passed as " << result.value().body.size()
                                  << " bytes";
        ASSERT_NE(result.error().transportError(), nullptr);
        EXPECT_EQ(result.error().transportError()->code, TransportError::Code::failed);
        EXPECT_TRUE(result.error().description().contains(u"so it was not used"))
            << result.error().description().toStdString();
    }
}

TEST_F(NetworkURLSessionTest, ATransferThatEndsEarlyIsNeverASuccess) {
    const QByteArray plain = script(2000);
    struct Case {
        const char* name;
        CloudAnswer answer;
    };
    const Case cases[] = {
        {"plain body cut", CloudAnswer::truncated(plain)},
        {"gzip body cut",
         [&] {
             CloudAnswer answer = CloudAnswer::gzipped(plain);
             answer.delivery = CloudAnswer::Delivery::truncatedBody;
             return answer;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.setAnswer("GET", path, c.answer);
        const CloudResult<URLData> result = get();
        ASSERT_FALSE(result.ok()) << "a cut body passed as " << result.value().body.size()
                                  << " bytes";
        ASSERT_NE(result.error().transportError(), nullptr);
        EXPECT_EQ(result.error().transportError()->code, TransportError::Code::failed);
    }
}

TEST_F(NetworkURLSessionTest, BodiesMayReachTheLimitButNotPassIt) {
    constexpr std::int64_t limit = 4096;
    const QByteArray atLimit(limit, 'a');
    struct Case {
        const char* name;
        CloudAnswer answer;
        bool passes;
    };
    const Case cases[] = {
        {"plain, at the limit", CloudAnswer::json(atLimit), true},
        {"plain, one byte more", CloudAnswer::json(atLimit + 'a'), false},
        {"gzip inflating to the limit", CloudAnswer::gzipped(atLimit), true},
        {"gzip inflating one byte past it", CloudAnswer::gzipped(atLimit + 'a'), false},
        {"gzip inflating far past it", CloudAnswer::gzipBomb(10 * 1024 * 1024), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.setAnswer("GET", path, c.answer);
        const CloudResult<URLData> result = get(limit);
        if (c.passes) {
            ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
            EXPECT_EQ(result.value().body.size(), limit);
        } else {
            ASSERT_FALSE(result.ok())
                << "an answer of " << result.value().body.size() << " bytes passed";
            ASSERT_NE(result.error().transportError(), nullptr);
            EXPECT_EQ(result.error().transportError()->code, TransportError::Code::tooLarge);
        }
    }
}

// A body far past the limit stops the transfer instead of being read to its end.
TEST_F(NetworkURLSessionTest, AnAnswerFarPastTheLimitIsRefusedWithAPlainMessage) {
    cloud.setAnswer("GET", path,
                    CloudAnswer::gzipBomb(URLRequest::defaultMaximumBodySize + 1024 * 1024));
    const CloudResult<URLData> result = get();
    ASSERT_FALSE(result.ok());
    ASSERT_NE(result.error().transportError(), nullptr);
    EXPECT_EQ(result.error().transportError()->code, TransportError::Code::tooLarge);
    EXPECT_EQ(result.error().description(),
              "The server’s answer is larger than 32 MB, far more than any show needs, so it was "
              "not used. Check that the server address is right.");
}

// For an error status the status is the answer, whatever became of its body, so the caller can
// still tell a refused token (401) from a failed transfer.
TEST_F(NetworkURLSessionTest, AnErrorStatusStaysTheAnswerWhenItsBodyCannotBeRead) {
    for (const CloudAnswer& answer :
         {CloudAnswer::encoded("not gzip", "gzip", 401), CloudAnswer::gzipped("{}", 503)}) {
        cloud.setAnswer("GET", path, answer);
        const CloudResult<URLData> result = get();
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        EXPECT_EQ(result.value().response.httpStatusCode, answer.status);
    }
    const auto viaClient = complete(client().fetchConfig(token()));
    ASSERT_FALSE(viaClient.ok());
    EXPECT_EQ(viaClient.error(), CloudError(BridgeAPIError::httpError(503)));
}

// The cloud client sees the same rules: a bootstrap that does not decompress never reaches the
// caller as an (empty) bootstrap.
TEST_F(NetworkURLSessionTest, TheClientPassesBrokenBodiesOnAsFailures) {
    cloud.setAnswer("GET", QStringLiteral("/api/runtime/bootstrap"),
                    CloudAnswer::encoded("garbage", "gzip"));
    const auto bootstrap = complete(client().fetchRuntimeBootstrap(token()));
    ASSERT_FALSE(bootstrap.ok()) << "passed as " << bootstrap.value().size() << " bytes";
    ASSERT_NE(bootstrap.error().transportError(), nullptr);

    cloud.setAnswer("GET", QStringLiteral("/api/runtime/bootstrap"),
                    CloudAnswer::gzipped(R"({"shows":[]})"));
    const auto decoded = complete(client().fetchRuntimeBootstrap(token()));
    ASSERT_TRUE(decoded.ok()) << decoded.error().description().toStdString();
    EXPECT_EQ(decoded.value(), QByteArray(R"({"shows":[]})"));
}

// The decoder on its own: bytes in any split give the same body.
TEST(HttpBodyDecoder, DecodesTheSameWhateverTheChunksAre) {
    const QByteArray plain = script(500);
    const QByteArray gzipped = test::gzip(plain.left(700)) + test::gzip(plain.mid(700));
    for (const qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(4096)}) {
        HttpBodyDecoder decoder("gzip", 1 << 20);
        for (qsizetype at = 0; at < gzipped.size(); at += step) {
            ASSERT_TRUE(decoder.append(gzipped.mid(at, step))) << step;
        }
        ASSERT_TRUE(decoder.finish()) << step;
        EXPECT_EQ(decoder.body(), plain) << step;
    }
    HttpBodyDecoder bare("deflate", 1 << 20);
    const QByteArray raw = test::deflate(plain, true);
    ASSERT_TRUE(bare.append(raw.left(1)));
    ASSERT_TRUE(bare.append(raw.mid(1)));
    ASSERT_TRUE(bare.finish());
    EXPECT_EQ(bare.body(), plain);

    HttpBodyDecoder empty("gzip", 10);
    EXPECT_TRUE(empty.finish()) << "no body at all (a 204 or a HEAD answer) is no broken stream";
    EXPECT_TRUE(empty.body().isEmpty());
}

} // namespace
} // namespace harlune
