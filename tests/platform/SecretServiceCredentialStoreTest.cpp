/*
 * Checks how the credential store combines a keyring with its own memory copy of the secrets. Most
 * tests use FakeKeyring, whose contents live in a shared KeyringState, so several stores made one
 * after another act like successive runs of the program over one keyring. Switching
 * KeyringState::answers makes the keyring fail and recover in the middle of a test. The last test
 * repeats the write, read and delete path against a real Secret Service.
 */
#include "platform/SecretServiceCredentialStore.h"
#include "support/SecretServiceCheck.h"

#include <QDateTime>
#include <QHash>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace harlune {
namespace {

// What a keyring holds across runs, shared by every store a test makes over it.
struct KeyringState {
    QHash<QString, QString> secrets;
    bool answers = true;
    int lookups = 0;
};

// An in-memory keyring. While answers is false, its operations return an error text and leave the
// secrets as they are.
class FakeKeyring final : public SecretServiceCredentialStore::Keyring {
public:
    explicit FakeKeyring(std::shared_ptr<KeyringState> state) : state_(std::move(state)) {}

    Lookup lookup(const QString& entry) override {
        // Counted before the check below, so failed lookups count as well.
        ++state_->lookups;
        if (!state_->answers) {
            return {std::nullopt, QStringLiteral("no Secret Service")};
        }
        const auto found = state_->secrets.constFind(entry);
        // An entry that is not there is no failure: both members are empty. The store depends on
        // this difference, since it remembers an absent entry but asks again after an error.
        return {found == state_->secrets.constEnd() ? std::nullopt : std::optional(*found),
                std::nullopt};
    }
    std::optional<QString> store(const QString& entry, const QString& secret) override {
        if (!state_->answers) {
            return QStringLiteral("no Secret Service");
        }
        state_->secrets.insert(entry, secret);
        return std::nullopt;
    }
    std::optional<QString> clear(const QString& entry) override {
        if (!state_->answers) {
            return QStringLiteral("no Secret Service");
        }
        state_->secrets.remove(entry);
        return std::nullopt;
    }

private:
    std::shared_ptr<KeyringState> state_;
};

class SecretServiceCredentialStoreTest : public ::testing::Test {
protected:
    // A store as one run of the program makes it.
    std::unique_ptr<SecretServiceCredentialStore> newRun() {
        // A new store starts without the memory copy of an earlier one, so whatever it reads must
        // come through the shared keyring.
        return std::make_unique<SecretServiceCredentialStore>(
            std::make_unique<FakeKeyring>(keyring));
    }

    std::shared_ptr<KeyringState> keyring = std::make_shared<KeyringState>();
    const QString entry = QStringLiteral("vantrel.bridge.device_token.https://cloud.example");
};

TEST_F(SecretServiceCredentialStoreTest, ReadsReachTheKeyringOncePerEntry) {
    keyring->secrets.insert(entry, "tok");
    auto store = newRun();
    EXPECT_EQ(store->readSecret(entry), "tok");
    EXPECT_EQ(store->readSecret(entry), "tok");
    EXPECT_EQ(store->readSecret("other"), std::nullopt);
    EXPECT_EQ(store->readSecret("other"), std::nullopt);
    // Four reads make two lookups: one finds "tok", the other finds nothing for "other", and both
    // answers are remembered.
    EXPECT_EQ(keyring->lookups, 2);
}

TEST_F(SecretServiceCredentialStoreTest, WritesAndDeletesPersistAndUpdateTheMemoryCopy) {
    auto store = newRun();
    // This read makes the store remember that the entry is absent. The writes below must replace
    // that memory, or the later read would still give nothing.
    EXPECT_EQ(store->readSecret(entry), std::nullopt);
    EXPECT_EQ(store->writeSecret(entry, "first"), std::nullopt);
    EXPECT_EQ(store->writeSecret(entry, "second"), std::nullopt);
    EXPECT_EQ(store->readSecret(entry), "second");
    EXPECT_EQ(newRun()->readSecret(entry), "second");
    EXPECT_EQ(store->deleteSecret(entry), std::nullopt);
    EXPECT_EQ(store->readSecret(entry), std::nullopt);
    EXPECT_EQ(newRun()->readSecret(entry), std::nullopt);
}

TEST_F(SecretServiceCredentialStoreTest, WithoutASecretServiceTheTokenLivesForThisRunOnly) {
    keyring->answers = false;
    auto store = newRun();
    // The write reports its failure but still keeps the token in memory, which the last read of
    // this store shows.
    const std::optional<CredentialStoreError> error = store->writeSecret(entry, "tok");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->detail, "no Secret Service");
    EXPECT_FALSE(CredentialStoreError::description().isEmpty());
    EXPECT_EQ(store->readSecret(entry), "tok");

