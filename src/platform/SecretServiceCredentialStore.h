#pragma once
// The production credential store: the freedesktop Secret Service (GNOME Keyring, KWallet) through
// libsecret's synchronous calls, behind an in-memory copy of every entry this run has read or
// changed. Reads after the first never reach the keyring; writes and deletes update the copy
// first, so when no Secret Service answers the token lives in memory for this run only and the
// write reports it. Entries are stored in the default collection under the schema
// "org.vantrel.bridge.DeviceToken" with the attribute "entry" holding the entry name.
//
// Thread-safe: one lock is held for each whole operation, keyring call included, so changes
// reach the keyring in the order they were made. @warning A keyring call may wait for the user
// to unlock the keyring.

#include "platform/CredentialStore.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace harlune {

class SecretServiceCredentialStore final : public CredentialStore {
public:
    // The keyring calls, apart from the memory copy so that the copy's rules can be shown
    // without a keyring. A failure carries the keyring's own message.
    class Keyring {
    public:
        struct Lookup {
            std::optional<QString> secret;
            std::optional<QString> failure;
        };

        virtual ~Keyring() = default;
        virtual Lookup lookup(const QString& entry) = 0;
        virtual std::optional<QString> store(const QString& entry, const QString& secret) = 0;
        virtual std::optional<QString> clear(const QString& entry) = 0;
    };

    // Over the session bus's Secret Service.
    SecretServiceCredentialStore();
    explicit SecretServiceCredentialStore(std::unique_ptr<Keyring> keyring);
    ~SecretServiceCredentialStore() override;

    std::optional<QString> readSecret(const QString& entry) override;
    [[nodiscard]] std::optional<CredentialStoreError> writeSecret(const QString& entry,
                                                                  const QString& secret) override;
    std::optional<CredentialStoreError> deleteSecret(const QString& entry) override;

private:
    std::mutex mutex_;
    const std::unique_ptr<Keyring> keyring_;
    // Entry name → secret, or known absent.
    QHash<QString, std::optional<QString>> copies_;
};

} // namespace harlune
