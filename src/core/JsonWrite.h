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

#include <initializer_list>
#include <utility>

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

// One member of an object written by `compactInOrder`; an undefined value leaves it out.
using OrderedMember = std::pair<QString, QJsonValue>;

// Compact text of one object whose members come in the order given, for records whose file
// format fixes its key order (Qt's own objects always sort their keys). Values inside the members
// are written as `compact` writes them. A member named twice is written twice: the caller names
// each once.
[[nodiscard]] Expected<QByteArray, JsonWriteError>
compactInOrder(std::initializer_list<OrderedMember> members);

} // namespace JsonWrite

} // namespace harlune
