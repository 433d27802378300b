#include "core/JsonWrite.h"

#include <QJsonDocument>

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

Expected<QByteArray, JsonWriteError> compactInOrder(std::initializer_list<OrderedMember> members) {
    // Qt writes a lone value only inside a document, so each key and each value is written as
    // the one element of an array whose brackets are then dropped: the same escaping and number
    // text as everywhere else.
    const auto bare = [](const QJsonValue& value) {
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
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

} // namespace JsonWrite

} // namespace harlune
