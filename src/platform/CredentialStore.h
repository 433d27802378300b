#pragma once
// The credential store: secrets (device tokens) read, written and deleted by entry name. A
// secret never goes to a file or the preferences. When the system keyring cannot take a secret,
// the store still holds it for this run and says so, so the caller can tell the user and keep
// any older copy it was about to remove. Implementations are safe to call from any thread.

#include <QString>

#include <optional>

namespace harlune {

// The keyring did not take a change; the store's memory copy follows it for this run only.
struct CredentialStoreError {
    // What the keyring reported, for diagnostics ("Cannot autolaunch D-Bus without X11 $DISPLAY").
    QString detail;

    bool operator==(const CredentialStoreError&) const = default;

    // The sentence for the status line.
    static QString description();
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Nothing when no secret is stored under the entry, or the keyring cannot be read and this
    // run holds no copy.
    virtual std::optional<QString> readSecret(const QString& entry) = 0;

    // Replaces the entry's secret. An error means it is held in memory for this run only.
    [[nodiscard]] virtual std::optional<CredentialStoreError>
    writeSecret(const QString& entry, const QString& secret) = 0;

    // Forgets the entry for this run at once; an error means the keyring may still hold it.
    virtual std::optional<CredentialStoreError> deleteSecret(const QString& entry) = 0;
};

inline QString CredentialStoreError::description() {
    return QStringLiteral("The device token couldn’t be saved in the system keyring, so it is kept "
                          "only until the bridge quits. Start or unlock a Secret Service keyring "
                          "(such as GNOME Keyring) to stay linked after a restart.");
}

} // namespace harlune
