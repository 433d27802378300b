/*
 * Drives the WAV part writer against real files in a temporary folder and compares what lands on
 * disk byte for byte. The first half creates parts, appends float frames and checks the header,
 * the 24-bit samples, the sizes and the pad byte. While a part is open, a hidden JSON record lies
 * beside it; closing the part, explicitly or by destruction, removes that record. The second half
 * relies on this: it lays out folders as a crash would leave them, runs recovery over the whole
 * folder, and checks which files were repaired and which were left as they were.
 */
#include "audio/WAVRecordingFile.h"
#include "audio/RecordingTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::le16;
using test::le32;
using test::readBytes;
using test::writeBytes;

// GoogleTest builds a new fixture object per test, so tests start with an empty folder of their
// own and can reuse part names. Parts are locals of the test body and so are destroyed before the
// folder is removed.
class WAVRecordingFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString path(const QString& name) const { return QDir(folder_.path()).filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Returns null after a failed create. The check inside is non-fatal because ASSERT macros need
    // a function returning void, so callers must assert on the pointer before using it.
    std::unique_ptr<WAVRecordingFile> open(const QString& name, std::int64_t rate,
                                           std::int64_t channels) {
        auto created = WAVRecordingFile::create(url(name), rate, channels, clock_);
        EXPECT_TRUE(created.ok()) << (created.ok() ? ""
                                                   : qPrintable(created.failure().description()));
        return created.ok() ? std::move(created.value()) : nullptr;
    }

    QTemporaryDir folder_;
    test::ManualClock clock_;
};

TEST_F(WAVRecordingFileTest, FreshPartIsAnEmptyWavWithItsRecordBesideIt) {
    auto part = open(QStringLiteral("REC_a.wav"), 48000, 2);
    ASSERT_TRUE(part);

    // "RIFF"  size 36      "WAVE"  "fmt "  16           PCM   ch 2  rate 48000
    // bytes/s 288000       align 6 bits 24 "data"  size 0
    const unsigned char expected[44] = {
        'R',  'I',  'F',  'F',  0x24, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x65,
        0x04, 0x00, 0x06, 0x00, 0x18, 0x00, 'd',  'a',  't',  'a',  0x00, 0x00, 0x00, 0x00};
    // Comparing the whole file also shows that nothing follows the header. The RIFF size counts
    // what comes after its own field: 44 - 8 = 36. Align is 2 channels x 3 bytes = 6, and bytes
    // per second is 48000 x 6 = 288000, stored low byte first as 00 65 04 00.
    EXPECT_EQ(readBytes(path(QStringLiteral("REC_a.wav"))),
              QByteArray(reinterpret_cast<const char*>(expected), 44));

    // Must be read before the close below, which deletes the record.
    const QByteArray record = readBytes(path(QStringLiteral(".REC_a.wav.recovery.json")));
    const QJsonObject json = QJsonDocument::fromJson(record).object();
    EXPECT_EQ(json.value(QLatin1String("fileName")).toString(), QStringLiteral("REC_a.wav"));
    EXPECT_EQ(json.value(QLatin1String("sampleRate")).toInteger(), 48000);
    EXPECT_EQ(json.value(QLatin1String("channels")).toInteger(), 2);
    EXPECT_FALSE(record.contains('\n')); // compact

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("REC_a.wav"))).constData(), &info), 0);
    // The mask keeps the nine permission bits and drops the file type. 0600 means that the owner
    // alone can read or write the recording.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // A status is set when it carries a failure and empty on success, so ASSERT_FALSE is the check
    // for success here and in the tests below.
    ASSERT_FALSE(part->close());
    // The listing includes hidden entries, so a record left behind by close would show up here.
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{QStringLiteral("REC_a.wav")});
    EXPECT_FALSE(part->close()); // a second close does nothing
    // Two samples are one whole stereo frame, so the refusal comes from the part being closed and
    // not from the sample count.
    EXPECT_EQ(part->append(std::vector<float>{0.0F, 0.0F}),
              RecordingFailure(RecordingError::invalidFormat));
}

