#pragma once
// A preferences store that lives in memory, with the production store's kind rule: a value of
// another kind than the one asked for reads as absent. Every change "persists".

#include "platform/PreferencesStore.h"

#include <QHash>

#include <mutex>
#include <variant>

namespace harlune::test {

class InMemoryPreferencesStore final : public PreferencesStore {
public:
    using Value = std::variant<bool, QString, QByteArray>;

    bool hasValue(const QString& key) const override {
        std::lock_guard lock(mutex_);
        return values_.contains(key);
    }
    std::optional<bool> boolValue(const QString& key) const override { return read<bool>(key); }
    std::optional<QString> stringValue(const QString& key) const override {
        return read<QString>(key);
    }
    std::optional<QByteArray> dataValue(const QString& key) const override {
        return read<QByteArray>(key);
    }

    bool setBool(const QString& key, bool value) override { return write(key, value); }
    bool setString(const QString& key, const QString& value) override { return write(key, value); }
    bool setData(const QString& key, const QByteArray& value) override { return write(key, value); }
    bool removeValue(const QString& key) override {
        std::lock_guard lock(mutex_);
        values_.remove(key);
        return true;
    }

    // Every key with a value, for tests that check nothing else was written.
    QList<QString> keys() const {
        std::lock_guard lock(mutex_);
        return values_.keys();
    }

private:
    template <typename T> std::optional<T> read(const QString& key) const {
        std::lock_guard lock(mutex_);
        const auto found = values_.constFind(key);
        if (found == values_.constEnd() || !std::holds_alternative<T>(*found)) {
            return std::nullopt;
        }
        return std::get<T>(*found);
    }
    bool write(const QString& key, Value value) {
        std::lock_guard lock(mutex_);
        values_.insert(key, std::move(value));
        return true;
    }

    mutable std::mutex mutex_;
    QHash<QString, Value> values_;
};

} // namespace harlune::test
