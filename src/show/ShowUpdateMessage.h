#pragma once
// One message of the show-updates websocket, decoded from its JSON envelope {"type", "data"}.
// Decoding is a pure function of the message bytes (a data message as received, a text message
// as UTF-8): nothing when the bytes are not an envelope, `Unsupported` for a type it does not
// know or a known type with unusable data. Any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace harlune {

struct ShowUpdateMessage {
    // A runtime bootstrap pushed whole: "data" (an object or array) as compact JSON text.
    struct Bootstrap {
        QByteArray data;
        bool operator==(const Bootstrap&) const = default;
    };
    // The live control state: mode, next mode and blend, theme, manual dimmers.
    struct ControlState {
        QJsonObject data;
        bool operator==(const ControlState&) const = default;
    };
    struct ShowSnapshot {
        QJsonObject data;
        bool operator==(const ShowSnapshot&) const = default;
    };
    // "show_changed" or "shared_catalog_changed": reload the active show.
    struct ShowChanged {
        std::optional<std::int64_t> revision;
        bool operator==(const ShowChanged&) const = default;
    };
    struct ForceDrop {
        bool active = false;
        bool operator==(const ForceDrop&) const = default;
    };
    struct Unsupported {
        QString type;
        bool operator==(const Unsupported&) const = default;
    };
    // "shift_lighting_only".
    struct ShiftLighting {
        bool operator==(const ShiftLighting&) const = default;
    };
    // "shift_color_scheme".
    struct ShiftColorScheme {
        bool operator==(const ShiftColorScheme&) const = default;
    };

    using Kind = std::variant<Bootstrap, ControlState, ShowSnapshot, ShowChanged, ForceDrop,
                              Unsupported, ShiftLighting, ShiftColorScheme>;

    Kind kind;

    bool operator==(const ShowUpdateMessage&) const = default;

    static std::optional<ShowUpdateMessage> decode(const QByteArray& message);
};

} // namespace harlune
