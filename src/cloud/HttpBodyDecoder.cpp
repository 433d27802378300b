#include "cloud/HttpBodyDecoder.h"

#include <QList>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace harlune {

namespace {

constexpr int gzipWindowBits = 15 + 16;
constexpr int zlibWindowBits = 15;
constexpr int rawDeflateWindowBits = -15;
constexpr std::size_t outputChunkSize = 64 * 1024;
// Large enough that a body of the limit's size is a few hundred parts.
constexpr qsizetype partSize = 256 * 1024;

// RFC 1950: compression method 8 in the low nibble, and the first two bytes a multiple of 31.
bool startsZlibStream(unsigned char first, unsigned char second) {
    return (first & 0x0f) == Z_DEFLATED && ((first << 8) | second) % 31 == 0;
}

} // namespace

struct HttpBodyDecoder::Inflater {
    z_stream stream{};
    bool initialised = false;
    // A compressed stream has begun and has not reached its end yet.
    bool inStream = false;
    std::vector<unsigned char> output = std::vector<unsigned char>(outputChunkSize);

    ~Inflater() {
        if (initialised) {
            inflateEnd(&stream);
        }
    }
};

HttpBodyDecoder::HttpBodyDecoder(QByteArrayView contentEncoding, std::int64_t maximumSize)
    : maximumSize_(std::max<std::int64_t>(maximumSize, 0)) {
    int codings = 0;
    for (const QByteArray& token : contentEncoding.toByteArray().split(',')) {
        const QByteArray name = token.trimmed().toLower();
        if (name.isEmpty() || name == "identity") {
            continue;
        }
        ++codings;
        if (name == "gzip" || name == "x-gzip") {
            coding_ = Coding::gzip;
        } else if (name == "deflate") {
            coding_ = Coding::deflate;
        } else {
            fail(Failure::unsupportedEncoding);
            return;
        }
    }
    // Layered codings were never offered.
    if (codings > 1) {
        fail(Failure::unsupportedEncoding);
    }
}

HttpBodyDecoder::~HttpBodyDecoder() = default;

bool HttpBodyDecoder::fail(Failure failure) {
    if (!failure_) {
        failure_ = failure;
    }
    parts_.clear();
    body_.clear();
    pending_.clear();
    inflater_.reset();
    return false;
}

void HttpBodyDecoder::store(QByteArrayView decoded) {
    decodedSize_ += decoded.size();
    while (!decoded.isEmpty()) {
        if (parts_.isEmpty() || parts_.last().size() == partSize) {
            parts_.append(QByteArray());
            parts_.last().reserve(partSize);
        }
        QByteArray& part = parts_.last();
        const qsizetype taken = std::min(decoded.size(), partSize - part.size());
        part.append(decoded.first(taken));
        decoded = decoded.sliced(taken);
    }
}

bool HttpBodyDecoder::append(QByteArrayView raw) {
    if (failure_) {
        return false;
    }
    if (raw.isEmpty()) {
        return true;
    }
    // Raw bytes count too: a compressed stream can be long and still inflate to little.
    if (raw.size() > maximumSize_ - rawSize_) {
        return fail(Failure::tooLarge);
    }
    rawSize_ += raw.size();
    if (coding_ == Coding::identity) {
        store(raw);
        return true;
    }
    return inflate(raw);
}

bool HttpBodyDecoder::startInflater(QByteArrayView firstBytes) {
    int windowBits = gzipWindowBits;
    if (coding_ == Coding::deflate) {
        // "deflate" is meant to be a zlib stream, but servers also send bare deflate data.
        windowBits = startsZlibStream(static_cast<unsigned char>(firstBytes[0]),
                                      static_cast<unsigned char>(firstBytes[1]))
                         ? zlibWindowBits
                         : rawDeflateWindowBits;
    }
    inflater_ = std::make_unique<Inflater>();
    if (inflateInit2(&inflater_->stream, windowBits) != Z_OK) {
        return fail(Failure::corrupt);
    }
    inflater_->initialised = true;
    inflater_->inStream = true;
    return true;
}

bool HttpBodyDecoder::inflate(QByteArrayView raw) {
    QByteArrayView input = raw;
    if (!inflater_) {
        if (coding_ == Coding::deflate) {
            pending_.append(raw);
            if (pending_.size() < 2) {
                return true;
            }
            input = pending_;
        }
        if (!startInflater(input)) {
            return false;
        }
    }
    z_stream& stream = inflater_->stream;
    // The limit keeps every chunk far below the 4 GiB that zlib's counters hold.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        if (stream.avail_in > 0 && !inflater_->inStream) {
            // Only gzip may hold several streams ("members") one after the other.
            if (coding_ != Coding::gzip || inflateReset(&stream) != Z_OK) {
                return fail(Failure::corrupt);
            }
            inflater_->inStream = true;
        }
        stream.next_out = inflater_->output.data();
        stream.avail_out = static_cast<uInt>(inflater_->output.size());
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = inflater_->output.size() - stream.avail_out;
        if (static_cast<std::int64_t>(produced) > maximumSize_ - decodedSize_) {
            return fail(Failure::tooLarge);
        }
        store(QByteArrayView(reinterpret_cast<const char*>(inflater_->output.data()),
                             static_cast<qsizetype>(produced)));
        if (result == Z_STREAM_END) {
            inflater_->inStream = false;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            return fail(Failure::corrupt);
        }
        const bool moreOutput = stream.avail_out == 0 && inflater_->inStream;
        if (stream.avail_in == 0 && !moreOutput) {
            break;
        }
        if (result == Z_BUF_ERROR && !moreOutput) {
            // No progress with input left: cannot happen with room for output; stop safely.
            return fail(Failure::corrupt);
        }
    }
    pending_.clear();
    return true;
}

bool HttpBodyDecoder::finish() {
    if (failure_) {
        return false;
    }
    if (!pending_.isEmpty() || (inflater_ && inflater_->inStream)) {
        return fail(Failure::truncated);
    }
    // The one moment the body is held twice, and only a body that is complete.
    body_.reserve(static_cast<qsizetype>(decodedSize_));
    for (QByteArray& part : parts_) {
        body_.append(part);
        part = QByteArray();
    }
    parts_.clear();
    return true;
}

} // namespace harlune
