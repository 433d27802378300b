#pragma once
// Binds the chosen input device to a capture's record stream and builds the capture format. An
// input that runs on the playback output's clock is first switched to the output's nominal rate,
// because such an input captures nothing while the two differ. On hardware whose server resamples
// every stream (PulseAudio), no input is ever switched. Stateless; the only lasting effect is on
// the hardware: an aligned input keeps the output's rate after the capture stops.
//
// Main thread (capture start). Switching a rate may block for up to 1.5 s; the run loop keeps
// turning in 0.02 s steps meanwhile, so queued work, timers and device notifications are served.

#include "audio/AudioInputDeviceError.h"
#include "audio/AudioSampleRateRange.h"
#include "core/Clock.h"
#include "platform/AudioHardware.h"
#include "platform/RunLoop.h"

#include <QString>

#include <optional>
#include <vector>

namespace harlune::AudioInputDeviceConfigurator {

// What the configurator works with: the hardware, the clock its deadline is measured on, and the
// run loop it turns while it waits for a device.
struct Environment {
    AudioHardware& hardware;
    const Clock& clock;
    RunLoop& runLoop;
};

// Binds the device of `uid` (absent: the system default input; with no default input nothing is
// bound and the stream keeps its own default) after aligning its clock.
[[nodiscard]] std::optional<AudioInputDeviceError> setInputDevice(const Environment& environment,
                                                                  const std::optional<QString>& uid,
                                                                  AudioRecordStream& on);

// 32-bit float at the device's nominal rate with all its input channels; the device of `uid` when
// it is found, else the system default input. Absent when the rate or the channels cannot be read.
std::optional<AudioStreamFormat> captureFormat(AudioHardware& hardware,
                                               const std::optional<QString>& uid);

std::vector<AudioSampleRateRange> availableSampleRates(AudioHardware& hardware,
                                                       AudioDeviceID deviceID);
// Writes the rate, then waits up to 1.5 s for the device to report it (within 1.0 Hz).
[[nodiscard]] std::optional<AudioInputDeviceError>
setNominalSampleRate(const Environment& environment, double rate, AudioDeviceID deviceID);
// Switches an input that follows the output clock to the default output's rate.
[[nodiscard]] std::optional<AudioInputDeviceError> alignInputClock(const Environment& environment,
                                                                   AudioDeviceID deviceID);

} // namespace harlune::AudioInputDeviceConfigurator
