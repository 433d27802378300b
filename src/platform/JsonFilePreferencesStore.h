#pragma once
// The production preferences store: one JSON object in a file in the user's XDG config folder,
// read once on first use and rewritten whole and atomically after every change, so a crash or a
// full disk leaves the previous file. Booleans and strings are stored as JSON booleans and
// strings, data as {"data": "<base64>"}. Entries this store cannot interpret are kept as they
// are. A file that exists but cannot be read as a JSON object is moved aside to
// "<name>.unreadable" before the first write instead of being overwritten. Thread-safe: every
// operation holds one lock, including the file write.

#include "platform/PreferencesStore.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <mutex>

namespace harlune {

class JsonFilePreferencesStore final : public PreferencesStore {
public:
    // "<XDG config folder>/VantrelBridge/preferences.json".
    static QString defaultFilePath();

    explicit JsonFilePreferencesStore(QString filePath = defaultFilePath());

    bool hasValue(const QString& key) const override;
    std::optional<bool> boolValue(const QString& key) const override;
    std::optional<QString> stringValue(const QString& key) const override;
    std::optional<QByteArray> dataValue(const QString& key) const override;

    bool setBool(const QString& key, bool value) override;
    bool setString(const QString& key, const QString& value) override;
    bool setData(const QString& key, const QByteArray& value) override;
    bool removeValue(const QString& key) override;

private:
    QJsonValue valueLocked(const QString& key) const;
    void loadLocked() const;
    bool changeLocked(const QString& key, const QJsonValue& value);
    bool persistLocked();

    const QString filePath_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable bool setAsideUnreadable_ = false;
    mutable QJsonObject values_;
};

} // namespace harlune
