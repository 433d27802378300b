// The production session against the local test cloud: what counts as a whole answer, how
// compressed bodies are undone and how large a body may be.

#include "cloud/NetworkURLSession.h"
#include "CloudFixture.h"
#include "cloud/HttpBodyDecoder.h"
#include "support/PeakMemory.h"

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
    QUrl at(const QString& target) const { return QUrl(cloud.baseUrl().toString() + target); }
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

// An answer that never ends is stopped at the limit, and what the session holds of it meanwhile
// stays near the limit: the loading layer reads only as fast as the session takes the bytes,
// and the body is gathered in parts, never copied while it grows. (It used to peak at 48 to
// 147 MiB for the 32 MiB limit.)
//
// The body starts a moment after the request, as it does over any network but this loopback:
// the loading layer takes the bound on its own thread just after the request has started, and
// a server that answered within those microseconds, while this thread was held up, would have
// its first bytes read without it.
TEST_F(NetworkURLSessionTest, AnAnswerThatNeverEndsIsStoppedAtTheLimitHoldingLittleMore) {
    CloudAnswer gzipMembers = CloudAnswer::endless(test::gzip({}, 1 << 20));
    gzipMembers.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    struct Case {
        const char* name;
        CloudAnswer answer;
    };
    const Case cases[] = {
        {"plain bytes", CloudAnswer::endless(QByteArray(4096, 'a')).after(50)},
        {"gzip members, each inflating to 1 MiB", gzipMembers.after(50)},
    };
    // The first transfer sets up the network stack, which stays.
    cloud.setAnswer("GET", path, CloudAnswer::json("{}"));
    ASSERT_TRUE(get().ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.setAnswer("GET", path, c.answer);
        test::PeakMemory memory;
        ASSERT_TRUE(memory.start()) << "the kernel did not reset the memory high-water mark";
        const CloudResult<URLData> result = get();
        ASSERT_FALSE(result.ok()) << "an endless answer passed as " << result.value().body.size()
                                  << " bytes";
        ASSERT_NE(result.error().transportError(), nullptr);
        EXPECT_EQ(result.error().transportError()->code, TransportError::Code::tooLarge);
        // The limit, and half as much again for the rest of the process (the server's thread
        // included) on a busy machine.
        EXPECT_EQ(memory.overLimit(48.0), "");
    }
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

// A redirected answer is the last address's own body and nothing else: not a redirect's body, and
// not the answer to a second sending of an address already asked. Each hop answers its redirect
// once; asked again, it answers 404 with a body of its own, which must neither reach the server
// (each address is asked once) nor the caller.
TEST_F(NetworkURLSessionTest, ARedirectedAnswerIsTheLastAddressesOwnBody) {
    constexpr int rounds = 50;
    constexpr int hops = 16;
    const int statuses[] = {301, 302, 303, 307, 308};
    const auto hopPath = [](int round, int hop) {
        return QStringLiteral("/moved/%1/%2").arg(round).arg(hop);
    };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        for (int hop = 0; hop < hops; ++hop) {
            CloudAnswer moved = CloudAnswer::redirect(at(hopPath(round, hop + 1)),
                                                      statuses[hop % std::size(statuses)]);
            moved.body = "<p>Moved on.</p>";
            cloud.queueAnswer("GET", hopPath(round, hop), moved);
        }
        const QByteArray body = R"({"round":)" + QByteArray::number(round) + "}";
        cloud.setAnswer("GET", hopPath(round, hops), CloudAnswer::json(body));

        URLRequest request;
        request.url = at(hopPath(round, 0));
        // Same-origin hops are followed with and without a credential.
        if (round % 2 == 1) {
            request.setValue("Bearer " + token().toUtf8(), "Authorization");
        }
        const CloudResult<URLData> result = complete(session->data(request, {}));
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        EXPECT_EQ(result.value().body, body);
        EXPECT_EQ(result.value().response.httpStatusCode, 200);
        EXPECT_EQ(result.value().response.url, at(hopPath(round, hops)));
        for (int hop = 0; hop <= hops; ++hop) {
            EXPECT_EQ(cloud.requestsTo(hopPath(round, hop)).size(), 1) << "hop " << hop;
        }
    }
}

