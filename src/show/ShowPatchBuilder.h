#pragma once
// Derives a ShowPatch from the cloud's show snapshot (a JSON object with snake_case keys).
// Every value is read leniently: a value of another kind counts as missing and takes its
// default, row by row; only a snapshot that names no show gives no patch. Numbers from the
// snapshot are saturated, never overflowed. Stateless; any thread.

#include "show/ShowPatch.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace harlune::ShowPatchBuilder {

// The built-in manual dimmer, whose width comes from the row's options, not its definition.
inline constexpr const char* manualDimmerTypeId = "wrenfold/manual-dimmer@1ch";

// No patch only when the snapshot has no "summary" object or the summary no string "id".
std::optional<ShowPatch> build(const QJsonObject& fromShowSnapshot);
// The same from the snapshot's JSON text, without building a QJsonObject: the same patch as
// build() of the object JsonRead::parseDocument gives, and no patch when the text is no JSON
// object. The faster road when the snapshot arrives as text of its own.
std::optional<ShowPatch> buildFromJson(const QByteArray& snapshotJson);

// A number truncated toward zero (saturated at the 64-bit limits), a boolean as 1 or 0, or a
// string that is wholly an optional sign and ASCII digits and fits 64 bits. Anything else,
// including an undefined value, is missing.
std::optional<std::int64_t> intValue(const QJsonValue& value);

// A number or a boolean as 1 or 0; nothing else. Parsed JSON only holds finite numbers; a
// value built in code is held within the finite range (NaN is missing), so a patch can always
// be stored.
std::optional<double> doubleValue(const QJsonValue& value);

// The definition's non-empty "label", else the type id, else "—".
QString typeLabel(const QString& fixtureType, const std::optional<QJsonObject>& definition);

// Channel width, at least 1: the manual dimmer's options "width", or the definition's
// "dmx_address_width" for every other type.
std::int64_t dmxWidth(const QString& fixtureType, const QJsonObject& row,
                      const std::optional<QJsonObject>& definition);

// Ids of the fixtures whose channel range shares a channel with another fixture's in the same
// universe; disabled fixtures take part.
QSet<QString> overlappingIds(const QList<PatchFixture>& fixtures);

// Groups in order of first appearance over the (universe, address, name) order, then the
// unnamed group when it holds any fixture.
QList<PatchGroup> group(const QList<PatchFixture>& fixtures);

} // namespace harlune::ShowPatchBuilder