// The data size counts sample bytes without the pad, while the RIFF size includes it. One mono
// frame gives 3 data bytes and a pad: length 44 + 3 + 1 = 48, RIFF size 40, data size 3.
TEST_F(WAVRecordingFileTest, SizesAndPadByteFollowTheFramesWritten) {
    struct Case {
        const char* name;
        std::int64_t channels;
        std::vector<int> appends; // frames per append
        int length;
        std::uint32_t riffSize;
        std::uint32_t dataSize;
    };
    // The last two rows append after a pad was written. With {1, 2} the second append must start
    // on the pad's position: 9 data bytes and a new pad give 54. Had the old pad stayed in place,
    // the samples after it would be shifted by one byte and read back as other values.
    const Case cases[] = {
        {"no appends", 2, {}, 44, 36, 0},
        {"one stereo frame, no pad", 2, {1}, 50, 42, 6},
        {"one mono frame, pad byte", 1, {1}, 48, 40, 3},
        {"second mono frame overwrites the pad", 1, {1, 1}, 50, 42, 6},
        {"odd again after the pad", 1, {1, 2}, 54, 46, 9},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parts in this loop share one folder and create refuses an existing file, so the rows
        // need different names.
        const QString name = QStringLiteral("REC_%1.wav").arg(index++);
        auto part = open(name, 44100, c.channels);
        ASSERT_TRUE(part);
        std::int64_t frames = 0;
        for (const int n : c.appends) {
            // -1.0 is stored as 01 00 80: no byte of a frame is the zero a pad would leave.
            ASSERT_FALSE(
                part->append(std::vector<float>(static_cast<size_t>(n * c.channels), -1.0F)));
            frames += n;
            EXPECT_EQ(part->frames(), frames);
        }
        // The header is current after every append, not only after close.
        for (int pass = 0; pass < 2; ++pass) {
            const QByteArray bytes = readBytes(path(name));
            ASSERT_EQ(bytes.size(), c.length);
            EXPECT_EQ(le32(bytes, 4), c.riffSize);
            EXPECT_EQ(le32(bytes, 40), c.dataSize);
            // The data size is a multiple of 3, so i is a byte offset into the data and i / 3 the
            // sample index that sample24 expects.
            for (std::uint32_t i = 0; i < c.dataSize; i += 3) {
                // Full scale is 2^23 - 1 = 8388607 in both directions, so -1.0 does not reach the
                // lowest 24-bit value, -8388608.
                EXPECT_EQ(test::sample24(bytes, i / 3), -8388607);
            }
            if (c.dataSize % 2 == 1) {
                EXPECT_EQ(bytes.at(c.length - 1), '\0');
            }
            // Closes the part after the first pass, so the second pass reads the finished file and
            // must find the same bytes. The close in the second pass repeats an earlier one and
            // must report no failure.
            ASSERT_FALSE(part->close());
        }
    }
}

// Finite samples are clamped to ±1 and scaled by 8388607; NaN and the infinities become zero
// rather than full scale. 0.5 gives 4194303.5, which is stored as 4194304 = 0x400000, low byte
// first as 00 00 40; cutting off the fraction would give FF FF 3F instead.
TEST_F(WAVRecordingFileTest, SamplesConvertToSymmetric24Bit) {
    struct Case {
        const char* name;
        float sample;
        unsigned char bytes[3];
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"full scale", 1.0F, {0xFF, 0xFF, 0x7F}},
        {"beyond full scale clamps", 1.5F, {0xFF, 0xFF, 0x7F}},
        {"negative full scale is -8388607", -1.0F, {0x01, 0x00, 0x80}},
        {"beyond negative full scale clamps", -7.0F, {0x01, 0x00, 0x80}},
        {"NaN is silent", std::numeric_limits<float>::quiet_NaN(), {0x00, 0x00, 0x00}},
        {"+infinity is silent", inf, {0x00, 0x00, 0x00}},
        {"-infinity is silent", -inf, {0x00, 0x00, 0x00}},
        {"half rounds away from zero", 0.5F, {0x00, 0x00, 0x40}},
        {"negative half rounds away from zero", -0.5F, {0x00, 0x00, 0xC0}},
        {"zero", 0.0F, {0x00, 0x00, 0x00}},
    };
    // The samples go into one mono part in a single append, so row i lies at byte 44 + 3i. The 0.5
    // row has index 7 and starts at byte 65.
    std::vector<float> samples;
    for (const Case& c : cases) {
        samples.push_back(c.sample);
    }
    auto part = open(QStringLiteral("REC_conversion.wav"), 48000, 1);
    ASSERT_TRUE(part);
    ASSERT_FALSE(part->append(samples));
    ASSERT_FALSE(part->close());
    const QByteArray bytes = readBytes(path(QStringLiteral("REC_conversion.wav")));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(bytes.mid(static_cast<int>(44 + i * 3), 3),
                  QByteArray(reinterpret_cast<const char*>(cases[i].bytes), 3));
    }
}