// A 303, and a 301 or 302 of a POST, go on as a GET without the body; otherwise the request is
// repeated as it was.
TEST_F(NetworkURLSessionTest, ARedirectKeepsOrDropsTheMethodAndBodyByItsStatus) {
    struct Case {
        const char* name;
        QByteArray method;
        int status;
        QByteArray methodAfter;
        bool keepsBody;
    };
    const Case cases[] = {
        {"303 after a POST", "POST", 303, "GET", false},
        {"302 after a POST", "POST", 302, "GET", false},
        {"301 after a POST", "POST", 301, "GET", false},
        {"302 after a PATCH", "PATCH", 302, "PATCH", true},
        {"307 after a POST", "POST", 307, "POST", true},
        {"308 after a PATCH", "PATCH", 308, "PATCH", true},
    };
    const QString target = QStringLiteral("/api/moved-here");
    const QByteArray body = R"({"mode":"auto"})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.clearRequests();
        cloud.setAnswer(c.method, path, CloudAnswer::redirect(at(target), c.status));
        cloud.setAnswer(c.methodAfter, target, CloudAnswer::empty(204));
        URLRequest request;
        request.url = at(path);
        request.httpMethod = c.method;
        request.setValue("application/json", "Content-Type");
        request.httpBody = body;
        const CloudResult<URLData> result = complete(session->data(request, {}));
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        EXPECT_EQ(result.value().response.httpStatusCode, 204);
        const QList<test::CloudRequest> after = cloud.requestsTo(target);
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after[0].method, c.methodAfter);
        EXPECT_EQ(after[0].body, c.keepsBody ? body : QByteArray());
        EXPECT_EQ(after[0].hasHeader("Content-Type"), c.keepsBody);
    }
}

// A redirect that cannot or may not be followed is itself the answer; one that can leads on.
TEST_F(NetworkURLSessionTest, ARedirectWithoutAUsableLocationIsTheAnswer) {
    struct Case {
        const char* name;
        std::optional<QByteArray> location;
        int status;
    };
    const Case cases[] = {
        {"no Location", std::nullopt, 302},
        {"an empty Location", QByteArray(), 302},
        {"a Location that is no address", "http://[::1", 302},
        {"a Location of another kind than HTTP", "ftp://127.0.0.1/api/health", 302},
        {"a Location relative to the request", "/api/health", 200},
        {"a Location relative to the request's folder", "health", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudAnswer moved = CloudAnswer::empty(302);
        if (c.location) {
            moved.headers.append({"Location", *c.location});
        }
        cloud.setAnswer("GET", QStringLiteral("/api/config"), moved);
        const CloudResult<URLData> result = get();
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        EXPECT_EQ(result.value().response.httpStatusCode, c.status);
    }
}

TEST_F(NetworkURLSessionTest, RedirectsMayReachTheLimitButNotPassIt) {
    const auto hopPath = [](int hop) { return QStringLiteral("/limit/%1").arg(hop); };
    for (const int redirects :
         {URLRequestPerforming::maximumRedirects, URLRequestPerforming::maximumRedirects + 1}) {
        SCOPED_TRACE(redirects);
        cloud.clearAnswers();
        for (int hop = 0; hop < redirects; ++hop) {
            cloud.setAnswer("GET", hopPath(hop), CloudAnswer::redirect(at(hopPath(hop + 1))));
        }
        cloud.setAnswer("GET", hopPath(redirects), CloudAnswer::json("{}"));
        URLRequest request;
        request.url = at(hopPath(0));
        const CloudResult<URLData> result = complete(session->data(request, {}));
        if (redirects <= URLRequestPerforming::maximumRedirects) {
            ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
            EXPECT_EQ(result.value().body, "{}");
        } else {
            ASSERT_FALSE(result.ok());
            ASSERT_NE(result.error().transportError(), nullptr);
            EXPECT_EQ(result.error().transportError()->code, TransportError::Code::failed);
            EXPECT_EQ(result.error().description(),
                      "The server sent the request on through more than 20 redirects, so its "
                      "answer was not used. Check that the server address is right.");
        }
    }
}

TEST(RedirectRules, ACredentialStaysOnItsOriginAndHttpsNeverFallsBackToHttp) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool withCredential;
        bool withoutCredential;
    };
    const Case cases[] = {
        {"same origin", "http://127.0.0.1:4041/a", "http://127.0.0.1:4041/b", true, true},
        {"scheme and host in other case", "http://cloud.example/a", "HTTP://Cloud.Example/b", true,
         true},
        {"the scheme's own port written out", "https://cloud.example/a",
         "https://cloud.example:443/b", true, true},
        {"another port", "http://127.0.0.1:4041/a", "http://127.0.0.1:4042/a", false, true},
        {"another host", "http://127.0.0.1:4041/a", "http://localhost:4041/a", false, true},
        {"up to https", "http://cloud.example/a", "https://cloud.example/a", false, true},
        {"down to http", "https://cloud.example/a", "http://cloud.example/a", false, false},
        {"another kind of address", "http://cloud.example/a", "ftp://cloud.example/a", false,
         false},
        {"no host", "http://cloud.example/a", "http:/a", false, false},
    };
    for (const Case& c : cases) {
        const QUrl from(QString::fromLatin1(c.from));
        const QUrl to(QString::fromLatin1(c.to));
        EXPECT_EQ(mayFollowRedirect(from, to, true), c.withCredential) << c.name;
        EXPECT_EQ(mayFollowRedirect(from, to, false), c.withoutCredential) << c.name;
    }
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
