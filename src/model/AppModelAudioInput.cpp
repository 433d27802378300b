// Audio input choice.

#include "audio/AudioInputSelection.h"
#include "model/AppModel.h"

#include <algorithm>

namespace harlune {

namespace {

// Decides which input the capture uses and restarts it when that choice changes. Start-up records
// the present devices and then subscribes to changes; a device change or an operator's pick leads
// to applyAudioInputSelection(), where a pick still in the list overrides the automatic choice.
// The result is published first, and startCaptureOnActiveInput() then reads the active UID from
// the model.
const QString kAudioInputUnavailable = QStringLiteral("Audio input unavailable: ");

QSet<QString> usbUIDs(const std::vector<AudioInputDeviceInfo>& devices) {
    QSet<QString> uids;
    for (const AudioInputDeviceInfo& device : devices) {
        if (device.isUSB) {
            uids.insert(device.uid);
        }
    }
    return uids;
}

// The result points into the given vector, so it must not be used after that list is replaced;
// null means the UID is not listed.
const AudioInputDeviceInfo* deviceWithUID(const std::vector<AudioInputDeviceInfo>& devices,
                                          const QString& uid) {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&uid](const AudioInputDeviceInfo& d) { return d.uid == uid; });
    return found == devices.end() ? nullptr : &*found;
}

} // namespace

void AppModel::startAudioDeviceMonitoring() {
    const std::vector<AudioInputDeviceInfo>& devices = audioDevices_.devices();
    knownUSBUIDs_ = usbUIDs(devices);
    setAudioInputDevices(devices);
    // Passing false only settles the choice; capture is not started from here.
    applyAudioInputSelection(false);
    // The monitor announces on the main thread; the list current now was taken above.
    audioDeviceCancellable_ =
        ScopedConnection(connect(&audioDevices_, &AudioInputDeviceMonitor::devicesChanged, this,
                                 [this] { handleAudioDevicesChanged(audioDevices_.devices()); }));
}

void AppModel::handleAudioDevicesChanged(std::vector<AudioInputDeviceInfo> devices) {
    const QSet<QString> usbNow = usbUIDs(devices);
    // The operator's preference for the microphone lasts only while USB inputs stay present or
    // stay absent.
    setPreferMicrophoneOverUSB(preferMicrophoneOverUSB_ &&
                               knownUSBUIDs_.isEmpty() == usbNow.isEmpty());
    // Replaced only after the comparison above, which needs the previous set. Going from {A} to
    // {A, B} keeps the preference, since both sets are non-empty; going from {A} to {} drops it.
    knownUSBUIDs_ = usbNow;
    setAudioInputDevices(std::move(devices));
    applyAudioInputSelection(true);
}

void AppModel::applyAudioInputSelection(bool restartIfRunning) {
    const ResolvedAudioInput resolved =
        AudioInputSelection::resolve(audioInputDevices_, preferMicrophoneOverUSB_);
    AudioInputSourceKind kind = resolved.kind;
    std::optional<QString> uid = resolved.deviceUID;
    QString label = resolved.displayName;

    const AudioInputDeviceInfo* picked =
        selectedAudioDeviceUID_ ? deviceWithUID(audioInputDevices_, *selectedAudioDeviceUID_)
                                : nullptr;
    if (picked != nullptr) {
        kind = picked->isUSB ? AudioInputSourceKind::usb : AudioInputSourceKind::microphone;
        uid = picked->uid;
        label = AudioInputSelection::shortDisplayName(*picked);
    } else {
        // A pick whose device has left the list is forgotten, so plugging it in again does not
        // bring the pick back.
        selectedAudioDeviceUID_.reset();
    }

    // Compared before the setters below overwrite the old values; afterwards no difference would
    // be found and capture would stay on the old input.
    const bool changed = uid != activeAudioDeviceUID_ || kind != audioInputKind_;
    setAudioInputKind(kind);
    setAudioInputDisplayName(std::move(label));
    setActiveAudioDeviceUID(std::move(uid));

    if (restartIfRunning && tickTimer_ && changed) {
        // A failed restart leaves the loop running; it steps the engine on silent hops.
        (void)startCaptureOnActiveInput();
    }
}

bool AppModel::startCaptureOnActiveInput() {
    output_->replaceDropDetector();
    // An engaged optional is the failure case; the drop detector has already been replaced by
    // then.
    if (const std::optional<MicCaptureError> error =
            mic_.start(activeAudioDeviceUID_, captureChannelCount())) {
        setStatusMessage(kAudioInputUnavailable + error->description());
        return false;
    }
    return true;
}

void AppModel::selectAudioInputDevice(const QString& uid) {
    // An unlisted UID is ignored, and the earlier pick stays in force.
    if (deviceWithUID(audioInputDevices_, uid) == nullptr) {
        return;
    }
    selectedAudioDeviceUID_ = uid;
    applyAudioInputSelection(true);
}

} // namespace harlune
