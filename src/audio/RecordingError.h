#pragma once
// The failures of the recording path. `RecordingError` holds the recorder's own cases with the
// sentence the user sees; `RecordingFailure` is any failure a recording operation reports: one of
// those cases, or a platform error from a file operation (an errno value and the file it concerns).

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace harlune {

enum class RecordingError {
    invalidFormat,
    writerOverloaded,
};

QString description(RecordingError error);

class RecordingFailure final {
public:
    RecordingFailure(RecordingError error); // NOLINT: a case is a failure
    // `code` is an errno value; 0 or a code the platform does not know becomes EIO.
    static RecordingFailure platform(int code, const QString& path = {});
    // A failure reported by a Qt file class, which gives a text but no reliable errno.
    static RecordingFailure fileError(const QString& text, const QString& path);

    std::optional<RecordingError> recordingError() const { return recordingError_; }
    // The errno value of a platform error; 0 for a `RecordingError` case.
    int platformCode() const { return platformCode_; }
    QString description() const { return description_; }

    friend bool operator==(const RecordingFailure&, const RecordingFailure&) = default;

private:
    RecordingFailure() = default;

    std::optional<RecordingError> recordingError_;
    int platformCode_ = 0;
    QString description_;
};

// The outcome of a recording operation that yields a value.
template <typename T> class [[nodiscard]] RecordingResult {
public:
    RecordingResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    RecordingResult(RecordingFailure failure)
        : outcome_(std::in_place_index<1>, std::move(failure)) {}
    RecordingResult(RecordingError error) : RecordingResult(RecordingFailure(error)) {}

    bool ok() const { return outcome_.index() == 0; }
    T& value() { return std::get<0>(outcome_); }
    const T& value() const { return std::get<0>(outcome_); }
    const RecordingFailure& failure() const { return std::get<1>(outcome_); }

private:
    std::variant<T, RecordingFailure> outcome_;
};

// The outcome of a recording operation without a value: empty on success.
using RecordingStatus = std::optional<RecordingFailure>;

} // namespace harlune
