/*
 * Drives a recording controller against a real temporary folder and checks both what it publishes
 * (recording state, messages, first file) and what ends up on disk. Samples go in through the
 * controller's own writer, and the part's header is read back once the recording has ended.
 * Failures found on the writer's queue reach the controller only when the main thread handles
 * events, so those tests run the event loop before they look at the state. Recordings in one test
 * share its folder.
 */
#include "audio/AudioRecordingController.h"
#include "audio/RecordingTestSupport.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::le32;
using test::readBytes;

// Compared word for word behind the "Recording stopped: " prefix, so a change to the wording has
// to be made here too.
const QString overloadText =
    QStringLiteral("The disk could not keep up. Recording stopped; earlier audio was saved.");
// Appears behind two prefixes: "Could not start recording: " when the start is refused, and
// "Recording stopped: " when a running recording fails.
const QString formatText = QStringLiteral("The audio input format cannot be recorded.");

class AudioRecordingControllerTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a folder.
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QUrl folderUrl() const { return QUrl::fromLocalFile(folder_.path()); }
    QString path(const QString& name) const { return QDir(folder_.path()).filePath(name); }

    // Sends one interleaved buffer of constant samples, with the byte size derived from the sample
    // count: 100 frames of 2 channels are 200 floats, or 800 bytes. The samples are freed on
    // return, so nothing may read them after the call.
    static void capture(AudioRecordingController& controller, std::int64_t frames,
                        std::int64_t channels) {
        std::vector<float> samples(static_cast<size_t>(frames * channels), 0.25F);
        const AudioBuffer buffer{static_cast<std::uint32_t>(channels),
                                 static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                                 samples.data()};
        controller.writer().capture(AudioBufferList(&buffer, 1), frames, channels);
    }

    // A callback whose samples are not a whole number of the recording's frames: the writer's
    // append refuses it on the queue, which ends the recording there.
    static void failOnTheQueue(AudioRecordingController& controller) { capture(controller, 1, 3); }

    // GoogleTest builds a new fixture for each test, so a test sees only its own files and can
    // compare the exact folder listing. The controllers are locals of the test bodies and are gone
    // before this folder is removed.
    QTemporaryDir folder_;
};

TEST_F(AudioRecordingControllerTest, StartsIdleAndPublishesARecording) {
    AudioRecordingController controller;
    EXPECT_FALSE(controller.isRecording());
    EXPECT_FALSE(controller.startedAt());
    EXPECT_FALSE(controller.message());
    EXPECT_FALSE(controller.firstFile());
    EXPECT_FALSE(controller.errorMessage());

    int changes = 0;
    QObject::connect(&controller, &AudioRecordingController::changed, [&] { ++changes; });
    controller.start(48000, 2, folderUrl());
    ASSERT_TRUE(controller.isRecording()) << qPrintable(controller.message().value_or(QString()));
    // How many signals a start emits is left open; listeners only need at least one.
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(controller.startedAt());
    ASSERT_TRUE(controller.firstFile());
    EXPECT_EQ(QFileInfo(controller.firstFile()->toLocalFile()).dir().path(), folder_.path());
    EXPECT_TRUE(controller.firstFile()->fileName().startsWith(QStringLiteral("REC_")));

    // A second start while recording changes nothing and opens no part.
    const QUrl first = *controller.firstFile();
    // The rate and channel count differ from the running recording's, so this is not merely a
    // repeat of the same request.
    controller.start(44100, 1, folderUrl());
    EXPECT_EQ(controller.firstFile(), first);
    capture(controller, 100, 2);
    controller.stop();
    // Offset 40 of the header holds the size of the audio data. A stereo frame takes 2 × 3 bytes,
    // so 100 frames give 600.
    EXPECT_EQ(le32(readBytes(first.toLocalFile()), 40), 100U * 6U);
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{first.fileName()});
}

