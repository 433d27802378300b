#pragma once
// Turns the bytes of an HTTP answer, as they arrive, into the body the server meant: it undoes
// a gzip or deflate content coding and holds the decoded size to a limit, so neither a body
// that does not decompress, nor one whose compressed stream stops early, nor one that inflates
// past the limit ever passes as a complete answer.
//
// The session decodes bodies itself instead of leaving it to the loading layer, which hands
// back whatever it inflated before a compressed stream ended without its trailer and calls
// that a success.
//
// The body is gathered in parts of a fixed size and joined once, when it is complete: a body that
// grows to the limit and fails there never holds more than the limit, where one growing buffer
// held old and new copies of itself at every step.
//
// One decoder per answer. Not thread-safe; the session uses it on its own thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <memory>
#include <optional>

namespace harlune {

class HttpBodyDecoder final {
public:
    enum class Failure {
        unsupportedEncoding, // a content coding other than gzip, deflate or identity
        corrupt,             // the compressed bytes do not decompress
        truncated,           // the compressed stream stopped before its end
        tooLarge,            // more than the limit, before or after decoding
    };

    // What the session asks servers for: the codings this decoder undoes.
    static constexpr char acceptedEncodings[] = "gzip, deflate";

    // `contentEncoding` is the answer's Content-Encoding field as received (empty for none).
    // Bodies larger than `maximumSize` bytes, raw or decoded, fail with tooLarge.
    HttpBodyDecoder(QByteArrayView contentEncoding, std::int64_t maximumSize);
    ~HttpBodyDecoder();

    HttpBodyDecoder(const HttpBodyDecoder&) = delete;
    HttpBodyDecoder& operator=(const HttpBodyDecoder&) = delete;

    // Feeds the next raw bytes. False once the body has failed; later bytes are ignored.
    bool append(QByteArrayView raw);
    // The raw body is complete. False when it failed, or a compressed stream is unfinished.
    bool finish();

    std::optional<Failure> failure() const { return failure_; }
    // The whole decoded body after a successful finish(); empty before.
    const QByteArray& body() const { return body_; }
    QByteArray takeBody() { return std::move(body_); }

private:
    enum class Coding { identity, gzip, deflate };
    struct Inflater;

    bool fail(Failure failure);
    bool inflate(QByteArrayView raw);
    bool startInflater(QByteArrayView firstBytes);
    // Keeps decoded bytes; the caller has checked them against the limit.
    void store(QByteArrayView decoded);

    std::optional<Failure> failure_;
    Coding coding_ = Coding::identity;
    std::int64_t maximumSize_;
    std::int64_t rawSize_ = 0;
    std::int64_t decodedSize_ = 0;
    // The decoded bytes until finish() joins them into body_; every part but the last is full.
    QList<QByteArray> parts_;
    QByteArray body_;
    // The first bytes of a deflate body, held until its header shows whether it is wrapped.
    QByteArray pending_;
    std::unique_ptr<Inflater> inflater_;
};

} // namespace harlune
