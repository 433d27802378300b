/*
 * Checks that a file write either replaces the target whole or leaves what was there, and reports
 * the step that failed. Each test writes below its own temporary folder, reads the target back,
 * and lists the files beside it to show that no temporary file stays behind. Failures are provoked
 * with a file size limit and with files and folders standing in each other's place.
 */
#include "core/AtomicFile.h"

#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using AtomicFile::WriteError;
using AtomicFile::writeFileAtomically;

// A file that cannot be opened reads as empty, just like an empty one, so a test that expects no
// bytes needs a separate check that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const char* relative) const { return dir_.filePath(QString::fromUtf8(relative)); }
    // Every file in the target's folder: a temporary file left behind would show here.
    static QStringList filesBeside(const QString& target) {
        // Hidden files are included because a temporary file may have a name that starts with a
        // dot, which the plain filter would skip. Subfolders are not listed.
        return QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir_;
};

TEST_F(AtomicFileTest, WritesTheBytesReplacingThePreviousFileAndMakesTheFolder) {
    const QString target = path("cache/show_patches/show-1.json");
    ASSERT_TRUE(writeFileAtomically(target, "first version"));
    EXPECT_EQ(readAll(target), "first version");
    ASSERT_TRUE(writeFileAtomically(target, "second"));
    EXPECT_EQ(readAll(target), "second");
    // Empty contents are a valid write: the target must remain as a file of zero bytes, not
    // vanish.
    ASSERT_TRUE(writeFileAtomically(target, QByteArray()));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(readAll(target), QByteArray());
    EXPECT_EQ(filesBeside(target), QStringList({"show-1.json"}));
}

TEST_F(AtomicFileTest, AShortWriteKeepsThePreviousFile) {
    const QString target = path("cache/show_snapshot.json");
    const QByteArray before = R"({"summary":{"id":"show-1"}})";
    ASSERT_TRUE(writeFileAtomically(target, before));
    // The old contents are 27 bytes, so the limit below is 27 + 64 = 91 bytes: 4096 bytes can
    // start to be written but cannot fit.
    const QByteArray larger(4096, 'x');
    {
        // Room for part of the new bytes only, as on a disk that fills up during the write.
        test::FileSizeLimit limit(static_cast<rlim_t>(before.size() + 64));
        ASSERT_TRUE(limit.active());
        const auto written = writeFileAtomically(target, larger);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().step, WriteError::Step::writing);
        // The error names the file the caller asked for, not a temporary one.
        EXPECT_EQ(written.error().path, target);
        EXPECT_TRUE(written.error().description().contains(target));
    }
    EXPECT_EQ(readAll(target), before);
    EXPECT_EQ(filesBeside(target), QStringList({"show_snapshot.json"}));
    // The same bytes succeed outside the block, which shows that the limit alone caused the
    // failure.
    ASSERT_TRUE(writeFileAtomically(target, larger));
    EXPECT_EQ(readAll(target), larger);
}

TEST_F(AtomicFileTest, FailuresSayWhichStepFailed) {
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Makes engine.js itself a folder, so the parent folder exists and the failure comes at a
    // later step than in the first case.
    ASSERT_TRUE(QDir().mkpath(path("cache/engine.js")));
    struct Case {
        const char* name;
        const char* target;
        WriteError::Step step;
    };
    const Case cases[] = {
        {"a file where the folder belongs", "blocker/engine.js", WriteError::Step::creatingFolder},
        {"a folder where the file belongs", "cache/engine.js", WriteError::Step::opening},
    };
    for (const Case& c : cases) {
        const auto written = writeFileAtomically(path(c.target), "bytes");
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().step, c.step) << c.name;
        EXPECT_FALSE(written.error().description().isEmpty()) << c.name;
    }
    EXPECT_EQ(readAll(path("blocker")), QByteArray());
    EXPECT_TRUE(QFileInfo(path("cache/engine.js")).isDir());
    // The folder engine.js is not counted as a file, so an empty list means the failed write left
    // nothing in cache.
    EXPECT_EQ(filesBeside(path("cache/engine.js")), QStringList());
}

} // namespace
} // namespace harlune
