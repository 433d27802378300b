#include "core/JsonWrite.h"

#include <QJsonDocument>
#include <QLocale>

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
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Expected<QByteArray, JsonWriteError> compact(const QJsonArray& array) {
    if (!holdsOnlyFiniteNumbers(array)) {
        return unexpected(JsonWriteError::nonFiniteNumber);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

CompactWriter::CompactWriter(qsizetype expectedSize) {
    text_.reserve(expectedSize);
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
    text_.append(ascii.data(), qsizetype(ascii.size()));
    text_ += "\":";
    afterValue_ = false;
}

namespace {

char hexDigit(unsigned value) {
    return "0123456789abcdef"[value & 0xF];
}

// Qt's escapes: the two that JSON requires, the five short ones, \u00XX for the other control
// characters, and \uXXXX for a surrogate without its partner; everything else as UTF-8.
void appendEscaped(QByteArray& out, QStringView text) {
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        const char16_t unit = *at++;
        if (unit < 0x80) {
            if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                out += char(unit);
                continue;
            }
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
        if (QChar::isSurrogate(unit)) {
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

void CompactWriter::integer(std::int64_t value) {
    separate();
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, written.ptr - digits);
    afterValue_ = true;
}

void CompactWriter::number(double value) {
    separate();
    if (!std::isfinite(value)) {
        nonFinite_ = true;
        text_ += "null";
    } else {
        // What Qt's writer writes for a double.
        text_ += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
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
    return std::move(text_);
}

} // namespace JsonWrite

} // namespace harlune
