#include "show/ShowUpdateMessage.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"

#include <QJsonArray>
#include <QJsonValue>

namespace harlune {

namespace {

ShowUpdateMessage::Kind decodeKind(const QString& type, const QJsonValue& data) {
    using Message = ShowUpdateMessage;
    if (type == QLatin1String("bootstrap")) {
        if (data.isObject() || data.isArray()) {
            // Read from JSON text, so every number is finite and the data can be written.
            auto bytes = data.isObject() ? JsonWrite::compact(data.toObject())
                                         : JsonWrite::compact(data.toArray());
            if (bytes) {
                return Message::Bootstrap{std::move(*bytes)};
            }
        }
        return Message::Unsupported{type};
    }
    if (type == QLatin1String("control_state")) {
        if (data.isObject()) {
            return Message::ControlState{data.toObject()};
        }
        return Message::Unsupported{type};
    }
    if (type == QLatin1String("show_snapshot")) {
        if (data.isObject()) {
            return Message::ShowSnapshot{data.toObject()};
        }
        return Message::Unsupported{type};
    }
    if (type == QLatin1String("show_changed")) {
        return Message::ShowChanged{
            // Only a JSON number with an integer value that fits 64 bits: a string, a fraction
            // or a boolean is no revision.
            data.isObject()
                ? JsonRead::exactInteger(data.toObject().value(QLatin1String("revision")))
                : std::nullopt};
    }
    if (type == QLatin1String("shared_catalog_changed")) {
        return Message::ShowChanged{std::nullopt};
    }
    if (type == QLatin1String("shift_lighting_only")) {
        return Message::ShiftLighting{};
    }
    if (type == QLatin1String("shift_color_scheme")) {
        return Message::ShiftColorScheme{};
    }
    if (type == QLatin1String("force_drop")) {
        const QJsonValue active =
            data.isObject() ? data.toObject().value(QLatin1String("active")) : QJsonValue();
        if (active.isBool()) {
            return Message::ForceDrop{active.toBool()};
        }
        return Message::Unsupported{type};
    }
    return Message::Unsupported{type};
}

} // namespace

std::optional<ShowUpdateMessage> ShowUpdateMessage::decode(const QByteArray& message) {
    const auto document = JsonRead::parseDocument(message);
    const QJsonObject* envelope = document ? std::get_if<QJsonObject>(&*document) : nullptr;
    if (!envelope) {
        return std::nullopt;
    }
    const QJsonValue type = envelope->value(QLatin1String("type"));
    if (envelope->isEmpty() || !type.isString()) {
        return std::nullopt;
    }
    // An absent "data" stays undefined; a JSON null is present but of no kind any case takes.
    return ShowUpdateMessage{decodeKind(type.toString(), envelope->value(QLatin1String("data")))};
}

} // namespace harlune
