#include "audio/RecordingError.h"

#include <cerrno>
#include <cstring>

namespace harlune {

QString description(RecordingError error) {
    switch (error) {
    case RecordingError::invalidFormat:
        return QStringLiteral("The audio input format cannot be recorded.");
    case RecordingError::writerOverloaded:
        return QStringLiteral(
            "The disk could not keep up. Recording stopped; earlier audio was saved.");
    }
    return QStringLiteral("The audio input format cannot be recorded.");
}

RecordingFailure::RecordingFailure(RecordingError error)
    : recordingError_(error), description_(harlune::description(error)) {}

namespace {

// "Permission denied (/home/ann/Downloads/REC_….wav)": the reason, then the file it concerns, so
// the user knows where to look.
QString withPath(const QString& text, const QString& path) {
    return path.isEmpty() ? text : text + QStringLiteral(" (") + path + QLatin1Char(')');
}

} // namespace

RecordingFailure RecordingFailure::platform(int code, const QString& path) {
    // strerrordesc_np gives the untranslated sentence and is safe on any thread.
    const char* text = code > 0 ? strerrordesc_np(code) : nullptr;
    if (text == nullptr) {
        code = EIO;
        text = strerrordesc_np(EIO);
    }
    RecordingFailure failure;
    failure.platformCode_ = code;
    failure.description_ = withPath(QString::fromUtf8(text), path);
    return failure;
}

RecordingFailure RecordingFailure::fileError(const QString& text, const QString& path) {
    RecordingFailure failure = platform(EIO, path);
    if (!text.isEmpty()) {
        failure.description_ = withPath(text, path);
    }
    return failure;
}

} // namespace harlune
