/*
 * Checks a preferences store that keeps its values in one JSON file and writes the file again on
 * each change. A test either writes through one store and reads back through a second one on the
 * same path, or plants raw file text before a store opens it. The second store matters because the
 * first also holds its values in memory, even those whose write failed. Each test has a temporary
 * folder of its own, so no state passes between tests.
 */
#include "platform/JsonFilePreferencesStore.h"

#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace harlune {
namespace {

// A missing file and an empty one both read as no bytes, so a comparison says something only when
// the expected bytes are not empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder is made first because the temporary directory starts out empty. A failed assertion
// here leaves only this helper, not the test that called it. The file closes on return, so a store
// opened afterwards sees all the bytes.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class JsonFilePreferencesStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Neither of the two folders in this path exists at first, so a store's first write has to
    // create them.
    QString path() const { return dir_.filePath("config/VantrelBridge/preferences.json"); }

    QTemporaryDir dir_;
};

TEST_F(JsonFilePreferencesStoreTest, ValuesPersistAcrossRunsWithTheirKinds) {
    // The explicit length of 10 counts two raw bytes and the eight characters of the bracketed
    // word. Without it the array would end at the leading zero byte and be empty.
    const QByteArray bytes("\x00\xff[routes]", 10);
    {
        JsonFilePreferencesStore store(path());
        EXPECT_TRUE(store.setBool("flag", true));
        EXPECT_TRUE(store.setString("host", QString::fromUtf8("10.0.0.5 ü")));
        EXPECT_TRUE(store.setString(QString(QChar(0xFEFF)) + "key", QString(QChar(0xFEFF))));
        EXPECT_TRUE(store.setData("routes", bytes));
        EXPECT_TRUE(store.setString("gone", "x"));
        EXPECT_TRUE(store.removeValue("gone"));
    }
    JsonFilePreferencesStore reopened(path());
    EXPECT_EQ(reopened.boolValue("flag"), true);
    EXPECT_EQ(reopened.stringValue("host"), QString::fromUtf8("10.0.0.5 ü"));
    EXPECT_EQ(reopened.stringValue(QString(QChar(0xFEFF)) + "key"), QString(QChar(0xFEFF)))
        << "a byte-order mark is text like any other";
    EXPECT_EQ(reopened.dataValue("routes"), bytes);
    EXPECT_FALSE(reopened.hasValue("gone"));
    // The file is written in compact form, without even a final newline.
    EXPECT_FALSE(readAll(path()).contains('\n'));
}

TEST_F(JsonFilePreferencesStoreTest, AValueOfAnotherKindReadsAsAbsent) {
    // Raw text pins the file format: booleans and strings are stored plainly, bytes as an object
    // whose sole member is base64 text. Text that is not base64, or a second member beside it,
    // makes the entry unreadable as data.
    writeAll(path(),
             R"({"bool":true,"text":"W10=","data":{"data":"W10="},)"
             R"("number":1,"null":null,"badData":{"data":"@@"},"wideData":{"data":"","x":1}})");
    JsonFilePreferencesStore store(path());
    struct Case {
        const char* key;
        bool isBool;
        bool isString;
        bool isData;
    };
    const Case cases[] = {
        {"bool", true, false, false},      {"text", false, true, false},
        {"data", false, false, true},      {"number", false, false, false},
        {"null", false, false, false},     {"badData", false, false, false},
        {"wideData", false, false, false},
    };
    for (const Case& c : cases) {
        // Presence is a matter of the key alone: null, a number and a malformed entry all count as
        // present although no typed read returns them.
        EXPECT_TRUE(store.hasValue(c.key)) << c.key;
        EXPECT_EQ(store.boolValue(c.key).has_value(), c.isBool) << c.key;
        EXPECT_EQ(store.stringValue(c.key).has_value(), c.isString) << c.key;
        EXPECT_EQ(store.dataValue(c.key).has_value(), c.isData) << c.key;
    }
    EXPECT_EQ(store.dataValue("data"), QByteArray("[]"));
    EXPECT_FALSE(store.hasValue("missing"));
}

