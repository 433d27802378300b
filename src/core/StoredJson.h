#pragma once
// Strict reading of the system's own stored records (compact JSON objects keyed by camelCase
// field names). Unlike the cloud's lenient tables, a required member that is missing or of the
// wrong kind is an error for the whole record, so a damaged file is noticed instead of being
// half read. Members the record does not name are ignored.

#include "core/Expected.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace harlune::StoredJson {

struct DecodingError {
    enum class Problem {
        notAnObject,   // the record itself is not a JSON object
        missingMember, // a required member is missing or null
        wrongKind,     // a member holds another kind (a fraction where an integer belongs, too)
    };

    Problem problem = Problem::notAnObject;
    QString member; // the member's name; empty for notAnObject

    QString description() const;

    bool operator==(const DecodingError&) const = default;
};

template <class T> using Decoded = Expected<T, DecodingError>;

[[nodiscard]] Decoded<QJsonObject> object(const QJsonValue& value);

[[nodiscard]] Decoded<QString> requiredString(const QJsonObject& object, QStringView key);
// JSON true or false only; 1 and 0 are numbers here.
[[nodiscard]] Decoded<bool> requiredBoolean(const QJsonObject& object, QStringView key);
// A whole JSON number inside the signed 64-bit range, taken exactly.
[[nodiscard]] Decoded<std::int64_t> requiredInteger(const QJsonObject& object, QStringView key);
[[nodiscard]] Decoded<double> requiredNumber(const QJsonObject& object, QStringView key);
[[nodiscard]] Decoded<QJsonArray> requiredArray(const QJsonObject& object, QStringView key);

// Missing or null reads as absent; any other kind but a string is an error.
[[nodiscard]] Decoded<std::optional<QString>> optionalString(const QJsonObject& object,
                                                             QStringView key);

} // namespace harlune::StoredJson
