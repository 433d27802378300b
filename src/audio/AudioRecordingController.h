#pragma once
// The recorder the rest of the system sees. It starts and stops a recording of the live input,
// repairs interrupted parts in the folder first, and publishes the recording's state and messages
// for the screens. Its writer is readable so that the live capture can hand it every audio
// callback.
//
// Threads: main thread only, except `writer().capture`, which the audio input thread calls.
// `changed()` is emitted on the main thread after every change of a published property.

#include "audio/AudioRecordingWriter.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace harlune {

class AudioRecordingController final : public QObject {
    Q_OBJECT

public:
    explicit AudioRecordingController(QObject* parent = nullptr);
    ~AudioRecordingController() override;

    // Starts recording `channels` channels at `sampleRate` Hz into `directory`, or into the user's
    // Downloads folder (created when missing) when none is given. Does nothing while recording.
    // The outcome shows in the published state: a failure leaves the controller idle with
    // "Could not start recording: …" in `message` and `errorMessage`.
    void start(std::int64_t sampleRate, std::int64_t channels,
               const std::optional<QUrl>& directory = std::nullopt);
    // Ends the running recording; `reason`, when given, becomes the message and the alert.
    // An idle controller ignores it.
    void stop(const std::optional<QString>& reason = std::nullopt);

    bool isRecording() const { return isRecording_; }
    // Wall-clock time at which the running recording started.
    std::optional<QDateTime> startedAt() const { return startedAt_; }
    std::optional<QString> message() const { return message_; }
    // The first part of the latest recording that started; kept after it ends.
    std::optional<QUrl> firstFile() const { return firstFile_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    // The screens dismiss the error alert with this.
    void clearErrorMessage();
    // Shows `message` as the recording alert: the application model uses it when a recording
    // cannot start because no audio input can run.
    void setErrorMessage(const QString& message);

    AudioRecordingWriter& writer() { return *writer_; }

signals:
    void changed();

private:
    void handleWriterFailure(const QUuid& session, const QString& description);
    void reportStartFailure(const RecordingFailure& failure);
    template <typename T> void publish(T& field, T value) {
        field = std::move(value);
        emit changed();
    }

    bool isRecording_ = false;
    std::optional<QDateTime> startedAt_;
    std::optional<QString> message_;
    std::optional<QUrl> firstFile_;
    std::optional<QString> errorMessage_;
    std::unique_ptr<AudioRecordingWriter> writer_;
    // Renewed by every start and stop that goes ahead, so a failure report of a recording that has
    // ended since changes nothing.
    QUuid session_;
};

} // namespace harlune
