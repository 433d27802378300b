/*
 * Chooses a capture's input device, brings its clock into line with the playback output, binds it
 * to the record stream and reads the format to capture in. setInputDevice resolves the device and
 * lets alignInputClock compare the two rates. When they must match, setNominalSampleRate writes
 * the new one and polls the hardware until it is reported. An absent error means that nothing
 * stands in the way, which includes the cases where nothing had to be done. A format read by
 * captureFormat before the alignment may carry the old rate.
 */
#include "audio/AudioInputDeviceConfigurator.h"

#include "audio/AudioInputDeviceMonitor.h"
#include "audio/AudioOutputClockPolicy.h"

#include <algorithm>
#include <cmath>

namespace harlune::AudioInputDeviceConfigurator {

namespace {

constexpr double kRateTolerance = 1.0;  // Hz; closer rates count as equal
constexpr double kRangeSlack = 0.5;     // Hz on both ends of an available range
constexpr double kSwitchDeadline = 1.5; // seconds
constexpr double kPollInterval = 0.02;  // seconds

// A rate read from the hardware: 0 when the read fails or yields no number.
double finiteRate(double rate) {
    return std::isfinite(rate) ? rate : 0.0;
}

// 0 stands for a device that is gone as well as for an unreadable rate, so callers test for a rate
// above 0 before they rely on it.
double nominalRate(AudioHardware& hardware, AudioDeviceID deviceID) {
    const auto source = hardware.source(deviceID);
    return source ? finiteRate(source->sampleRate) : 0.0;
}

} // namespace

std::vector<AudioSampleRateRange> availableSampleRates(AudioHardware& hardware,
                                                       AudioDeviceID deviceID) {
    std::vector<AudioSampleRateRange> ranges;
    for (const auto& [minimum, maximum] : hardware.availableSampleRates(deviceID)) {
        ranges.push_back(AudioSampleRateRange{minimum, maximum});
    }
    return ranges;
}

std::optional<AudioInputDeviceError> setNominalSampleRate(const Environment& environment,
                                                          double rate, AudioDeviceID deviceID) {
    const std::int32_t status = environment.hardware.setNominalSampleRate(deviceID, rate);
    if (status != 0) {
        return AudioInputDeviceError::setDeviceFailed(status);
    }
    const double deadline = environment.clock.now() + kSwitchDeadline;
    // A status of 0 only says that the write was accepted; the device may report its old rate for
    // a while. Turning the run loop between reads lets queued work run, so other code can act
    // during this call.
    while (environment.clock.now() < deadline) {
        if (std::fabs(nominalRate(environment.hardware, deviceID) - rate) < kRateTolerance) {
            return std::nullopt;
        }
        environment.runLoop.runFor(kPollInterval);
    }
    // One last read after the deadline catches a switch that landed during the final poll step.
    // The negated comparison also turns a requested rate that is not a number into a mismatch.
    const double reached = nominalRate(environment.hardware, deviceID);
    if (!(std::fabs(reached - rate) < kRateTolerance)) {
        return AudioInputDeviceError::inputClockMismatch(reached, rate);
    }
    return std::nullopt;
}

std::optional<AudioInputDeviceError> alignInputClock(const Environment& environment,
                                                     AudioDeviceID deviceID) {
    AudioHardware& hardware = environment.hardware;
    if (hardware.serverResamples()) {
        return std::nullopt;
    }
    const auto output = hardware.defaultOutputDevice();
    if (!output) {
        return std::nullopt;
    }
    const double inputRate = nominalRate(hardware, deviceID);
    const double outputRate = finiteRate(output->sampleRate);
    const QString name =
        AudioInputDeviceMonitor::stringProperty(hardware, deviceID, AudioDeviceStringSelector::name)
            .value_or(QString());
    const AudioClockTransport transport =
        AudioInputDeviceMonitor::clockTransport(hardware, deviceID);
    const std::vector<AudioSampleRateRange> ranges = availableSampleRates(hardware, deviceID);

    // Nothing to do for an input with a clock of its own, for a rate that could not be read, or
    // for rates already equal: 47999.5 against 48000 passes as equal, 44100 against 48000 goes on.
    if (!AudioOutputClockPolicy::followsOutputClock(transport, name) || !(inputRate > 0) ||
        !(outputRate > 0) || std::fabs(inputRate - outputRate) < kRateTolerance) {
        return std::nullopt;
    }
    // An empty list rules nothing out: the write is tried and the device decides. With the slack,
    // a range ending at 48000 still takes an output rate of 48000.4.
    const bool outputRateAvailable =
        ranges.empty() || std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
            return range.minimum - kRangeSlack <= outputRate &&
                   outputRate <= range.maximum + kRangeSlack;
        });
    if (outputRateAvailable) {
        return setNominalSampleRate(environment, outputRate, deviceID);
    }
    // No write is attempted here, so the device keeps the rate it had.
    return AudioInputDeviceError::inputClockMismatch(inputRate, outputRate);
}

std::optional<AudioInputDeviceError> setInputDevice(const Environment& environment,
                                                    const std::optional<QString>& uid,
                                                    AudioRecordStream& on) {
    AudioHardware& hardware = environment.hardware;
    std::optional<AudioDeviceID> device;
    if (uid) {
        device = AudioInputDeviceMonitor::deviceID(hardware, *uid);
        // A chosen device that is not found is an error here and is not replaced by the default
        // input; captureFormat does fall back to the default.
        if (!device) {
            return AudioInputDeviceError::deviceNotFound(*uid);
        }
    } else {
        device = hardware.defaultInputDevice();
        if (!device) {
            return std::nullopt;
        }
    }
    // Aligned before binding, so a mismatch returns with the stream's device untouched. The errors
    // further down can come after the hardware's rate has already changed.
    if (auto error = alignInputClock(environment, *device)) {
        return error;
    }
    if (!on.hasInputUnit()) {
        return AudioInputDeviceError::audioUnitUnavailable();
    }
    const std::int32_t status = on.setCurrentDevice(*device);
    if (status != 0) {
        return AudioInputDeviceError::setDeviceFailed(status);
    }
    return std::nullopt;
}

std::optional<AudioStreamFormat> captureFormat(AudioHardware& hardware,
                                               const std::optional<QString>& uid) {
    std::optional<AudioDeviceID> device;
    if (uid) {
        device = AudioInputDeviceMonitor::deviceID(hardware, *uid);
    }
    if (!device) {
        device = hardware.defaultInputDevice();
    }
    if (!device) {
        return std::nullopt;
    }
    const double rate = nominalRate(hardware, *device);
    if (!(rate > 0)) {
        return std::nullopt;
    }
    // Read separately from the rate, so the device may have disappeared in between; the count is
    // then 0 and no format results.
    const int channels = AudioInputDeviceMonitor::inputChannelCount(hardware, *device);
    if (channels < 1) {
        return std::nullopt;
    }
    return AudioStreamFormat{rate, static_cast<std::uint32_t>(channels)};
}

} // namespace harlune::AudioInputDeviceConfigurator
