#include "core/JsonRead.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace harlune::JsonRead {

Expected<TopLevel, SyntaxError> parseDocument(const QByteArray& bytes) {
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
