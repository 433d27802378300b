#include "cloud/CloudJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace harlune::CloudJson {

namespace {

DataError unreadable(const QString& why) {
    return DataError{DataError::Code::decodingFailed,
                     QStringLiteral("Could not read the server’s answer: ") + why + u'.'};
}

bool holdsNonFiniteNumber(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double:
        return !std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (holdsNonFiniteNumber(element)) {
                return true;
            }
        }
        return false;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (holdsNonFiniteNumber(it.value())) {
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace

CloudResult<StrictObjectReader> StrictObjectReader::parse(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return unreadable(QStringLiteral("it is not JSON (") + parseError.errorString() + u')');
    }
    if (!document.isObject()) {
        return unreadable(QStringLiteral("it is not a JSON object"));
    }
    return StrictObjectReader(document.object());
}

void StrictObjectReader::fail(const QString& key, const QString& problem) {
    if (!failure_) {
        failure_ = unreadable(u'“' + key + QStringLiteral("” ") + problem);
    }
}

QString StrictObjectReader::requiredString(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull()) {
        fail(key, QStringLiteral("is missing"));
        return {};
    }
    if (!value.isString()) {
        fail(key, QStringLiteral("is not text"));
        return {};
    }
    return value.toString();
}

std::optional<QString> StrictObjectReader::optionalString(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        fail(key, QStringLiteral("is not text"));
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> StrictObjectReader::optionalBool(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isBool()) {
        fail(key, QStringLiteral("is not true or false"));
        return std::nullopt;
    }
    return value.toBool();
}

CloudResult<QJsonObject> parseObject(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return DataError{DataError::Code::notJSON,
                         QStringLiteral("The server’s answer is not JSON (") +
                             parseError.errorString() + QStringLiteral(").")};
    }
    if (!document.isObject()) {
        return BridgeAPIError::invalidResponse();
    }
    return document.object();
}

CloudResult<QByteArray> writeCompact(const QJsonObject& object) {
    if (holdsNonFiniteNumber(object)) {
        return DataError{DataError::Code::notWritable,
                         QStringLiteral("Could not send the change: it holds a number that is not "
                                        "finite (NaN or infinity).")};
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace harlune::CloudJson