    // The keyring answers again, yet a new store finds nothing: the failed write left no trace
    // there and was not made up for later.
    keyring->answers = true;
    EXPECT_EQ(newRun()->readSecret(entry), std::nullopt);
    EXPECT_TRUE(keyring->secrets.isEmpty());
}

TEST_F(SecretServiceCredentialStoreTest, AFailedDeleteStillForgetsTheTokenForThisRun) {
    keyring->secrets.insert(entry, "tok");
    auto store = newRun();
    EXPECT_EQ(store->readSecret(entry), "tok");
    keyring->answers = false;
    EXPECT_TRUE(store->deleteSecret(entry).has_value());
    // The keyring still holds "tok" but refuses to answer, so the empty result shows that the
    // store dropped its own copy.
    EXPECT_EQ(store->readSecret(entry), std::nullopt);
}

TEST_F(SecretServiceCredentialStoreTest, AFailedReadIsAskedAgainLater) {
    keyring->secrets.insert(entry, "tok");
    keyring->answers = false;
    auto store = newRun();
    EXPECT_EQ(store->readSecret(entry), std::nullopt);
    keyring->answers = true;
    // A failed lookup must not be remembered as an absent entry, or the token would stay hidden
    // for the rest of the run.
    EXPECT_EQ(store->readSecret(entry), "tok");
}

// Against the Secret Service that the test command starts (gnome-keyring-daemon, unlocked, on a
// private session bus). Fails when none answers: this test must never pass without a keyring.
TEST(SecretServiceCredentialStoreRealTest, TokensPersistInTheSessionKeyring) {
    const QString problem = test::secretServiceProblem();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    // Process id and time keep the entry apart from those of other test runs, so the first read
    // can expect nothing.
    const QString entry = QStringLiteral("vantrel.bridge.device_token.test-%1-%2")
                              .arg(getpid())
                              .arg(QDateTime::currentMSecsSinceEpoch());
    {
        SecretServiceCredentialStore store;
        EXPECT_EQ(store.readSecret(entry), std::nullopt);
        const std::optional<CredentialStoreError> error = store.writeSecret(entry, "tok-1 ü");
        ASSERT_FALSE(error.has_value()) << error->detail.toStdString();
        // The second write must replace the first value under the same entry, as the next store
        // expects "tok-2 ü". The umlaut checks that text beyond ASCII survives the trip.
        ASSERT_FALSE(store.writeSecret(entry, "tok-2 ü").has_value());
    }
    {
        SecretServiceCredentialStore nextRun;
        EXPECT_EQ(nextRun.readSecret(entry), QString::fromUtf8("tok-2 ü"));
        const std::optional<CredentialStoreError> error = nextRun.deleteSecret(entry);
        // The streamed message is evaluated only when the expectation fails, so error is not
        // dereferenced while it is empty.
        EXPECT_FALSE(error.has_value()) << error->detail.toStdString();
    }
    SecretServiceCredentialStore afterDelete;
    EXPECT_EQ(afterDelete.readSecret(entry), std::nullopt);
}

} // namespace
} // namespace harlune
