#pragma once
// Where the buffer of one virtual universe goes: an Art-Net port-address on the configured
// node, the USB DMX interface, or nowhere. The ordered route list is the send order; a virtual
// universe may appear in several routes and each of them is sent.
//
// Stored form (preferences key "vantrel.bridge.universe_routes"): one compact JSON array, in
// list order, of objects {"virtualUniverse": n, "destination": {...}} where the destination
// object has exactly one member named after its case: {"enttec": {}}, {"artnet": {"universe":
// n}} or {"unmapped": {}}.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace harlune {

inline constexpr char universeRoutesPreferenceKey[] = "vantrel.bridge.universe_routes";

struct UniverseRoute {
    // The USB DMX interface.
    struct Enttec {
        bool operator==(const Enttec&) const = default;
    };
    // An Art-Net port-address on the configured node.
    struct ArtNet {
        std::int64_t universe = 0;
        bool operator==(const ArtNet&) const = default;
    };
    // Sent nowhere.
    struct Unmapped {
        bool operator==(const Unmapped&) const = default;
    };
    // Alternatives in declaration order: their index is the case index used in hashing.
    using Destination = std::variant<Enttec, ArtNet, Unmapped>;

    std::int64_t virtualUniverse = 0;
    Destination destination = Unmapped{};

    // Routes of one virtual universe share this identity, although a list may hold several.
    std::int64_t id() const { return virtualUniverse; }

    bool operator==(const UniverseRoute&) const = default;
};

// Why a stored route list could not be read. The loader treats every one as "no list stored".
struct UniverseRouteDecodingError {
    enum class Kind { dataCorrupted, keyNotFound, typeMismatch };

    Kind kind = Kind::dataCorrupted;
    QString description;

    bool operator==(const UniverseRouteDecodingError&) const = default;
};

// The stored form of `routes`.
QByteArray encodeUniverseRoutes(const std::vector<UniverseRoute>& routes);

// The list in `data`, or why it cannot be read: one bad element fails the whole list.
std::variant<std::vector<UniverseRoute>, UniverseRouteDecodingError>
decodeUniverseRoutes(const QByteArray& data);

} // namespace harlune

template <> struct std::hash<harlune::UniverseRoute> {
    // Combines the virtual universe, the destination's case index and the Art-Net universe.
    std::size_t operator()(const harlune::UniverseRoute& route) const noexcept;
};
