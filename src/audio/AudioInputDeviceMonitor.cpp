/*
 * Keeps the list of usable audio inputs and answers questions about single devices. A device-list
 * notification runs refresh, which reads the sources, filters and sorts them, and hands the result
 * to assignDevices on the main thread, where it is stored and announced. The static lookups do not
 * use that stored list: they ask the hardware on each call, so their answers can be newer than the
 * list.
 */
#include "audio/AudioInputDeviceMonitor.h"

#include "audio/AudioInputSelection.h"
#include "core/MainThread.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace harlune {

namespace {

// Lower comes first: USB devices with a recognised mixer name, other USB devices, built-in inputs,
// then the rest.
int priority(const AudioInputDeviceInfo& device) {
    if (device.isUSB) {
        return AudioInputSelection::isPioneerMixerName(device.name) ? 0 : 1;
    }
    return device.isBuiltIn ? 2 : 3;
}

} // namespace

AudioInputDeviceMonitor::AudioInputDeviceMonitor(AudioHardware& hardware, QObject* parent)
    : QObject(parent), hardware_(hardware) {}

AudioInputDeviceMonitor::~AudioInputDeviceMonitor() {
    // The listener calls back into this object, so it is removed before the object goes. The
    // hardware must therefore outlive the monitor.
    if (listener_) {
        hardware_.removeDeviceListListener(*listener_);
    }
}

void AudioInputDeviceMonitor::refresh() {
    // The hardware is read on the calling thread; only the assignment moves to the main thread, so
    // devices_ is not written from elsewhere.
    std::vector<AudioInputDeviceInfo> devices = listInputDevices(hardware_);
    if (isMainThread()) {
        assignDevices(std::move(devices));
        return;
    }
    postToMainThread(this, [this, devices = std::move(devices)]() mutable {
        assignDevices(std::move(devices));
    });
}

void AudioInputDeviceMonitor::startListening() {
    // The new listener is added before the old one is removed: if adding fails, the earlier one
    // stays in place, and a repeated call still leaves just one. Starting does not itself fill the
    // list; that takes a refresh.
    const auto listener = hardware_.addDeviceListListener(this, [this] { refresh(); });
    if (!listener) {
        return;
    }
    if (listener_) {
        hardware_.removeDeviceListListener(*listener_);
    }
    listener_ = listener;
}

void AudioInputDeviceMonitor::assignDevices(std::vector<AudioInputDeviceInfo> devices) {
    devices_ = std::move(devices);
    // Emitted after every refresh, even when the list is the same as before.
    emit devicesChanged();
}

std::vector<AudioInputDeviceInfo>
AudioInputDeviceMonitor::listInputDevices(AudioHardware& hardware) {
    std::vector<AudioInputDeviceInfo> devices;
    for (const AudioSourceRecord& source : hardware.sources()) {
        // Monitor sources carry an output's playback, not an input. A source without a name is
        // left out because its name serves as the UID.
        if (source.isMonitor || source.channelCount == 0 || source.name.isEmpty()) {
            continue;
        }
        const AudioClockTransport transport = clockTransportOf(source);
        devices.push_back(AudioInputDeviceInfo{
            source.name,
            source.description.isEmpty() ? source.name : source.description,
            transport == AudioClockTransport::usb,
            transport == AudioClockTransport::builtIn,
        });
    }
    // Stable, so devices of equal priority keep the hardware's order: built-in, USB A, USB B
    // becomes USB A, USB B, built-in.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const AudioInputDeviceInfo& a, const AudioInputDeviceInfo& b) {
                         return priority(a) < priority(b);
                     });
    return devices;
}

std::vector<AudioDeviceID> AudioInputDeviceMonitor::allDeviceIDs(AudioHardware& hardware) {
    std::vector<AudioDeviceID> ids;
    for (const AudioSourceRecord& source : hardware.sources()) {
        ids.push_back(source.id);
    }
    return ids;
}

std::optional<AudioDeviceID> AudioInputDeviceMonitor::deviceID(AudioHardware& hardware,
                                                               const QString& forUID) {
    // Searches all sources, including those listInputDevices leaves out, such as monitors. An
    // empty UID finds nothing.
    for (const AudioSourceRecord& source : hardware.sources()) {
        if (!source.name.isEmpty() && source.name == forUID) {
            return source.id;
        }
    }
    return std::nullopt;
}

std::optional<QString> AudioInputDeviceMonitor::stringProperty(AudioHardware& hardware,
                                                               AudioDeviceID deviceID,
                                                               AudioDeviceStringSelector selector) {
    const auto source = hardware.source(deviceID);
    if (!source) {
        return std::nullopt;
    }
    const QString& text =
        selector == AudioDeviceStringSelector::uid ? source->name : source->description;
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

AudioClockTransport AudioInputDeviceMonitor::clockTransport(AudioHardware& hardware,
                                                            AudioDeviceID deviceID) {
    const auto source = hardware.source(deviceID);
    return source ? clockTransportOf(*source) : AudioClockTransport::other;
}

int AudioInputDeviceMonitor::inputChannelCount(AudioHardware& hardware, AudioDeviceID deviceID) {
    const auto source = hardware.source(deviceID);
    if (!source) {
        return 0;
    }
    // Capped before the cast, so a huge unsigned count cannot turn into a negative int.
    constexpr auto largest = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    return static_cast<int>(std::min(source->channelCount, largest));
}

AudioClockTransport AudioInputDeviceMonitor::clockTransportOf(const AudioSourceRecord& source) {
    // The bus is tested first, so a USB device counts as usb even if its form factor is
    // "internal". Anything unrecognised, or without these properties, is other; displayPort and
    // thunderbolt are not produced here.
    const QString bus = source.properties.value(QStringLiteral("device.bus"));
    if (bus == u"usb") {
        return AudioClockTransport::usb;
    }
    if (bus == u"pci" || bus == u"platform" ||
        source.properties.value(QStringLiteral("device.form_factor")) == u"internal") {
        return AudioClockTransport::builtIn;
    }
    return AudioClockTransport::other;
}

} // namespace harlune
