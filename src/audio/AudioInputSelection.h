#pragma once
// Turns the device list and the operator's preference into the input to capture and the short
// label to show. Stateless.

#include "audio/AudioInputDeviceInfo.h"
#include "audio/ResolvedAudioInput.h"

#include <QString>

#include <optional>
#include <vector>

namespace harlune::AudioInputSelection {

// The DJM-A9 mixer, by its name in any case: "djm-a9", "djm a9", or "pioneer" together with "a9".
bool isPioneerMixerName(const QString& name);
// The first USB device that is the mixer, else the first USB device.
std::optional<AudioInputDeviceInfo>
preferredUSBDevice(const std::vector<AudioInputDeviceInfo>& from);
// The first built-in device that is not USB, else the first device that is not USB.
std::optional<AudioInputDeviceInfo>
preferredMicrophoneDevice(const std::vector<AudioInputDeviceInfo>& from);
QString shortDisplayName(const AudioInputDeviceInfo& device);
ResolvedAudioInput resolve(const std::vector<AudioInputDeviceInfo>& devices, bool preferMicrophone);

} // namespace harlune::AudioInputSelection
