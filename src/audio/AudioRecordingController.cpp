#include "audio/AudioRecordingController.h"

#include "audio/WAVRecordingFile.h"
#include "core/MainThread.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace harlune {

namespace {

constexpr double partSeconds = 3600.0;

// The user's Downloads folder, created when missing.
RecordingResult<QString> downloadsFolder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty()) {
        return RecordingFailure::platform(ENOENT, QStringLiteral("Downloads"));
    }
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (error) {
        return RecordingFailure::platform(error.value(), path);
    }
    return path;
}

} // namespace

AudioRecordingController::AudioRecordingController(QObject* parent)
    : QObject(parent), writer_(std::make_unique<AudioRecordingWriter>(partSeconds)),
      session_(QUuid::createUuid()) {}

// The writer goes first: it finishes its queue, so no failure report is posted once the
// controller itself is being taken apart.
AudioRecordingController::~AudioRecordingController() {
    writer_.reset();
}

void AudioRecordingController::start(std::int64_t sampleRate, std::int64_t channels,
                                     const std::optional<QUrl>& directory) {
    if (isRecording_) {
        return;
    }
    session_ = QUuid::createUuid();

    QString folder;
    if (directory) {
        folder = directory->toLocalFile();
    } else {
        RecordingResult<QString> downloads = downloadsFolder();
        if (!downloads.ok()) {
            reportStartFailure(downloads.failure());
            return;
        }
        folder = downloads.value();
    }
    const QUrl folderUrl = QUrl::fromLocalFile(folder);
    if (RecordingStatus failed = WAVRecordingFile::recoverInterrupted(folderUrl)) {
        reportStartFailure(*failed);
        return;
    }

    // Runs on the writer's queue: hand the report to the main thread without waiting, because the
    // main thread may itself be waiting for the queue in `stop`. The report is dropped when the
    // controller is gone by then.
    const QUuid session = session_;
    auto handler = [this, session](const QString& description) {
        postToMainThread(
            this, [this, session, description] { handleWriterFailure(session, description); });
    };
    RecordingResult<QUrl> first = writer_->start(folderUrl, sampleRate, channels, handler);
    if (!first.ok()) {
        reportStartFailure(first.failure());
        return;
    }
    publish(firstFile_, std::optional<QUrl>(first.value()));
    publish(startedAt_, std::optional<QDateTime>(QDateTime::currentDateTime()));
    publish(message_, std::optional<QString>());
    publish(errorMessage_, std::optional<QString>());
    publish(isRecording_, true);
}

void AudioRecordingController::stop(const std::optional<QString>& reason) {
    if (!isRecording_) {
        return;
    }
    session_ = QUuid::createUuid(); // a failure report still on its way is ignored from now on
    if (RecordingStatus failed = writer_->stop()) {
        const QString text = QStringLiteral("Recording stopped: ") + failed->description();
        publish(message_, std::optional<QString>(text));
        publish(errorMessage_, std::optional<QString>(text));
    } else if (reason) {
        publish(message_, reason);
        publish(errorMessage_, reason);
    } else {
        publish(message_, std::optional<QString>(QStringLiteral("Recording saved in Downloads.")));
    }
    publish(isRecording_, false);
    publish(startedAt_, std::optional<QDateTime>());
}

void AudioRecordingController::clearErrorMessage() {
    publish(errorMessage_, std::optional<QString>());
}

void AudioRecordingController::setErrorMessage(const QString& message) {
    publish(errorMessage_, std::optional<QString>(message));
}

void AudioRecordingController::handleWriterFailure(const QUuid& session,
                                                   const QString& description) {
    if (session != session_) {
        return; // that recording was stopped or replaced since
    }
    const QString text = QStringLiteral("Recording stopped: ") + description;
    publish(isRecording_, false);
    publish(startedAt_, std::optional<QDateTime>());
    publish(message_, std::optional<QString>(text));
    publish(errorMessage_, std::optional<QString>(text));
}

void AudioRecordingController::reportStartFailure(const RecordingFailure& failure) {
    const QString text = QStringLiteral("Could not start recording: ") + failure.description();
    publish(message_, std::optional<QString>(text));
    publish(errorMessage_, std::optional<QString>(text));
}

} // namespace harlune
