/*
 * Keeps secrets in the desktop keyring and answers repeated reads from a hash held in memory. The
 * store's methods take the mutex, consult or change the hash, then call through the Keyring
 * interface, whose libsecret implementation turns each GError into an optional message. A key
 * missing from the hash means nothing is known yet, while a key with an empty optional means the
 * entry is known to be absent.
 */
#include "platform/SecretServiceCredentialStore.h"

// GLib names a struct member "signals", which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace harlune {

namespace {

// The schema is a static local because callers pass on its address. SECRET_SCHEMA_NONE makes
// libsecret match the schema name as well as the attribute, so changing the name would hide
// entries already stored.
const SecretSchema* tokenSchema() {
    static const SecretSchema schema = {
        "org.vantrel.bridge.DeviceToken",
        SECRET_SCHEMA_NONE,
        {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Takes ownership of a GError and turns it into its message.
std::optional<QString> failureFrom(GError* error) {
    if (error == nullptr) {
        return std::nullopt;
    }
    // The text belongs to the GError, so it is copied before the error is freed.
    QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

class LibsecretKeyring final : public SecretServiceCredentialStore::Keyring {
public:
    Lookup lookup(const QString& entry) override {
        const QByteArray name = entry.toUtf8();
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(tokenSchema(), nullptr, &error, "entry",
                                                    name.constData(), nullptr);
        Lookup result;
        result.failure = failureFrom(error);
        // A null secret without an error means that no such entry exists, which leaves both fields
        // of the result empty.
        if (secret != nullptr) {
            result.secret = QString::fromUtf8(secret);
            secret_password_free(secret);
        }
        return result;
    }

    std::optional<QString> store(const QString& entry, const QString& secret) override {
        const QByteArray name = entry.toUtf8();
        const QByteArray label =
            QStringLiteral("VantrelBridge device token (%1)").arg(entry).toUtf8();
        QByteArray value = secret.toUtf8();
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            tokenSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(), nullptr,
            &error, "entry", name.constData(), nullptr);
        // Wipes the UTF-8 copy once libsecret has finished with it. The caller's QString is
        // untouched.
        value.fill('\0');
        std::optional<QString> failure = failureFrom(error);
        // A false return without an error still has to reach the caller as a failure, since an
        // empty optional means success.
        if (!stored && !failure) {
            failure = QStringLiteral("the keyring did not store the secret");
        }
        return failure;
    }

    std::optional<QString> clear(const QString& entry) override {
        const QByteArray name = entry.toUtf8();
        GError* error = nullptr;
        // False without an error only means there was nothing to delete.
        secret_password_clear_sync(tokenSchema(), nullptr, &error, "entry", name.constData(),
                                   nullptr);
        return failureFrom(error);
    }
};

} // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore()
    : SecretServiceCredentialStore(std::make_unique<LibsecretKeyring>()) {}

SecretServiceCredentialStore::SecretServiceCredentialStore(std::unique_ptr<Keyring> keyring)
    : keyring_(std::move(keyring)) {}

SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

std::optional<QString> SecretServiceCredentialStore::readSecret(const QString& entry) {
    std::lock_guard lock(mutex_);
    const auto copy = copies_.constFind(entry);
    // A hit may hold an empty optional, so a deleted entry reads as absent without asking the
    // keyring.
    if (copy != copies_.constEnd()) {
        return *copy;
    }
    Keyring::Lookup found = keyring_->lookup(entry);
    if (found.failure) {
        // Not remembered: the keyring may answer at the next read.
        return std::nullopt;
    }
    // Absence is remembered too, so an entry that another program adds later is not seen by this
    // store.
    copies_.insert(entry, found.secret);
    return found.secret;
}

std::optional<CredentialStoreError>
SecretServiceCredentialStore::writeSecret(const QString& entry, const QString& secret) {
    std::lock_guard lock(mutex_);
    copies_.insert(entry, secret);
    if (std::optional<QString> failure = keyring_->store(entry, secret)) {
        return CredentialStoreError{*failure};
    }
    return std::nullopt;
}

std::optional<CredentialStoreError>
SecretServiceCredentialStore::deleteSecret(const QString& entry) {
    std::lock_guard lock(mutex_);
    // The key stays, with an empty optional. Removing it would send the next read to the keyring,
    // which may still hold the secret when the clear below fails.
    copies_.insert(entry, std::nullopt);
    if (std::optional<QString> failure = keyring_->clear(entry)) {
        return CredentialStoreError{*failure};
    }
    return std::nullopt;
}

} // namespace harlune
