#include "core/JsonRead.h"

#include "core/IntegerConversion.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace harlune::JsonRead {

namespace {

// Qt keeps a parsed whole number that fits 64 bits as an integer; its double would round near
// the ends of the range (INT64_MAX reads back as 2^63). toInteger() hands out that integer, and
// any default for anything else, so asking with two defaults tells the cases apart.
std::optional<std::int64_t> storedInteger(const QJsonValue& value) {
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    if (first != second) {
        return std::nullopt;
    }
    return first;
}

// The integer part of a number or boolean: true and false as 1 and 0, a whole number Qt stored
// exactly as it is, any other number through `convert`, which decides what out of range means.
template <class Convert>
std::optional<std::int64_t> integerPart(const QJsonValue& value, Convert convert) {
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (!value.isDouble()) {
        return std::nullopt;
    }
    if (const auto whole = storedInteger(value)) {
        return whole;
    }
    return convert(value.toDouble());
}

} // namespace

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

std::optional<QString> asString(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> asBoolean(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == 1.0) {
            return true;
        }
        if (number == 0.0) {
            return false;
        }
    }
    return std::nullopt;
}

std::optional<double> asNumber(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    return std::nullopt;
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

std::optional<std::int64_t> truncatedInteger(const QJsonValue& value) {
    return integerPart(value, IntegerConversion::truncatedInt64);
}

std::optional<std::int64_t> saturatedInteger(const QJsonValue& value) {
    return integerPart(value, [](double number) -> std::optional<std::int64_t> {
        return IntegerConversion::saturatedInt64(number);
    });
}

std::optional<std::int64_t> exactInteger(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    if (const auto whole = storedInteger(value)) {
        return whole;
    }
    return IntegerConversion::exactInt64(value.toDouble());
}

} // namespace harlune::JsonRead
