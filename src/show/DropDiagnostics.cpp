/*
 * Turns a detected drop into its JSON object and back; reading is all or nothing, so one missing
 * or mistyped key rejects the whole event.
 */
#include "show/DropDiagnostics.h"

namespace harlune {

QJsonObject DropDetectedEvent::toJson() const {
    return QJsonObject{
        {QStringLiteral("emittedAt"), emittedAt},
        {QStringLiteral("proposalAt"), proposalAt},
        {QStringLiteral("source"), source},
    };
}

std::optional<DropDetectedEvent> DropDetectedEvent::fromJson(const QJsonObject& object) {
    // value() gives Undefined for an absent key, which fails the type test below just as null
    // does.
    const QJsonValue emittedAt = object.value(QStringLiteral("emittedAt"));
    const QJsonValue proposalAt = object.value(QStringLiteral("proposalAt"));
    const QJsonValue source = object.value(QStringLiteral("source"));
    if (!emittedAt.isDouble() || !proposalAt.isDouble() || !source.isString()) {
        return std::nullopt;
    }
    return DropDetectedEvent{emittedAt.toDouble(), proposalAt.toDouble(), source.toString()};
}

} // namespace harlune