// The rows sit on both sides of the limits: 32 channels and 768000 Hz are accepted, 33 channels
// and 768001 Hz are not, and neither is zero for either value.
TEST_F(WAVRecordingFileTest, UnrecordableFormatsCreateNothing) {
    struct Case {
        const char* name;
        std::int64_t sampleRate;
        std::int64_t channels;
        bool ok;
    };
    const Case cases[] = {
        {"no channels", 48000, 0, false},
        {"33 channels", 48000, 33, false},
        {"negative channels", 48000, -2, false},
        {"rate 0", 0, 2, false},
        {"rate above 768000", 768001, 2, false},
        {"32 channels", 48000, 32, true},
        {"1 Hz mono", 1, 1, true},
        {"768000 Hz", 768000, 2, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per row, so the emptiness check below cannot be upset by files from an
        // accepted row.
        QTemporaryDir folder;
        const QString name = QStringLiteral("REC_%1.wav").arg(index++);
        auto created =
            WAVRecordingFile::create(QUrl::fromLocalFile(QDir(folder.path()).filePath(name)),
                                     c.sampleRate, c.channels, clock_);
        ASSERT_EQ(created.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(created.failure(), RecordingFailure(RecordingError::invalidFormat));
            EXPECT_EQ(created.failure().description(),
                      QStringLiteral("The audio input format cannot be recorded."));
            // Hidden entries count too, so the format must be refused before either the part or
            // its record is created.
            EXPECT_TRUE(test::folderEntries(folder.path()).isEmpty());
        } else {
            EXPECT_FALSE(created.value()->close());
        }
    }
}

// A sample count that is not a multiple of the channel count is refused as a whole.
TEST_F(WAVRecordingFileTest, PartialFramesAreRefusedAndWriteNothing) {
    auto part = open(QStringLiteral("REC_b.wav"), 48000, 2);
    ASSERT_TRUE(part);
    ASSERT_FALSE(part->append(std::vector<float>{0.25F, -0.25F}));
    // Five samples are two stereo frames and one sample over. The two whole frames are not written
    // either: the count stays at 1 and the file at 44 + 6 = 50 bytes.
    EXPECT_EQ(part->append(std::vector<float>(5, 0.5F)),
              RecordingFailure(RecordingError::invalidFormat));
    EXPECT_EQ(part->frames(), 1);
    const QByteArray bytes = readBytes(path(QStringLiteral("REC_b.wav")));
    EXPECT_EQ(bytes.size(), 50);
    EXPECT_EQ(le32(bytes, 40), 6U);
    ASSERT_FALSE(part->close());
}

TEST_F(WAVRecordingFileTest, ExistingFileIsNeverOpened) {
    ASSERT_TRUE(writeBytes(path(QStringLiteral("REC_taken.wav")), "keep me"));
    auto created = WAVRecordingFile::create(url(QStringLiteral("REC_taken.wav")), 48000, 2, clock_);
    ASSERT_FALSE(created.ok());
    // EEXIST shows that the name itself was refused, rather than the format or the folder.
    EXPECT_EQ(created.failure().platformCode(), EEXIST);
    EXPECT_EQ(readBytes(path(QStringLiteral("REC_taken.wav"))), QByteArray("keep me"));
    // No recovery record may appear for the refused part. Such a record would name a file that
    // this writer does not own, and a later recovery run could act on it.
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{QStringLiteral("REC_taken.wav")});
}

