#pragma once
// The navigation and status values the application model publishes: the state of the cloud link,
// the screen the window shows, and the control the home screen brings forward. Plain values.

#include <QString>

#include <cstdint>
#include <optional>

namespace harlune {

// The state of the cloud link.
enum class ConnectionStatus { disconnected, pairing, connected, reconnecting };

// "disconnected", "pairing", "connected", "reconnecting".
QString rawValue(ConnectionStatus status);
// The case of a raw value; none for any other text.
std::optional<ConnectionStatus> connectionStatusFromRawValue(const QString& raw);
size_t qHash(ConnectionStatus status, size_t seed = 0);

// Which control the home screen brings forward.
enum class HomeControl { mode, color };

// "mode", "color".
QString rawValue(HomeControl control);
std::optional<HomeControl> homeControlFromRawValue(const QString& raw);
size_t qHash(HomeControl control, size_t seed = 0);

// The screen the window shows. Two values are equal when they are the same screen and, for a
// universe screen, the same virtual universe.
struct BridgeScreen {
    enum class Kind {
        universe,
        home,
        manualControl,
        patch,
        connections,
        microphone,
        interpretation
    };

    Kind kind = Kind::home;
    // The virtual universe of a universe screen; 0 for every other screen.
    std::int64_t universeNumber = 0;

    static BridgeScreen universe(std::int64_t number) { return {Kind::universe, number}; }
    static BridgeScreen home() { return {Kind::home, 0}; }
    static BridgeScreen manualControl() { return {Kind::manualControl, 0}; }
    static BridgeScreen patch() { return {Kind::patch, 0}; }
    static BridgeScreen connections() { return {Kind::connections, 0}; }
    static BridgeScreen microphone() { return {Kind::microphone, 0}; }
    static BridgeScreen interpretation() { return {Kind::interpretation, 0}; }

    bool operator==(const BridgeScreen& other) const {
        return kind == other.kind &&
               (kind != Kind::universe || universeNumber == other.universeNumber);
    }
};

} // namespace harlune
