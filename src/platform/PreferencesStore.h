#pragma once
// The preferences store: small typed values (Boolean, string, raw bytes) under string keys that
// persist across runs. A value of another kind than the one asked for reads as absent, so bytes
// stored as text never pass for data. Implementations are safe to call from any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace harlune {

class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // Whether the key holds any value at all, of whatever kind.
    virtual bool hasValue(const QString& key) const = 0;

    virtual std::optional<bool> boolValue(const QString& key) const = 0;
    virtual std::optional<QString> stringValue(const QString& key) const = 0;
    virtual std::optional<QByteArray> dataValue(const QString& key) const = 0;

    // Each change takes effect for this run at once. The result says whether it also reached
    // persistent storage; callers that cannot act on a failure may ignore it.
    virtual bool setBool(const QString& key, bool value) = 0;
    virtual bool setString(const QString& key, const QString& value) = 0;
    virtual bool setData(const QString& key, const QByteArray& value) = 0;
    virtual bool removeValue(const QString& key) = 0;
};

} // namespace harlune
