/*
 * Converts lists of universe routes to compact JSON and back, and hashes single routes. Decoding
 * works inwards, from the array to each route, its destination and the integers inside, and every
 * level returns either a value or an error that the level above passes on unchanged. The first
 * error ends the whole decode, so a caller gets the full list or none of it. Encoding and decoding
 * share the key constants below.
 */
#include "dmx/UniverseRoute.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace harlune {

namespace {

// These strings are the stored format: changing one makes JSON written earlier fail to decode.
const QString virtualUniverseKey = QStringLiteral("virtualUniverse");
const QString destinationKey = QStringLiteral("destination");
const QString enttecKey = QStringLiteral("enttec");
const QString artnetKey = QStringLiteral("artnet");
const QString unmappedKey = QStringLiteral("unmapped");
const QString universeKey = QStringLiteral("universe");

UniverseRouteDecodingError keyNotFound(const QString& key) {
    return {UniverseRouteDecodingError::Kind::keyNotFound,
            QStringLiteral("No value associated with key \"%1\".").arg(key)};
}

UniverseRouteDecodingError typeMismatch(QString description) {
    return {UniverseRouteDecodingError::Kind::typeMismatch, std::move(description)};
}

using Result = std::variant<std::int64_t, UniverseRouteDecodingError>;

// A missing key and a value that is not an exact integer give different error kinds, so callers
// can tell absent from malformed.
Result requiredInteger(const QJsonObject& object, const QString& key) {
    const auto found = object.constFind(key);
    if (found == object.constEnd()) {
        return keyNotFound(key);
    }
    if (std::optional<std::int64_t> number = JsonRead::exactInteger(*found)) {
        return *number;
    }
    return typeMismatch(QStringLiteral("Expected an integer for key \"%1\".").arg(key));
}

std::variant<UniverseRoute::Destination, UniverseRouteDecodingError>
decodeDestination(const QJsonObject& object) {
    // Only the three known keys are counted. An empty object gives 0 and one holding both "enttec"
    // and "artnet" gives 2, and both are rejected; an unknown key beside a single known one is
    // ignored.
    const int present = int(object.contains(enttecKey)) + int(object.contains(artnetKey)) +
                        int(object.contains(unmappedKey));
    if (present != 1) {
        return typeMismatch(QStringLiteral("Invalid number of keys found, expected one."));
    }
    // Exactly one key is present here, so the order of these tests does not affect the result.
    const auto caseKey = object.contains(enttecKey)   ? enttecKey
                         : object.contains(artnetKey) ? artnetKey
                                                      : unmappedKey;
    const QJsonValue payload = object.value(caseKey);
    if (!payload.isObject()) {
        return typeMismatch(QStringLiteral("Expected an object for key \"%1\".").arg(caseKey));
    }
    // The payload had to be an object, but its contents are not read for this case or for
    // unmapped.
    if (caseKey == enttecKey) {
        return UniverseRoute::Enttec{};
    }
    if (caseKey == unmappedKey) {
        return UniverseRoute::Unmapped{};
    }
    Result universe = requiredInteger(payload.toObject(), universeKey);
    if (auto* error = std::get_if<UniverseRouteDecodingError>(&universe)) {
        return std::move(*error);
    }
    return UniverseRoute::ArtNet{std::get<std::int64_t>(universe)};
}

// The fields are checked in a fixed order, so a route with several mistakes reports a bad virtual
// universe before a bad destination.
std::variant<UniverseRoute, UniverseRouteDecodingError> decodeRoute(const QJsonValue& element) {
    if (!element.isObject()) {
        return typeMismatch(QStringLiteral("Expected a route object."));
    }
    const QJsonObject object = element.toObject();
    Result virtualUniverse = requiredInteger(object, virtualUniverseKey);
    if (auto* error = std::get_if<UniverseRouteDecodingError>(&virtualUniverse)) {
        return std::move(*error);
    }
    const auto destination = object.constFind(destinationKey);
    if (destination == object.constEnd()) {
        return keyNotFound(destinationKey);
    }
    if (!destination->isObject()) {
        return typeMismatch(QStringLiteral("Expected an object for key \"destination\"."));
    }
    auto decoded = decodeDestination(destination->toObject());
    if (auto* error = std::get_if<UniverseRouteDecodingError>(&decoded)) {
        return std::move(*error);
    }
    return UniverseRoute{std::get<std::int64_t>(virtualUniverse),
                         std::get<UniverseRoute::Destination>(std::move(decoded))};
}

// Cases without data still get an empty object as their value, because the decoder rejects
// anything else there.
QJsonObject encodeDestination(const UniverseRoute::Destination& destination) {
    QJsonObject object;
    if (std::holds_alternative<UniverseRoute::Enttec>(destination)) {
        object.insert(enttecKey, QJsonObject{});
    } else if (const auto* artnet = std::get_if<UniverseRoute::ArtNet>(&destination)) {
        // The cast to `qint64` selects one `QJsonValue` constructor even where `std::int64_t` is a
        // different 64-bit type.
        object.insert(artnetKey, QJsonObject{{universeKey, QJsonValue(qint64(artnet->universe))}});
    } else {
        object.insert(unmappedKey, QJsonObject{});
    }
    return object;
}

} // namespace

// A route from virtual universe 1 to Art-Net universe 3 becomes
// [{"destination":{"artnet":{"universe":3}},"virtualUniverse":1}], as `QJsonObject` keeps its keys
// sorted. An empty list becomes [].
QByteArray encodeUniverseRoutes(const std::vector<UniverseRoute>& routes) {
    QJsonArray array;
    for (const UniverseRoute& route : routes) {
        array.append(QJsonObject{{virtualUniverseKey, QJsonValue(qint64(route.virtualUniverse))},
                                 {destinationKey, encodeDestination(route.destination)}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Text that does not parse is reported as corrupted data, while valid JSON of the wrong shape is a
// type mismatch. An empty array is valid and gives an empty list.
std::variant<std::vector<UniverseRoute>, UniverseRouteDecodingError>
decodeUniverseRoutes(const QByteArray& data) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return UniverseRouteDecodingError{UniverseRouteDecodingError::Kind::dataCorrupted,
                                          QStringLiteral("The given data was not valid JSON.")};
    }
    if (!document.isArray()) {
        return typeMismatch(QStringLiteral("Expected an array of routes."));
    }
    std::vector<UniverseRoute> routes;
    const QJsonArray array = document.array();
    routes.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        auto route = decodeRoute(element);
        if (auto* error = std::get_if<UniverseRouteDecodingError>(&route)) {
            // Routes decoded so far are discarded with the local vector.
            return std::move(*error);
        }
        routes.push_back(std::get<UniverseRoute>(std::move(route)));
    }
    return routes;
}

} // namespace harlune

std::size_t
std::hash<harlune::UniverseRoute>::operator()(const harlune::UniverseRoute& route) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(route.virtualUniverse);
    // Each step mixes the value with shifted copies of the seed, so the order of the calls affects
    // the result.
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    // The index separates destination kinds that carry no data: Enttec and unmapped routes of the
    // same virtual universe differ only here.
    combine(route.destination.index());
    if (const auto* artnet = std::get_if<harlune::UniverseRoute::ArtNet>(&route.destination)) {
        combine(std::hash<std::int64_t>{}(artnet->universe));
    }
    return seed;
}