// A disk that fills up while the recovery record is written: the part must not start with a torn
// record that no recovery could read. The limit leaves room for the part's header, not the record.
TEST_F(WAVRecordingFileTest, ARecordThatCannotBeWrittenWhollyFailsTheStart) {
    const QString name = QStringLiteral("REC_2024-05-01_21-30-00.wav");
    // Guards the setup: the limit below is 44 + 16 = 60 bytes, so the record must be longer than
    // that or it would fit and create would succeed. For this name it has 74 bytes.
    ASSERT_GT(test::recoveryRecord(name, 48000, 2).size(), 60);
    // Declared outside the inner scope so the result outlives the limit. The starting value is
    // itself a failure, so the check on the record's path in the description is what ties the
    // error to create.
    RecordingResult<std::unique_ptr<WAVRecordingFile>> created = RecordingError::invalidFormat;
    {
        test::FileSizeLimit limit(WAVRecordingFile::headerSize + 16);
        // Without a limit in force, create would succeed and the test would say nothing about a
        // full disk.
        ASSERT_TRUE(limit.active());
        created = WAVRecordingFile::create(url(name), 48000, 2, clock_);
    }
    ASSERT_FALSE(created.ok());
    EXPECT_TRUE(
        created.failure().description().contains(path(WAVRecordingFile::recoveryFileName(name))))
        << qPrintable(created.failure().description());
    // What stays is the empty part alone: no record, whole or torn, and no temporary file.
    EXPECT_EQ(readBytes(path(name)).size(), WAVRecordingFile::headerSize);
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{name});
}

// No call to close here: the unique_ptr leaving its scope has to leave the same result, with pad
// byte, final sizes and no record.
TEST_F(WAVRecordingFileTest, ReleasingAnOpenPartClosesIt) {
    {
        auto part = open(QStringLiteral("REC_c.wav"), 8000, 1);
        ASSERT_TRUE(part);
        ASSERT_FALSE(part->append(std::vector<float>{0.5F}));
    }
    const QByteArray bytes = readBytes(path(QStringLiteral("REC_c.wav")));
    EXPECT_EQ(bytes.size(), 48);
    EXPECT_EQ(le32(bytes, 40), 3U);
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{QStringLiteral("REC_c.wav")});
}

