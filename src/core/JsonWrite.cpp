#include "core/JsonWrite.h"

#include <QCborValue>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace harlune {

QString description(JsonWriteError error) {
    switch (error) {
    case JsonWriteError::nonFiniteNumber:
        return QStringLiteral("The data holds a number that is not finite and cannot be written.");
    }
    return {};
}

namespace JsonWrite {

namespace {

// Qt writes U+FEFF as raw UTF-8, and at the start of a string a reader that decodes strings as
// QString::fromUtf8 does (Qt's own among them) drops it again; written as an escape it reads
// back. In Qt's compact text the mark's bytes occur only inside strings.
QByteArray withByteOrderMarksEscaped(QByteArray text) {
    return text.replace(QByteArrayView("\xEF\xBB\xBF"), QByteArrayView("\\ufeff"));
}

QByteArray qtCompact(const QJsonDocument& document) {
    return withByteOrderMarksEscaped(document.toJson(QJsonDocument::Compact));
}

} // namespace

bool holdsOnlyFiniteNumbers(const QJsonValue& value) {
    if (value.isDouble()) {
        return std::isfinite(value.toDouble());
    }
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (!holdsOnlyFiniteNumbers(element)) {
                return false;
            }
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!holdsOnlyFiniteNumbers(it.value())) {
                return false;
            }
        }
    }
    return true;
}

Expected<QByteArray, JsonWriteError> compact(const QJsonObject& object) {
    if (!holdsOnlyFiniteNumbers(object)) {
        return unexpected(JsonWriteError::nonFiniteNumber);
    }
    return qtCompact(QJsonDocument(object));
}

Expected<QByteArray, JsonWriteError> compact(const QJsonArray& array) {
    if (!holdsOnlyFiniteNumbers(array)) {
        return unexpected(JsonWriteError::nonFiniteNumber);
    }
    return qtCompact(QJsonDocument(array));
}

Expected<QByteArray, JsonWriteError> compactInOrder(std::initializer_list<OrderedMember> members) {
    // Qt writes a lone value only inside a document, so each key and each value is written as
    // the one element of an array whose brackets are then dropped: the same escaping and number
    // text as everywhere else.
    const auto bare = [](const QJsonValue& value) {
        const QByteArray text = qtCompact(QJsonDocument(QJsonArray{value}));
        return text.mid(1, text.size() - 2);
    };
    QByteArray text("{");
    bool first = true;
    for (const auto& [key, value] : members) {
        if (value.isUndefined()) {
            continue;
        }
        if (!holdsOnlyFiniteNumbers(value)) {
            return unexpected(JsonWriteError::nonFiniteNumber);
        }
        if (!first) {
            text.append(',');
        }
        first = false;
        text.append(bare(key)).append(':').append(bare(value));
    }
    text.append('}');
    return text;
}

CompactWriter::CompactWriter(qsizetype expectedSize) {
    text_.reserve(static_cast<std::size_t>(std::max<qsizetype>(expectedSize, 0)));
}

void CompactWriter::separate() {
    if (afterValue_) {
        text_ += ',';
    }
}

void CompactWriter::beginObject() {
    separate();
    text_ += '{';
    afterValue_ = false;
}

void CompactWriter::endObject() {
    text_ += '}';
    afterValue_ = true;
}

void CompactWriter::beginArray() {
    separate();
    text_ += '[';
    afterValue_ = false;
}

void CompactWriter::endArray() {
    text_ += ']';
    afterValue_ = true;
}

void CompactWriter::key(std::string_view ascii) {
    separate();
    text_ += '"';
    text_ += ascii;
    text_ += "\":";
    afterValue_ = false;
}

