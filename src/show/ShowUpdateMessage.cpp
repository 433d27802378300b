#include "show/ShowUpdateMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

namespace harlune {

namespace {

// A JSON number with an integer value that fits 64 bits; anything else (a string, a fraction,
// a boolean) is no revision.
std::optional<std::int64_t> integralNumber(const QJsonValue& value) {
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong) {
        return std::nullopt;
    }
    return value.toInteger();
}

ShowUpdateMessage::Kind decodeKind(const QString& type, const QJsonValue& data) {
    using Message = ShowUpdateMessage;
    if (type == QLatin1String("bootstrap")) {
        if (data.isObject()) {
            return Message::Bootstrap{
                QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact)};
        }
        if (data.isArray()) {
            return Message::Bootstrap{QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact)};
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
            data.isObject() ? integralNumber(data.toObject().value(QLatin1String("revision")))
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
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject envelope = document.object();
    const QJsonValue type = envelope.value(QLatin1String("type"));
    if (envelope.isEmpty() || !type.isString()) {
        return std::nullopt;
    }
    // An absent "data" stays undefined; a JSON null is present but of no kind any case takes.
    return ShowUpdateMessage{decodeKind(type.toString(), envelope.value(QLatin1String("data")))};
}

} // namespace harlune