// Names are built from local time, so the zone is fixed before the comparison. The microseconds
// are padded to six digits: 1 becomes .000001.
TEST(WAVRecordingFileName, StampIsLocalTimeWithAMicrosecondForm) {
    test::TimeZoneGuard zone("UTC");
    struct Case {
        const char* name;
        std::int64_t microsSinceEpoch;
        const char* plain;
        const char* withMicros;
    };
    const Case cases[] = {
        {"zero-padded fields", 1709622489012345, "REC_2024-03-05_07-08-09.wav",
         "REC_2024-03-05_07-08-09.012345.wav"},
        {"one microsecond", 1700000000000001, "REC_2023-11-14_22-13-20.wav",
         "REC_2023-11-14_22-13-20.000001.wav"},
        {"end of a year", 1704067199999999, "REC_2023-12-31_23-59-59.wav",
         "REC_2023-12-31_23-59-59.999999.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WAVRecordingFile::WallTime time{std::chrono::microseconds(c.microsSinceEpoch)};
        // The fraction is dropped and not rounded: 23:59:59.999999 on the last day of 2023 stays
        // 23-59-59 and does not move into 2024.
        EXPECT_EQ(WAVRecordingFile::partFileName(time, false), QString::fromLatin1(c.plain));
        EXPECT_EQ(WAVRecordingFile::partFileName(time, true), QString::fromLatin1(c.withMicros));
    }
    // Nested inside the UTC guard. Guards are destroyed in reverse order, so this one restores UTC
    // first and the outer one then restores the original zone. Tokyo is nine hours ahead, which
    // turns 07 into 16.
    test::TimeZoneGuard tokyo("Asia/Tokyo");
    EXPECT_EQ(WAVRecordingFile::partFileName(
                  WAVRecordingFile::WallTime{std::chrono::microseconds(cases[0].microsSinceEpoch)},
                  false),
              QStringLiteral("REC_2024-03-05_16-08-09.wav"));
    EXPECT_EQ(WAVRecordingFile::recoveryFileName(QStringLiteral("REC_x.wav")),
              QStringLiteral(".REC_x.wav.recovery.json"));
}

// Recovery ------------------------------------------------------------------------------------

class RecoveryTest : public WAVRecordingFileTest {
protected:
    // A part as a crash leaves it: a header that was never updated and `dataBytes` after it.
    void leaveCrashedPart(const QString& name, std::int64_t rate, std::int64_t channels,
                          int dataBytes) {
        // Only the RIFF tag is filled in, so recovery has to take the rate and channels from the
        // record and the data size from the file's length.
        QByteArray bytes(44, '\0');
        bytes.replace(0, 4, "RIFF");
        for (int i = 0; i < dataBytes; ++i) {
            // Values run from 1 to 251 and are never zero, so they cannot be mistaken for a pad
            // byte. The period of 251 does not line up with the frame sizes, so shifted data would
            // not compare equal.
            bytes.append(static_cast<char>(i % 251 + 1));
        }
        // A fatal failure in a helper returns from the helper alone; the test goes on and then
        // fails on its own checks.
        ASSERT_TRUE(writeBytes(path(name), bytes));
        ASSERT_TRUE(writeBytes(path(WAVRecordingFile::recoveryFileName(name)),
                               test::recoveryRecord(name, rate, channels)));
    }

    // Every entry with its kind and, for regular files, its bytes; read without following links
    // or opening FIFOs.
    std::map<QString, QByteArray> snapshot() const {
        std::map<QString, QByteArray> entries;
        for (const QString& name : test::folderEntries(folder_.path())) {
            struct stat info {};
            // lstat describes a link itself, where stat would describe its target.
            EXPECT_EQ(::lstat(QFile::encodeName(path(name)).constData(), &info), 0);
            // Entries that are not regular files are reduced to their type bits. The "file:"
            // prefix keeps a file whose content happens to be such a number from comparing equal
            // to one.
            entries[name] = S_ISREG(info.st_mode) ? QByteArray("file:") + readBytes(path(name))
                                                  : QByteArray::number(info.st_mode & S_IFMT);
        }
        return entries;
    }

    RecordingStatus recover() {
        return WAVRecordingFile::recoverInterrupted(QUrl::fromLocalFile(folder_.path()));
    }
};

// Data is cut down to a multiple of channels x 3 bytes. 1000 stereo bytes become 166 x 6 = 996; 95
// bytes at 32 channels are less than one 96-byte frame, so nothing is kept. In mono, 1000 becomes
// 999 plus a pad, so the length stays 1044 and just the size fields show the cut.
TEST_F(RecoveryTest, CrashedPartIsCutToWholeFramesAndItsRecordRemoved) {
    struct Case {
        const char* name;
        std::int64_t channels;
        int dataBytesLeft;
        int length;
        std::uint32_t riffSize;
        std::uint32_t dataSize;
    };
    const Case cases[] = {
        {"stereo torn frame dropped", 2, 1000, 1040, 1032, 996},
        {"mono odd data gets its pad byte", 1, 1000, 1044, 1036, 999},
        {"stray pad byte dropped", 2, 13, 56, 48, 12},
        {"nothing written after the header", 2, 0, 44, 36, 0},
        {"less than one frame", 32, 95, 44, 36, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("REC_%1.wav").arg(index++);
        leaveCrashedPart(name, 96000, c.channels, c.dataBytesLeft);
        // Taken before recovery so the kept samples can be compared with what the crash left; the
        // repair may rewrite the header but not the data.
        const QByteArray before = readBytes(path(name));
        ASSERT_FALSE(recover());

        const QByteArray bytes = readBytes(path(name));
        ASSERT_EQ(bytes.size(), c.length);
        EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
        EXPECT_EQ(le32(bytes, 4), c.riffSize);
        EXPECT_EQ(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        EXPECT_EQ(le16(bytes, 22), c.channels);
        EXPECT_EQ(le32(bytes, 24), 96000U);
        EXPECT_EQ(le16(bytes, 34), 24);
        EXPECT_EQ(le32(bytes, 40), c.dataSize);
        EXPECT_EQ(bytes.mid(44, static_cast<int>(c.dataSize)),
                  before.mid(44, static_cast<int>(c.dataSize)));
        EXPECT_FALSE(QFile::exists(path(WAVRecordingFile::recoveryFileName(name))));
    }
    // The rows share a folder, so later runs also pass over parts that were already repaired. One
    // entry per row at the end means that no record or extra file is left.
    EXPECT_EQ(test::folderEntries(folder_.path()).size(), static_cast<int>(std::size(cases)));
}

// Each case leaves a record that recovery must not act on. A good crashed part lies beside it and
// is still repaired: nothing the bad record holds stops the run.
TEST_F(RecoveryTest, RecordsThatCannotBeTrustedAreLeftAloneAndDoNotStopTheRun) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    const QString bad = QStringLiteral("REC_bad.wav");
    const QString badRecord = WAVRecordingFile::recoveryFileName(bad);
    const Case cases[] = {
        {"part shorter than a header",
         [&] {
             // One byte less than a header.
             ASSERT_TRUE(writeBytes(path(bad), QByteArray(43, 'x')));
             ASSERT_TRUE(writeBytes(path(badRecord), test::recoveryRecord(bad, 48000, 2)));
         }},
        {"part is a symbolic link",
         [&] {
             // At 101 bytes the target is long enough for a part, so its length gives no reason to
             // skip it. It lies in the same folder, so the snapshot would reveal a write through
             // the link.
             ASSERT_TRUE(writeBytes(path(QStringLiteral("target.bin")), QByteArray(101, 'y')));
             ASSERT_TRUE(QFile::link(path(QStringLiteral("target.bin")), path(bad)));
             ASSERT_TRUE(writeBytes(path(badRecord), test::recoveryRecord(bad, 48000, 2)));
         }},
        {"part is missing",
         [&] { ASSERT_TRUE(writeBytes(path(badRecord), test::recoveryRecord(bad, 48000, 2))); }},
        {"part is a FIFO",
         [&] {
             // A plain blocking open of a FIFO waits for the other end, so recovery that opened it
             // that way would hang the test instead of failing it.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path(bad)).constData(), 0600), 0);
             ASSERT_TRUE(writeBytes(path(badRecord), test::recoveryRecord(bad, 48000, 2)));
         }},
        {"record names another part",
         [&] {
             const QString other = QStringLiteral("REC_other.wav");
             // Seven data bytes are no whole number of stereo frames, so acting on this record
             // would change the file and show in the snapshot. Other rows use the same length for
             // that reason.
             ASSERT_TRUE(writeBytes(path(other), QByteArray(44 + 7, 'z')));
             ASSERT_TRUE(writeBytes(path(badRecord), test::recoveryRecord(other, 48000, 2)));
         }},
        {"record with a name outside the pattern",
         [&] {
             const QString odd = QStringLiteral("notes.wav");
             ASSERT_TRUE(writeBytes(path(odd), QByteArray(44 + 7, 'z')));
             // The record's own file name has the usual form, but the part it names lacks the REC_
             // prefix.
             ASSERT_TRUE(writeBytes(path(QStringLiteral(".REC_notes.wav.recovery.json")),
                                    test::recoveryRecord(odd, 48000, 2)));
         }},
        {"record with 33 channels",
         [&] {
             ASSERT_TRUE(writeBytes(path(bad), QByteArray(44 + 7, 'z')));
             ASSERT_TRUE(writeBytes(path(badRecord), test::recoveryRecord(bad, 48000, 33)));
         }},
        {"record is not JSON",
         [&] {
             ASSERT_TRUE(writeBytes(path(bad), QByteArray(44 + 7, 'z')));
             ASSERT_TRUE(writeBytes(path(badRecord), "{\"fileName\": \"REC_bad.wav\", "));
         }},
        {"record lacks channels",
         [&] {
             ASSERT_TRUE(writeBytes(path(bad), QByteArray(44 + 7, 'z')));
             ASSERT_TRUE(
                 writeBytes(path(badRecord), R"({"fileName":"REC_bad.wav","sampleRate":48000})"));
         }},
        {"record with a fractional rate",
         [&] {
             ASSERT_TRUE(writeBytes(path(bad), QByteArray(44 + 7, 'z')));
             ASSERT_TRUE(
                 writeBytes(path(badRecord),
                            R"({"fileName":"REC_bad.wav","sampleRate":48000.5,"channels":2})"));
         }},
        {"record is a FIFO",
         [&] {
             ASSERT_TRUE(writeBytes(path(bad), QByteArray(44 + 7, 'z')));
             ASSERT_EQ(::mkfifo(QFile::encodeName(path(badRecord)).constData(), 0600), 0);
         }},
        {"record is a directory",
         [&] {
             ASSERT_TRUE(writeBytes(path(bad), QByteArray(44 + 7, 'z')));
             ASSERT_TRUE(QDir(folder_.path()).mkdir(badRecord));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share the fixture's folder, so it is removed and created again at the same path
        // before the next setup.
        ASSERT_TRUE(QDir(folder_.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder_.path()));
        c.setUp();
        leaveCrashedPart(QStringLiteral("REC_good.wav"), 48000, 2, 100);

        // Taken once, before the loop, so the second run is also held against the original state
        // and not against the result of the first.
        const auto before = snapshot();
        for (int run = 0; run < 2; ++run) {
            ASSERT_FALSE(recover());
            auto after = snapshot();
            // Only the good part is taken out of this map, not its record. A record that survived
            // the repair would therefore still be here and fail the comparison.
            after.erase(QStringLiteral("REC_good.wav"));
            auto expected = before;
            expected.erase(QStringLiteral("REC_good.wav"));
            expected.erase(QStringLiteral(".REC_good.wav.recovery.json"));
            EXPECT_EQ(after, expected);
        }
        // 100 stereo bytes hold 16 whole frames, 96 bytes.
        EXPECT_EQ(le32(readBytes(path(QStringLiteral("REC_good.wav"))), 40), 96U);
    }
}

// An open part looks like a crashed one on disk: it has a record, and its data may run past the
// size in its header. Recovery must leave both files alone while the writer exists.
TEST_F(RecoveryTest, PartHeldByALiveWriterIsNotTouched) {
    auto live = open(QStringLiteral("REC_live.wav"), 48000, 2);
    ASSERT_TRUE(live);
    ASSERT_FALSE(live->append(std::vector<float>(2 * 100, 0.25F)));
    // Bytes beyond the header's data, as between a data write and its header update.
    {
        QFile file(path(QStringLiteral("REC_live.wav")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("torn");
    }
    const QByteArray before = readBytes(path(QStringLiteral("REC_live.wav")));

    ASSERT_FALSE(recover());
    EXPECT_EQ(readBytes(path(QStringLiteral("REC_live.wav"))), before);
    // The record has to survive, or a crash of this writer later on would leave a part that
    // recovery cannot find.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral(".REC_live.wav.recovery.json"))));

    // The writer carries on after the recovery run. The final size is 110 frames x 6 = 660 bytes,
    // so the four stray bytes are not counted as data.
    ASSERT_FALSE(live->append(std::vector<float>(2 * 10, 0.25F)));
    ASSERT_FALSE(live->close());
    ASSERT_FALSE(recover());
    EXPECT_EQ(le32(readBytes(path(QStringLiteral("REC_live.wav"))), 40), 110U * 6U);
}

// Unlike a bad record, which is passed over, a folder that cannot be read is reported to the
// caller.
TEST_F(RecoveryTest, MissingFolderEndsTheRunWithItsError) {
    const RecordingStatus failed = WAVRecordingFile::recoverInterrupted(
        QUrl::fromLocalFile(path(QStringLiteral("does-not-exist"))));
    // Must be fatal, since the lines below dereference the status.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->platformCode(), ENOENT);
    EXPECT_TRUE(failed->description().contains(QStringLiteral("does-not-exist")));
}

} // namespace
} // namespace harlune