TEST_F(AudioRecordingControllerTest, StopPublishesItsReason) {
    struct Case {
        const char* name;
        // Without a reason the stop is an ordinary save and raises no alert; with one, the same
        // text becomes both the message and the alert.
        std::optional<QString> reason;
        QString message;
        std::optional<QString> errorMessage;
    };
    const QString changed =
        QStringLiteral("Recording saved in Downloads. Audio input stopped or changed.");
    const Case cases[] = {
        {"the user's toggle", std::nullopt, QStringLiteral("Recording saved in Downloads."),
         std::nullopt},
        {"the capture stopping", changed, changed, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecordingController controller;
        // Both cases record into one folder and may start within the same second. The writer then
        // finds the plain name taken and tries once more with microseconds in it.
        controller.start(48000, 2, folderUrl());
        ASSERT_TRUE(controller.isRecording());
        const auto first = controller.firstFile();
        controller.stop(c.reason);
        EXPECT_FALSE(controller.isRecording());
        EXPECT_FALSE(controller.startedAt());
        EXPECT_EQ(controller.message(), c.message);
        EXPECT_EQ(controller.errorMessage(), c.errorMessage);
        EXPECT_EQ(controller.firstFile(), first);

        // Stopping again while idle changes nothing.
        controller.stop(QStringLiteral("ignored"));
        EXPECT_EQ(controller.message(), c.message);
        // In the first case there is no alert to clear, so this also covers clearing when none is
        // set.
        controller.clearErrorMessage();
        EXPECT_FALSE(controller.errorMessage());
    }
}

TEST_F(AudioRecordingControllerTest, AnAlertSetFromOutsideIsPublishedAndClearedByTheNextStart) {
    AudioRecordingController controller;
    int changes = 0;
    QObject::connect(&controller, &AudioRecordingController::changed, [&] { ++changes; });
    controller.setErrorMessage(QStringLiteral("Recording needs an available audio input."));
    EXPECT_EQ(controller.errorMessage(),
              QStringLiteral("Recording needs an available audio input."));
    // Counted before any start, so the one signal comes from setting the alert.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(controller.isRecording());

    controller.start(48000, 2, folderUrl());
    EXPECT_TRUE(controller.isRecording());
    EXPECT_FALSE(controller.errorMessage());
    controller.stop();
}

TEST_F(AudioRecordingControllerTest, StartFailuresLeaveTheControllerIdle) {
    // A plain file used as a parent folder makes the path fail with "Not a directory" even for
    // root, whom permission bits would not stop.
    ASSERT_TRUE(test::writeBytes(path(QStringLiteral("plain-file")), "x"));
    struct Case {
        const char* name;
        std::int64_t sampleRate;
        std::int64_t channels;
        QString folder;
        // Only the beginning is compared, because the first case's text goes on after the opening
        // bracket.
        QString expectedPrefix;
    };
    const Case cases[] = {
        {"folder that cannot be written", 48000, 2, path(QStringLiteral("plain-file/sub")),
         QStringLiteral("Could not start recording: Not a directory (")},
        {"format that cannot be recorded", 48000, 33, folder_.path(),
         QStringLiteral("Could not start recording: ") + formatText},
        {"rate that cannot be recorded", 0, 2, folder_.path(),
         QStringLiteral("Could not start recording: ") + formatText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecordingController controller;
        // An earlier recording's first file and the start time stay as they were.
        controller.start(48000, 2, folderUrl());
        ASSERT_TRUE(controller.isRecording());
        controller.stop();
        const auto first = controller.firstFile();

        // The earlier stop left its "saved" message behind, so the checks below also show that a
        // failed start replaces it.
        controller.start(c.sampleRate, c.channels, QUrl::fromLocalFile(c.folder));
        EXPECT_FALSE(controller.isRecording());
        ASSERT_TRUE(controller.message());
        EXPECT_TRUE(controller.message()->startsWith(c.expectedPrefix))
            << qPrintable(*controller.message());
        EXPECT_EQ(controller.errorMessage(), controller.message());
        EXPECT_EQ(controller.firstFile(), first);
        EXPECT_FALSE(controller.startedAt());

        // A following start that works clears both messages.
        controller.start(48000, 2, folderUrl());
        EXPECT_TRUE(controller.isRecording());
        EXPECT_FALSE(controller.message());
        EXPECT_FALSE(controller.errorMessage());
        controller.stop();
    }
}

TEST_F(AudioRecordingControllerTest, WriterFailureStopsTheRecordingOnTheMainThread) {
    AudioRecordingController controller;
    controller.start(48000, 2, folderUrl());
    ASSERT_TRUE(controller.isRecording());
    capture(controller, 10, 2);
    // Three samples are one and a half stereo frames. They follow the 10 good frames, so the part
    // already has audio to keep when the failure comes.
    failOnTheQueue(controller);
    // The recording ends for the controller only when the report is handled on this thread. The
    // assertion is fatal because the checks below need the ended state.
    ASSERT_TRUE(test::processEventsUntil([&] { return !controller.isRecording(); }));
    EXPECT_EQ(controller.message(), QStringLiteral("Recording stopped: ") + formatText);
    EXPECT_EQ(controller.errorMessage(), controller.message());
    EXPECT_FALSE(controller.startedAt());
    // The audio before the failure was kept in a closed part.
    EXPECT_EQ(le32(readBytes(controller.firstFile()->toLocalFile()), 40), 10U * 6U);
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{controller.firstFile()->fileName()});

    controller.stop(); // idle: nothing changes
    EXPECT_EQ(controller.message(), QStringLiteral("Recording stopped: ") + formatText);
}

TEST_F(AudioRecordingControllerTest, LateFailureReportOfAnEndedRecordingChangesNothing) {
    AudioRecordingController controller;
    controller.start(48000, 2, folderUrl());
    ASSERT_TRUE(controller.isRecording());
    failOnTheQueue(controller);
    // The report is on its way to the main thread; the user's stop arrives first and fails
    // with that first error itself.
    controller.stop();
    // No events have been handled since the failure, so this text comes from the stop itself and
    // not from the report.
    EXPECT_EQ(controller.message(), QStringLiteral("Recording stopped: ") + formatText);

    // The new recording starts while the old one's report may still be waiting, the situation in
    // which it could be mistaken for a failure of this one.
    controller.start(48000, 2, folderUrl());
    ASSERT_TRUE(controller.isRecording());
    // Gives the old report its chance to arrive. If it were taken for the new recording's, the
    // checks below would find the controller stopped with an error.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(controller.isRecording());
    EXPECT_FALSE(controller.message());
    EXPECT_FALSE(controller.errorMessage());
    controller.stop();
    EXPECT_EQ(controller.message(), QStringLiteral("Recording saved in Downloads."));
}

TEST_F(AudioRecordingControllerTest, OverloadStopsWithTheDiskMessage) {
    AudioRecordingController controller;
    controller.start(48000, 2, folderUrl());
    ASSERT_TRUE(controller.isRecording());
    // 2,000,001 frames × 2 channels are 4,000,002 samples, just past the limit of 4,000,000, which
    // is itself still accepted. One callback exceeds it alone, so the test does not depend on how
    // fast the disk is.
    capture(controller, 2'000'001, 2); // more than the writer may hold in flight at once
    ASSERT_TRUE(test::processEventsUntil([&] { return !controller.isRecording(); }));
    EXPECT_EQ(controller.message(), QStringLiteral("Recording stopped: ") + overloadText);
    EXPECT_EQ(controller.errorMessage(), controller.message());
    // The part opened by the start stays in the folder although its only callback was refused.
    EXPECT_EQ(test::folderEntries(folder_.path()), QStringList{controller.firstFile()->fileName()});
}

TEST_F(AudioRecordingControllerTest, StartRepairsInterruptedPartsFirst) {
    // A part a crash left behind, and a corrupt record that must not block the start.
    QByteArray crashed(44, '\0');
    // 1000 is deliberately no multiple of the 6-byte stereo frame, so the repair has to deal with
    // a torn last frame.
    crashed.append(QByteArray(1000, '\x11'));
    ASSERT_TRUE(test::writeBytes(path(QStringLiteral("REC_old.wav")), crashed));
    ASSERT_TRUE(test::writeBytes(path(QStringLiteral(".REC_old.wav.recovery.json")),
                                 test::recoveryRecord(QStringLiteral("REC_old.wav"), 48000, 2)));
    ASSERT_TRUE(test::writeBytes(path(QStringLiteral(".REC_junk.wav.recovery.json")), "\xff{"));

    AudioRecordingController controller;
    controller.start(48000, 2, folderUrl());
    ASSERT_TRUE(controller.isRecording()) << qPrintable(controller.message().value_or(QString()));
    // 1000 bytes hold 166 whole frames of 6 bytes, so the repaired header gives 996 and leaves out
    // the last 4 bytes. The header was all zeros before.
    EXPECT_EQ(le32(readBytes(path(QStringLiteral("REC_old.wav"))), 40), 996U);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral(".REC_old.wav.recovery.json"))));
    // A record that cannot be read is left in place, while the one whose part was repaired is
    // removed.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral(".REC_junk.wav.recovery.json"))));
    controller.stop();
}

TEST_F(AudioRecordingControllerTest, WithoutAFolderItRecordsIntoDownloadsCreatingIt) {
    test::EnvironmentGuard environment;
    environment.set("HOME", folder_.path());
    // On Linux, user-dirs.dirs in the configuration folder can move the downloads folder
    // elsewhere. Pointing to a folder that does not exist keeps the machine's own setting out,
    // which leaves Downloads under HOME.
    environment.set("XDG_CONFIG_HOME", path(QStringLiteral("config")));
    const QString downloads = path(QStringLiteral("Downloads"));
    // Without this check a folder that already existed would hide a start that fails to create it.
    ASSERT_FALSE(QFileInfo::exists(downloads));

    AudioRecordingController controller;
    controller.start(48000, 2);
    ASSERT_TRUE(controller.isRecording()) << qPrintable(controller.message().value_or(QString()));
    EXPECT_EQ(QFileInfo(controller.firstFile()->toLocalFile()).dir().path(), downloads);
    controller.stop();
    EXPECT_EQ(test::folderEntries(downloads), QStringList{controller.firstFile()->fileName()});
}

} // namespace
} // namespace harlune
