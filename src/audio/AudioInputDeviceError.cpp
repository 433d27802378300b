/*
 * Builds the reasons why an input could not be bound and turns each into its sentence for the
 * user. Each factory wraps its data in the matching case, and description picks the text by the
 * case held.
 */
#include "audio/AudioInputDeviceError.h"

#include "core/IntegerConversion.h"
#include "core/NumberText.h"

#include <cmath>

namespace harlune {

namespace {

// A rate as a whole number of Hz, halves away from zero. A rate that is not a number reads as 0;
// rates beyond the 64-bit range are held at its ends.
QString wholeHz(double hz) {
    // Rounding comes before the conversion, so 47999.6 reads as 48000.
    return NumberText::formatInt(IntegerConversion::saturatedInt64(std::round(hz)));
}

} // namespace

AudioInputDeviceError AudioInputDeviceError::deviceNotFound(QString uid) {
    return AudioInputDeviceError(DeviceNotFound{std::move(uid)});
}

// Used both when writing a sample rate fails and when binding the device fails, so the status
// alone does not tell which step it came from.
AudioInputDeviceError AudioInputDeviceError::setDeviceFailed(std::int32_t status) {
    return AudioInputDeviceError(SetDeviceFailed{status});
}

AudioInputDeviceError AudioInputDeviceError::inputClockMismatch(double inputHz, double outputHz) {
    return AudioInputDeviceError(InputClockMismatch{inputHz, outputHz});
}

AudioInputDeviceError AudioInputDeviceError::audioUnitUnavailable() {
    return AudioInputDeviceError(AudioUnitUnavailable{});
}

QString AudioInputDeviceError::description() const {
    // One overload per case: std::visit needs a match for each alternative, so a case added to the
    // variant does not compile until it has its sentence here.
    struct Describe {
        QString operator()(const DeviceNotFound& error) const {
            return QStringLiteral("Audio input device not found (") + error.uid +
                   QStringLiteral(")");
        }
        QString operator()(const SetDeviceFailed& error) const {
            return QStringLiteral("Failed to select audio input device (status ") +
                   NumberText::formatInt(error.status) + QStringLiteral(")");
        }
        QString operator()(const InputClockMismatch& error) const {
            return QStringLiteral("Audio input is ") + wholeHz(error.inputHz) +
                   QStringLiteral(" Hz but playback is ") + wholeHz(error.outputHz) +
                   QStringLiteral(" Hz, so the meter stays silent. The input can't switch to "
                                  "match.");
        }
        QString operator()(const AudioUnitUnavailable&) const {
            return QStringLiteral("Audio input unit unavailable");
        }
    };
    return std::visit(Describe{}, value_);
}

} // namespace harlune