namespace {

char hexDigit(unsigned value) {
    return "0123456789abcdef"[value & 0xF];
}

bool isPlainAscii(char16_t unit) {
    return unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\';
}

// Qt's escapes: the two that JSON requires, the five short ones, \u00XX for the other control
// characters, and \uXXXX for a surrogate without its partner; everything else as UTF-8, but for
// U+FEFF, which is written as \ufeff as compact() writes it.
void appendEscaped(std::string& out, QStringView text) {
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        // Most text is plain ASCII: copy a run of it in one go.
        const char16_t* const run = at;
        while (at != end && isPlainAscii(*at)) {
            ++at;
        }
        if (at != run) {
            const std::size_t start = out.size();
            out.resize(start + std::size_t(at - run));
            std::copy(run, at, out.begin() + std::ptrdiff_t(start));
            continue;
        }
        const char16_t unit = *at++;
        if (unit < 0x80) {
            out += '\\';
            switch (unit) {
            case u'"':
                out += '"';
                break;
            case u'\\':
                out += '\\';
                break;
            case 0x08:
                out += 'b';
                break;
            case 0x0C:
                out += 'f';
                break;
            case 0x0A:
                out += 'n';
                break;
            case 0x0D:
                out += 'r';
                break;
            case 0x09:
                out += 't';
                break;
            default:
                out += "u00";
                out += hexDigit(unit >> 4);
                out += hexDigit(unit);
                break;
            }
            continue;
        }
        if (unit < 0x800) {
            out += char(0xC0 | (unit >> 6));
            out += char(0x80 | (unit & 0x3F));
            continue;
        }
        if (QChar::isHighSurrogate(unit) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t scalar = QChar::surrogateToUcs4(unit, *at++);
            out += char(0xF0 | (scalar >> 18));
            out += char(0x80 | ((scalar >> 12) & 0x3F));
            out += char(0x80 | ((scalar >> 6) & 0x3F));
            out += char(0x80 | (scalar & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(unit) || unit == 0xFEFF) {
            out += "\\u";
            out += hexDigit(unit >> 12);
            out += hexDigit(unit >> 8);
            out += hexDigit(unit >> 4);
            out += hexDigit(unit);
            continue;
        }
        out += char(0xE0 | (unit >> 12));
        out += char(0x80 | ((unit >> 6) & 0x3F));
        out += char(0x80 | (unit & 0x3F));
    }
}

} // namespace

void CompactWriter::string(QStringView text) {
    separate();
    text_ += '"';
    appendEscaped(text_, text);
    text_ += '"';
    afterValue_ = true;
}

namespace {

void appendInteger(std::string& out, std::int64_t value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, std::size_t(written.ptr - digits));
}

// Qt's text for a double with a fraction that is a short decimal (exact with at most six
// decimals, as positions on a floor are) between 1e-4 and 1e15, where Qt writes the plain
// decimal form: that decimal is then also the shortest text that reads back to the value.
// False for any other double, which takes Qt's general conversion.
bool appendShortDecimal(std::string& out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e15)) {
        return false;
    }
    std::int64_t scale = 10;
    for (int decimals = 1; decimals <= 6; ++decimals, scale *= 10) {
        const double scaled = magnitude * static_cast<double>(scale);
        // Exactly an integer: the product lost nothing, and has no fraction.
        if (std::fma(magnitude, static_cast<double>(scale), -scaled) != 0 ||
            std::trunc(scaled) != scaled) {
            continue;
        }
        if (scaled >= 9007199254740992.0) {
            return false;
        }
        const auto digits = static_cast<std::int64_t>(scaled);
        char text[32];
        char* end = text;
        if (value < 0) {
            *end++ = '-';
        }
        end = std::to_chars(end, text + sizeof text, digits / scale).ptr;
        // The smallest count of decimals that is exact leaves no trailing zero.
        *end++ = '.';
        char fraction[8];
        const auto written =
            std::to_chars(fraction, fraction + sizeof fraction, digits % scale).ptr;
        end = std::fill_n(end, decimals - static_cast<int>(written - fraction), '0');
        end = std::copy(fraction, written, end);
        out.append(text, std::size_t(end - text));
        return true;
    }
    return false;
}

} // namespace

void CompactWriter::integer(std::int64_t value) {
    separate();
    appendInteger(text_, value);
    afterValue_ = true;
}

void CompactWriter::number(double value) {
    separate();
    if (!std::isfinite(value)) {
        nonFinite_ = true;
        text_ += "null";
        afterValue_ = true;
        return;
    }
    // A double goes into a QJsonObject as Qt's own conversion holds it: a whole one as an
    // integer where it can, and compact() writes that integer's digits.
    const QCborValue held = QCborValue::fromJsonValue(QJsonValue(value));
    if (held.isInteger()) {
        appendInteger(text_, held.toInteger());
    } else if (!appendShortDecimal(text_, value)) {
        // What Qt's writer writes for a double.
        const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        text_.append(text.constData(), std::size_t(text.size()));
    }
    afterValue_ = true;
}

void CompactWriter::boolean(bool value) {
    separate();
    text_ += value ? "true" : "false";
    afterValue_ = true;
}

Expected<QByteArray, JsonWriteError> CompactWriter::finish() && {
    if (nonFinite_) {
        return unexpected(JsonWriteError::nonFiniteNumber);
    }
    return QByteArray(text_.data(), qsizetype(text_.size()));
}

} // namespace JsonWrite

} // namespace harlune
