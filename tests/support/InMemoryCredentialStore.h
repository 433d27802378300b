#pragma once
// A credential store in memory. `setRefusesWrites(true)` plays a keyring that does not answer:
// as in production, a refused write is still held for this run and reported.

#include "platform/CredentialStore.h"

#include <QHash>

#include <mutex>

namespace harlune::test {

class InMemoryCredentialStore final : public CredentialStore {
public:
    std::optional<QString> readSecret(const QString& entry) override {
        std::lock_guard lock(mutex_);
        const auto found = secrets_.constFind(entry);
        if (found == secrets_.constEnd()) {
            return std::nullopt;
        }
        return *found;
    }

    [[nodiscard]] std::optional<CredentialStoreError> writeSecret(const QString& entry,
                                                                  const QString& secret) override {
        std::lock_guard lock(mutex_);
        secrets_.insert(entry, secret);
        if (refusesWrites_) {
            return CredentialStoreError{QStringLiteral("test keyring refuses writes")};
        }
        return std::nullopt;
    }

    std::optional<CredentialStoreError> deleteSecret(const QString& entry) override {
        std::lock_guard lock(mutex_);
        secrets_.remove(entry);
        return std::nullopt;
    }

    void setRefusesWrites(bool refuses) {
        std::lock_guard lock(mutex_);
        refusesWrites_ = refuses;
    }

    QList<QString> entries() const {
        std::lock_guard lock(mutex_);
        return secrets_.keys();
    }

private:
    mutable std::mutex mutex_;
    QHash<QString, QString> secrets_;
    bool refusesWrites_ = false;
};

} // namespace harlune::test
