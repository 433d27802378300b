/*
 * Reads a stored record member by member: a JSON value is first turned into an object, then each
 * member is asked for by key, giving either its value or an error that carries the key. The
 * required readers share one template and differ only in the conversion they hand it; the optional
 * reader makes the same two checks but treats absence as a success. Nothing is kept between calls,
 * so members can be read in any order.
 */
#include "core/StoredJson.h"

#include "core/JsonRead.h"

#include <type_traits>
#include <utility>

namespace harlune::StoredJson {

namespace {

using Problem = DecodingError::Problem;

Unexpected<DecodingError> failure(Problem problem, QStringView key) {
    return unexpected(DecodingError{problem, key.toString()});
}

// QJsonObject::value() gives undefined for a key that is not there, so this one test covers a
// missing member as well as an explicit null.
bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// The member read by `read`, which gives nothing for a value of another kind; the error for a
// missing (or null) member or one of the wrong kind.
template <class Read>
auto required(const QJsonObject& object, QStringView key, Read read)
    -> Decoded<typename std::invoke_result_t<Read, const QJsonValue&>::value_type> {
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) {
        return failure(Problem::missingMember, key);
    }
    // Absence is already ruled out, so an empty result can only mean the wrong kind: for an
    // integer member, 1.5 ends here while null ended above.
    auto member = read(value);
    if (!member) {
        return failure(Problem::wrongKind, key);
    }
    return *std::move(member);
}

// Stored booleans and numbers are strict: unlike the cloud's tables, no kind stands in for another.
std::optional<bool> strictBoolean(const QJsonValue& value) {
    // toBool() answers false for any other kind, so without the test a stored number or string
    // would pass as a real false.
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<double> strictNumber(const QJsonValue& value) {
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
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
    return required(object, key, JsonRead::asString<QJsonValue>);
}

Decoded<bool> requiredBoolean(const QJsonObject& object, QStringView key) {
    return required(object, key, strictBoolean);
}

Decoded<std::int64_t> requiredInteger(const QJsonObject& object, QStringView key) {
    return required(object, key, JsonRead::exactInteger<QJsonValue>);
}

Decoded<double> requiredNumber(const QJsonObject& object, QStringView key) {
    return required(object, key, strictNumber);
}

Decoded<QJsonArray> requiredArray(const QJsonObject& object, QStringView key) {
    return required(object, key, JsonRead::asArray);
}

Decoded<std::optional<QString>> optionalString(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) {
        // A success that holds an empty optional: callers must check for the error first and then
        // for the absent text.
        return std::optional<QString>{};
    }
    auto text = JsonRead::asString(value);
    if (!text) {
        return failure(Problem::wrongKind, key);
    }
    return text;
}

} // namespace harlune::StoredJson
