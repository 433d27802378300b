/*
 * Holds one failure as a variant together with the data that explains it. The private constructor
 * leaves the named factories as the way to build one from a case; callers then compare errors,
 * inspect value() or show description().
 */
#pragma once
// Why an input device could not be bound to a capture. `description` is the sentence shown to the
// user.

#include <QString>

#include <cstdint>
#include <utility>
#include <variant>

namespace harlune {

class AudioInputDeviceError {
public:
    struct DeviceNotFound {
        QString uid;
        bool operator==(const DeviceNotFound&) const = default;
    };
    struct SetDeviceFailed {
        std::int32_t status = 0;
        bool operator==(const SetDeviceFailed&) const = default;
    };
    // Both rates are kept unrounded and compared exactly; only the sentence rounds them. inputHz
    // is 0 when the rate could not be read after a switch.
    struct InputClockMismatch {
        double inputHz = 0;
        double outputHz = 0;
        bool operator==(const InputClockMismatch&) const = default;
    };
    // Carries no data, so two of these are equal.
    struct AudioUnitUnavailable {
        bool operator==(const AudioUnitUnavailable&) const = default;
    };
    using Case =
        std::variant<DeviceNotFound, SetDeviceFailed, InputClockMismatch, AudioUnitUnavailable>;

    static AudioInputDeviceError deviceNotFound(QString uid);
    static AudioInputDeviceError setDeviceFailed(std::int32_t status);
    static AudioInputDeviceError inputClockMismatch(double inputHz, double outputHz);
    static AudioInputDeviceError audioUnitUnavailable();

    const Case& value() const { return value_; }
    QString description() const;

    bool operator==(const AudioInputDeviceError&) const = default;

private:
    explicit AudioInputDeviceError(Case value) : value_(std::move(value)) {}
    Case value_;
};

} // namespace harlune
