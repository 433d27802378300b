#pragma once
// The machine's audio input devices in priority order (the DJM-A9 mixer on USB, other USB inputs,
// built-in inputs, the rest), kept current by the hardware's device-list notifications. Sources
// that only record what a playback output plays (monitors) are not input devices and are left
// out.
//
// Main thread: `devices` changes only there. `refresh` may run on another thread when the
// hardware allows it; the new list is then handed to the main thread.

#include "audio/AudioClockTransport.h"
#include "audio/AudioInputDeviceInfo.h"
#include "platform/AudioHardware.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace harlune {

// The text properties a device lookup can read.
enum class AudioDeviceStringSelector {
    uid,  // the persistent identifier
    name, // the human-readable name
};

class AudioInputDeviceMonitor final : public QObject {
    Q_OBJECT
public:
    // `hardware` must outlive the monitor. The list stays empty until the first `refresh`.
    explicit AudioInputDeviceMonitor(AudioHardware& hardware, QObject* parent = nullptr);
    // Removes the listener that `startListening` installed.
    ~AudioInputDeviceMonitor() override;

    const std::vector<AudioInputDeviceInfo>& devices() const { return devices_; }

    // Re-reads the device list and replaces `devices` with it (one change per call).
    void refresh();
    // Installs the device-list listener; each notification calls `refresh`. A failed
    // registration leaves the list un-followed until the next `refresh`.
    void startListening();

    static std::vector<AudioInputDeviceInfo> listInputDevices(AudioHardware& hardware);
    static std::vector<AudioDeviceID> allDeviceIDs(AudioHardware& hardware);
    static std::optional<AudioDeviceID> deviceID(AudioHardware& hardware, const QString& forUID);
    static std::optional<QString> stringProperty(AudioHardware& hardware, AudioDeviceID deviceID,
                                                 AudioDeviceStringSelector selector);
    static AudioClockTransport clockTransport(AudioHardware& hardware, AudioDeviceID deviceID);
    static int inputChannelCount(AudioHardware& hardware, AudioDeviceID deviceID);

    // How a source's properties map to its transport: bus "usb" is USB; bus "pci" or
    // "platform", or form factor "internal", is built-in; anything else is `other`.
    static AudioClockTransport clockTransportOf(const AudioSourceRecord& source);

signals:
    // `devices` was replaced.
    void devicesChanged();

private:
    void assignDevices(std::vector<AudioInputDeviceInfo> devices);

    AudioHardware& hardware_;
    std::vector<AudioInputDeviceInfo> devices_;
    std::optional<AudioHardware::ListenerID> listener_;
};

} // namespace harlune
