/*
 * Picks an input by scanning the device list in its given order, so the earlier of two equal
 * candidates wins. `resolve` tries the USB pick unless the microphone is preferred, then the
 * non-USB pick, and labels either one through `shortDisplayName`. Picks are returned as copies, so
 * they may outlive the list.
 */
#include "audio/AudioInputSelection.h"

namespace harlune::AudioInputSelection {

namespace {

QString microphoneLabel() {
    return QStringLiteral("Microphone");
}

} // namespace

bool isPioneerMixerName(const QString& name) {
    const QString lower = name.toLower();
    return lower.contains(u"djm-a9") || lower.contains(u"djm a9") ||
           (lower.contains(u"pioneer") && lower.contains(u"a9"));
}

std::optional<AudioInputDeviceInfo>
preferredUSBDevice(const std::vector<AudioInputDeviceInfo>& from) {
    const AudioInputDeviceInfo* firstUSB = nullptr;
    for (const AudioInputDeviceInfo& device : from) {
        if (!device.isUSB) {
            continue;
        }
        // Returns at once, so a mixer listed third beats plain USB inputs listed first and second.
        if (isPioneerMixerName(device.name)) {
            return device;
        }
        if (firstUSB == nullptr) {
            firstUSB = &device;
        }
    }
    if (firstUSB == nullptr) {
        return std::nullopt;
    }
    return *firstUSB;
}

std::optional<AudioInputDeviceInfo>
preferredMicrophoneDevice(const std::vector<AudioInputDeviceInfo>& from) {
    for (const AudioInputDeviceInfo& device : from) {
        if (device.isBuiltIn && !device.isUSB) {
            return device;
        }
    }
    for (const AudioInputDeviceInfo& device : from) {
        if (!device.isUSB) {
            return device;
        }
    }
    return std::nullopt;
}

QString shortDisplayName(const AudioInputDeviceInfo& device) {
    // Tested before `isBuiltIn`, so a mixer name gives the short label whatever the device's flags
    // are.
    if (isPioneerMixerName(device.name)) {
        return QStringLiteral("DJM-A9");
    }
    if (device.isBuiltIn) {
        return microphoneLabel();
    }
    if (!device.isUSB && device.name.isEmpty()) {
        return microphoneLabel();
    }
    return device.name;
}

ResolvedAudioInput resolve(const std::vector<AudioInputDeviceInfo>& devices,
                           bool preferMicrophone) {
    if (!preferMicrophone) {
        if (const auto usb = preferredUSBDevice(devices)) {
            return ResolvedAudioInput{AudioInputSourceKind::usb, usb->uid, shortDisplayName(*usb)};
        }
    }
    // Also reached when no USB device was found. The reverse does not hold: with the microphone
    // preferred and only USB devices listed, the result is the one below, without a uid.
    if (const auto microphone = preferredMicrophoneDevice(devices)) {
        return ResolvedAudioInput{AudioInputSourceKind::microphone, microphone->uid,
                                  shortDisplayName(*microphone)};
    }
    return ResolvedAudioInput{AudioInputSourceKind::microphone, std::nullopt, microphoneLabel()};
}

} // namespace harlune::AudioInputSelection
