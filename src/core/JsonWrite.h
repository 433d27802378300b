#pragma once
// Compact JSON text that never silently changes a value. Qt writes NaN and ±infinity as null,
// which would store a different record than the one we hold and read back as a wrong kind; here
// a document holding a number that is not finite cannot be written and the write fails.

#include "core/Expected.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace harlune {

enum class JsonWriteError {
    nonFiniteNumber,
};

QString description(JsonWriteError error);

namespace JsonWrite {

// Whether every number in the value, at any depth, is finite.
bool holdsOnlyFiniteNumbers(const QJsonValue& value);

// Compact text (no spaces, no line breaks), keys in Qt's order (sorted).
[[nodiscard]] Expected<QByteArray, JsonWriteError> compact(const QJsonObject& object);
[[nodiscard]] Expected<QByteArray, JsonWriteError> compact(const QJsonArray& array);

} // namespace JsonWrite

} // namespace harlune
