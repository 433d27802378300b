#pragma once
// The cloud client's JSON rules. Answer records are read strictly, by the rules of the system's
// own stored records (StoredJson) but with the client's own texts: a required member must be
// there and not null, and no member is converted from one kind to another (the lenient readers
// of the show parsers work differently). Bodies the client writes must be real JSON: Qt would
// write a NaN or an infinity as null, so such values are refused before anything is sent.

#include "cloud/CloudResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace harlune::CloudJson {

// Reads the members of one answer record. Each read that fails records the first failure and
// returns an empty value; check failure() once all members are read.
class StrictObjectReader final {
public:
    // The body must be JSON whose top level is an object.
    static CloudResult<StrictObjectReader> parse(const QByteArray& body);

    QString requiredString(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    std::optional<bool> optionalBool(const QString& key);

    const std::optional<DataError>& failure() const { return failure_; }

private:
    explicit StrictObjectReader(QJsonObject object) : object_(std::move(object)) {}
    void fail(const QString& key, const QString& problem);

    QJsonObject object_;
    std::optional<DataError> failure_;
};

// A body that must be a JSON object: bytes that are not JSON, and a bare text, number, boolean
// or null at the top level, give DataError::Code::notJSON; an array gives invalidResponse.
CloudResult<QJsonObject> parseObject(const QByteArray& body);

// Compact JSON text of `object`, or DataError::Code::notWritable when it holds a number that
// is not finite, at any depth.
CloudResult<QByteArray> writeCompact(const QJsonObject& object);

} // namespace harlune::CloudJson
