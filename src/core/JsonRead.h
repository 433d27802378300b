#pragma once
// Reading the cloud's JSON documents leniently, member by member and by kind.
//
// One reader (QJsonDocument) parses the bytes; the helpers below then read each member by the
// kinds its table accepts. A member that is missing, null or of another kind reads as nothing,
// and the caller's rule says what nothing means (a default, or dropping the entry that holds it).
//
// Each reader names exactly the kinds it accepts. The set here is the common cloud table:
// numbers 1 and 0 read as booleans, booleans read as 1 and 0 where a number is wanted, strings
// are never converted. A table that accepts other kinds (integers written as digit strings, for
// instance) gets its own, differently named reader beside these; these never change meaning.

#include "core/Expected.h"
#include "core/IntegerConversion.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <concepts>
#include <cstdint>
#include <optional>
#include <variant>

namespace harlune::JsonRead {

// The reader's own complaint about bytes that are not JSON, or whose top level is a bare string,
// number, boolean or null ("illegal value"). `message` is Qt's text, passed on unchanged.
struct SyntaxError {
    QString message;
    int offset = 0;

    bool operator==(const SyntaxError&) const = default;
};

// A parsed document: its top level is an object or an array, never a bare scalar.
using TopLevel = std::variant<QJsonObject, QJsonArray>;

// A U+FEFF inside a string is text, at its start too, raw or escaped (Qt's reader alone would
// drop a raw one there); one before the whole document is skipped.
[[nodiscard]] Expected<TopLevel, SyntaxError> parseDocument(const QByteArray& bytes);

// --- Kinds of one JSON value (QJsonValue::Undefined stands for a missing member) ---
//
// The scalar readers take a QJsonValue or a JsonTree::Value alike: any value that answers
// QJsonValue's questions, so one rule serves both readers.

template <class Value>
concept JsonValue = requires(const Value& value) {
    { value.isBool() } -> std::same_as<bool>;
    { value.isDouble() } -> std::same_as<bool>;
    { value.isString() } -> std::same_as<bool>;
    { value.toBool() } -> std::same_as<bool>;
    { value.toDouble() } -> std::same_as<double>;
    { value.toInteger(0) } -> std::convertible_to<std::int64_t>;
    { value.toString() } -> std::same_as<QString>;
};

// A JSON string, unchanged.
template <JsonValue Value> std::optional<QString> asString(const Value& value);
// JSON true or false; a JSON number equal to 1 or 0 also reads as true or false. Any other
// number, and every string, is not a boolean.
template <JsonValue Value> std::optional<bool> asBoolean(const Value& value);
// A JSON number as a double; JSON true and false read as 1 and 0. Strings are not numbers.
template <JsonValue Value> std::optional<double> asNumber(const Value& value);
std::optional<QJsonObject> asObject(const QJsonValue& value);
// A JSON array all of whose elements are objects. One element of another kind makes the whole
// list read as nothing; an empty array is an empty list.
std::optional<QList<QJsonObject>> asObjectList(const QJsonValue& value);
// Any JSON array; its elements are for the caller to examine.
std::optional<QJsonArray> asArray(const QJsonValue& value);

// The integer part of asNumber(), cut toward zero (7.9 → 7, -1.5 → -1, true → 1). Whole
// numbers that fit 64 bits are taken exactly, not through a rounded double.
// truncatedInteger: nothing when the value is no number or its integer part lies outside the
// signed 64-bit range. saturatedInteger: nothing only when the value is no number; an integer
// part out of range is clamped to the nearest end.
template <JsonValue Value> std::optional<std::int64_t> truncatedInteger(const Value& value);
template <JsonValue Value> std::optional<std::int64_t> saturatedInteger(const Value& value);

// Strict: a JSON number that is whole and inside the signed 64-bit range, taken exactly. No
// booleans, no fractions, no strings. For the system's own stored records, and for cloud members
// that count only as a number with an integer value.
template <JsonValue Value> std::optional<std::int64_t> exactInteger(const Value& value);

// --- The same kinds, read from a member of an object ---

inline std::optional<QString> stringMember(const QJsonObject& object, QStringView key) {
    return asString(object.value(key));
}
inline std::optional<bool> booleanMember(const QJsonObject& object, QStringView key) {
    return asBoolean(object.value(key));
}
inline std::optional<double> numberMember(const QJsonObject& object, QStringView key) {
    return asNumber(object.value(key));
}
inline std::optional<QJsonObject> objectMember(const QJsonObject& object, QStringView key) {
    return asObject(object.value(key));
}
inline std::optional<QList<QJsonObject>> objectListMember(const QJsonObject& object,
                                                          QStringView key) {
    return asObjectList(object.value(key));
}
inline std::optional<QJsonArray> arrayMember(const QJsonObject& object, QStringView key) {
    return asArray(object.value(key));
}

// Whether the object has the member at all; a member whose value is null is present.
inline bool hasMember(const QJsonObject& object, QStringView key) {
    return object.contains(key);
}

// ---- The scalar readers ------------------------------------------------------------------

namespace detail {

// Qt keeps a parsed whole number that fits 64 bits as an integer; its double would round near
// the ends of the range (INT64_MAX reads back as 2^63). toInteger() hands out that integer, and
// any default for anything else, so asking with two defaults tells the cases apart.
template <JsonValue Value> std::optional<std::int64_t> storedInteger(const Value& value) {
    const std::int64_t first = value.toInteger(0);
    const std::int64_t second = value.toInteger(1);
    if (first != second) {
        return std::nullopt;
    }
    return first;
}

// The integer part of a number or boolean: true and false as 1 and 0, a whole number Qt stored
// exactly as it is, any other number through `convert`, which decides what out of range means.
template <JsonValue Value, class Convert>
std::optional<std::int64_t> integerPart(const Value& value, Convert convert) {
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

} // namespace detail

template <JsonValue Value> std::optional<QString> asString(const Value& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

template <JsonValue Value> std::optional<bool> asBoolean(const Value& value) {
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

template <JsonValue Value> std::optional<double> asNumber(const Value& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    return std::nullopt;
}

template <JsonValue Value> std::optional<std::int64_t> truncatedInteger(const Value& value) {
    return detail::integerPart(value, IntegerConversion::truncatedInt64);
}

template <JsonValue Value> std::optional<std::int64_t> saturatedInteger(const Value& value) {
    return detail::integerPart(value, [](double number) -> std::optional<std::int64_t> {
        return IntegerConversion::saturatedInt64(number);
    });
}

template <JsonValue Value> std::optional<std::int64_t> exactInteger(const Value& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    if (const auto whole = detail::storedInteger(value)) {
        return whole;
    }
    return IntegerConversion::exactInt64(value.toDouble());
}

} // namespace harlune::JsonRead
