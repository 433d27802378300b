/*
 * Converts between body bytes and JSON objects, reporting problems as error results. Record
 * reading starts with parse(), whose reader owns the object; its member reads share one failure
 * slot, so the caller reads them all and checks once. parseObject() hands back the object without
 * member checks, and writeCompact() goes the other way.
 */
#include "cloud/CloudJson.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/StoredJson.h"

namespace harlune::CloudJson {

namespace {

// `why` is a sentence fragment without its full stop, which is added here.
DataError unreadable(const QString& why) {
    return DataError{DataError::Code::decodingFailed,
                     QStringLiteral("Could not read the server’s answer: ") + why + u'.'};
}

// The stored-record rules decide (missing or null, then the kind); the words are the cloud's own.
QString problemText(const StoredJson::DecodingError& error, const char* wrongKind) {
    return error.problem == StoredJson::DecodingError::Problem::missingMember
               ? QStringLiteral("is missing")
               : QString::fromUtf8(wrongKind);
}

} // namespace

CloudResult<StrictObjectReader> StrictObjectReader::parse(const QByteArray& body) {
    auto document = JsonRead::parseDocument(body);
    if (!document) {
        return unreadable(QStringLiteral("it is not JSON (") + document.error().message + u')');
    }
    auto* object = std::get_if<QJsonObject>(&*document);
    if (object == nullptr) {
        return unreadable(QStringLiteral("it is not a JSON object"));
    }
    return StrictObjectReader(std::move(*object));
}

void StrictObjectReader::fail(const QString& key, const QString& problem) {
    // Reads go on after a failure, so the slot must not be overwritten: for {"id": 7}, reading
    // "id" and then a missing "name" as required strings still reports that "id" is not text.
    if (!failure_) {
        failure_ = unreadable(u'“' + key + QStringLiteral("” ") + problem);
    }
}

QString StrictObjectReader::requiredString(const QString& key) {
    auto read = StoredJson::requiredString(object_, key);
    if (!read) {
        fail(key, problemText(read.error(), "is not text"));
        return {};
    }
    return std::move(*read);
}

std::optional<QString> StrictObjectReader::optionalString(const QString& key) {
    auto read = StoredJson::optionalString(object_, key);
    // Tests for a read error, not for absence: an absent member passes and comes out as nullopt
    // below. Both cases return nullopt, so only failure() tells them apart.
    if (!read) {
        fail(key, problemText(read.error(), "is not text"));
        return std::nullopt;
    }
    return std::move(*read);
}

std::optional<bool> StrictObjectReader::optionalBool(const QString& key) {
    const QJsonValue value = object_.value(key);
    // value() gives undefined for an absent key; that and null both count as not set, while 1 or
    // "true" is a failure.
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isBool()) {
        fail(key, QStringLiteral("is not true or false"));
        return std::nullopt;
    }
    return value.toBool();
}

// Bytes that do not parse give notJSON here but decodingFailed from StrictObjectReader::parse(),
// so code that checks the error code depends on which of the two was called.
CloudResult<QJsonObject> parseObject(const QByteArray& body) {
    auto document = JsonRead::parseDocument(body);
    if (!document) {
        return DataError{DataError::Code::notJSON,
                         QStringLiteral("The server’s answer is not JSON (") +
                             document.error().message + QStringLiteral(").")};
    }
    auto* object = std::get_if<QJsonObject>(&*document);
    if (object == nullptr) {
        return BridgeAPIError::invalidResponse();
    }
    return std::move(*object);
}

CloudResult<QByteArray> writeCompact(const QJsonObject& object) {
    auto text = JsonWrite::compact(object);
    if (!text) {
        return DataError{DataError::Code::notWritable,
                         QStringLiteral("Could not send the change: it holds a number that is not "
                                        "finite (NaN or infinity).")};
    }
    return std::move(*text);
}

} // namespace harlune::CloudJson
