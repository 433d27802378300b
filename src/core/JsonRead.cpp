#include "core/JsonRead.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <optional>

namespace harlune::JsonRead {

namespace {

constexpr QByteArrayView byteOrderMark("\xEF\xBB\xBF");

// Qt's reader drops U+FEFF from the start of a string that holds it as raw UTF-8 (it decodes
// the string as QString::fromUtf8 does), and keeps it when it is written as an escape. Every raw
// one inside a string is therefore written as its escape before Qt reads the text; the document
// means the same. A mark before the whole document is left as it is, for Qt to skip. Nothing
// when no string holds a raw one.
std::optional<QByteArray> withByteOrderMarksEscaped(const QByteArray& bytes) {
    const qsizetype start = bytes.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    if (bytes.indexOf(byteOrderMark, start) < 0) {
        return std::nullopt;
    }
    QByteArray escaped;
    escaped.reserve(bytes.size() + 64);
    bool inString = false;
    bool changed = false;
    qsizetype copied = 0; // bytes before this are in `escaped` already
    const char* const text = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype at = start; at < size; ++at) {
        const char c = text[at];
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            ++at; // the escaped character is no quote and no mark
        } else if (c == '"') {
            inString = false;
        } else if (c == '\xEF' && QByteArrayView(text + at, size - at).startsWith(byteOrderMark)) {
            escaped.append(text + copied, at - copied).append("\\ufeff");
            at += byteOrderMark.size() - 1;
            copied = at + 1;
            changed = true;
        }
    }
    if (!changed) {
        return std::nullopt;
    }
    escaped.append(text + copied, size - copied);
    return escaped;
}

Expected<TopLevel, SyntaxError> parseWithQt(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return unexpected(SyntaxError{error.errorString(), error.offset});
    }
    if (document.isArray()) {
        return TopLevel{document.array()};
    }
    if (document.isObject()) {
        return TopLevel{document.object()};
    }
    // Qt refuses a bare scalar top level itself ("illegal value"); keep that contract even if a
    // later Qt accepts one.
    return unexpected(SyntaxError{QStringLiteral("illegal value"), 0});
}

} // namespace

Expected<TopLevel, SyntaxError> parseDocument(const QByteArray& bytes) {
    if (const std::optional<QByteArray> escaped = withByteOrderMarksEscaped(bytes)) {
        auto parsed = parseWithQt(*escaped);
        if (parsed) {
            return parsed;
        }
        // No JSON either way; the error and its offset are those of the bytes as given.
    }
    return parseWithQt(bytes);
}

std::optional<QJsonObject> asObject(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    return value.toObject();
}

std::optional<QList<QJsonObject>> asObjectList(const QJsonValue& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    QList<QJsonObject> objects;
    objects.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            return std::nullopt;
        }
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<QJsonArray> asArray(const QJsonValue& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    return value.toArray();
}

} // namespace harlune::JsonRead