TEST_F(JsonFilePreferencesStoreTest, EntriesItCannotInterpretSurviveARewrite) {
    writeAll(path(), R"({"later.version":{"nested":[1,2]},"number":3})");
    JsonFilePreferencesStore store(path());
    // One change rewrites the whole file, so entries the store has no type for must be carried
    // over from what it loaded.
    EXPECT_TRUE(store.setBool("flag", false));
    const QJsonObject written = QJsonDocument::fromJson(readAll(path())).object();
    EXPECT_EQ(written.value("later.version").toObject().value("nested").toArray().size(), 2);
    EXPECT_EQ(written.value("number").toInt(), 3);
    EXPECT_EQ(written.value("flag"), QJsonValue(false));
}

TEST_F(JsonFilePreferencesStoreTest, AnUnreadableFileIsSetAsideNotOverwritten) {
    // The text stops in the middle of a string, as a file cut short would, so it does not parse.
    const QByteArray broken = "{\"vantrel.bridge.artnet_host\": \"10.0.0.";
    writeAll(path(), broken);
    JsonFilePreferencesStore store(path());
    EXPECT_FALSE(store.hasValue("vantrel.bridge.artnet_host"));
    EXPECT_TRUE(store.setBool("flag", true));
    // By the time the first write has succeeded, the old bytes lie under the added suffix and the
    // original path holds the new contents.
    EXPECT_EQ(readAll(path() + ".unreadable"), broken);
    EXPECT_EQ(JsonFilePreferencesStore(path()).boolValue("flag"), true);
}

TEST_F(JsonFilePreferencesStoreTest, AFailedWriteKeepsThePreviousFile) {
    JsonFilePreferencesStore store(path());
    ASSERT_TRUE(store.setString("host", "10.0.0.1"));
    const QByteArray before = readAll(path());
    {
        // The limit lasts for this block. It leaves 64 bytes beyond the present file, while 4096
        // bytes of data need 5464 characters in base64, so the write must fail part way.
        test::FileSizeLimit limit(static_cast<rlim_t>(before.size() + 64));
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(store.setData("routes", QByteArray(4096, 'r')));
    }
    EXPECT_EQ(readAll(path()), before);
    // The failed write must not leave a partial or temporary file beside the real one.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files),
              QStringList({"preferences.json"}));
    // The change holds for this run and reaches the file with the next write that succeeds.
    EXPECT_EQ(store.dataValue("routes"), QByteArray(4096, 'r'));
    // Setting an unrelated key writes everything held in memory, so the routes that failed earlier
    // reach the file as well.
    EXPECT_TRUE(store.setBool("flag", true));
    EXPECT_EQ(JsonFilePreferencesStore(path()).dataValue("routes"), QByteArray(4096, 'r'));
}

TEST_F(JsonFilePreferencesStoreTest, AFolderThatCannotBeMadeFailsTheWrite) {
    // A regular file takes the name of the parent folder, so creating the folder below it fails
    // whatever the user's permissions are.
    writeAll(dir_.filePath("config"), "a file where the folder belongs");
    JsonFilePreferencesStore store(path());
    EXPECT_FALSE(store.setBool("flag", true));
    EXPECT_EQ(store.boolValue("flag"), true);
}

TEST_F(JsonFilePreferencesStoreTest, DefaultFileLivesInTheXdgConfigFolder) {
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.filePath("xdg").toUtf8());
    // The path is worked out while the variable points into the temporary folder; the old setting
    // is put back before the check, so a mismatch cannot leave it changed for later tests.
    const QString defaultPath = JsonFilePreferencesStore::defaultFilePath();
    qputenv("XDG_CONFIG_HOME", previous);
    EXPECT_EQ(defaultPath, dir_.filePath("xdg/VantrelBridge/preferences.json"));
}

TEST_F(JsonFilePreferencesStoreTest, ChangesFromSeveralThreadsAllLand) {
    JsonFilePreferencesStore store(path());
    std::vector<std::thread> threads;
    // Four threads write 25 keys each, 100 in all, and no two share a key. As every write covers
    // the whole file, an update lost between threads would show as a missing key in the reopened
    // store.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i) {
                store.setString(QStringLiteral("key.%1.%2").arg(t).arg(i), QString::number(i));
                (void)store.stringValue(QStringLiteral("key.%1.0").arg(t));
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads must have finished before the file is read again, and before the store they
        // refer to goes away.
        thread.join();
    }
    JsonFilePreferencesStore reopened(path());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(reopened.stringValue(QStringLiteral("key.%1.%2").arg(t).arg(i)),
                      QString::number(i));
        }
    }
}

} // namespace
} // namespace harlune
