#include "core/StoredJson.h"

#include "core/JsonRead.h"

namespace harlune::StoredJson {

namespace {

using Problem = DecodingError::Problem;

Unexpected<DecodingError> failure(Problem problem, QStringView key) {
    return unexpected(DecodingError{problem, key.toString()});
}

// The member's value, or the error for a missing (or null) one.
Decoded<QJsonValue> present(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return failure(Problem::missingMember, key);
    }
    return value;
}

} // namespace

QString DecodingError::description() const {
    switch (problem) {
    case Problem::notAnObject:
        return QStringLiteral("The stored record is not a JSON object.");
    case Problem::missingMember:
        return QStringLiteral("The stored record has no “%1” member.").arg(member);
    case Problem::wrongKind:
        return QStringLiteral("The stored record’s “%1” member has the wrong kind.").arg(member);
    }
    return {};
}

Decoded<QJsonObject> object(const QJsonValue& value) {
    if (!value.isObject()) {
        return failure(Problem::notAnObject, {});
    }
    return value.toObject();
}

Decoded<QString> requiredString(const QJsonObject& object, QStringView key) {
    auto value = present(object, key);
    if (!value) {
        return unexpected(value.error());
    }
    if (!value->isString()) {
        return failure(Problem::wrongKind, key);
    }
    return value->toString();
}

Decoded<bool> requiredBoolean(const QJsonObject& object, QStringView key) {
    auto value = present(object, key);
    if (!value) {
        return unexpected(value.error());
    }
    if (!value->isBool()) {
        return failure(Problem::wrongKind, key);
    }
    return value->toBool();
}

Decoded<std::int64_t> requiredInteger(const QJsonObject& object, QStringView key) {
    auto value = present(object, key);
    if (!value) {
        return unexpected(value.error());
    }
    const auto whole = JsonRead::exactInteger(*value);
    if (!whole) {
        return failure(Problem::wrongKind, key);
    }
    return *whole;
}

Decoded<double> requiredNumber(const QJsonObject& object, QStringView key) {
    auto value = present(object, key);
    if (!value) {
        return unexpected(value.error());
    }
    if (!value->isDouble()) {
        return failure(Problem::wrongKind, key);
    }
    return value->toDouble();
}

Decoded<QJsonArray> requiredArray(const QJsonObject& object, QStringView key) {
    auto value = present(object, key);
    if (!value) {
        return unexpected(value.error());
    }
    if (!value->isArray()) {
        return failure(Problem::wrongKind, key);
    }
    return value->toArray();
}

Decoded<std::optional<QString>> optionalString(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::optional<QString>{};
    }
    if (!value.isString()) {
        return failure(Problem::wrongKind, key);
    }
    return std::optional<QString>{value.toString()};
}

} // namespace harlune::StoredJson
