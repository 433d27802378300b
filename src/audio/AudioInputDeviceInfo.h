#pragma once
// One audio input device as the input choice sees it. Identified by `uid`; equality and hashing
// take all four fields.

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>

namespace harlune {

struct AudioInputDeviceInfo {
    QString uid;  // persistent identifier of the device
    QString name; // the device's name; the UID when the name cannot be read
    bool isUSB = false;
    bool isBuiltIn = false;

    bool operator==(const AudioInputDeviceInfo&) const = default;
};

inline size_t qHash(const AudioInputDeviceInfo& device, size_t seed = 0) noexcept {
    return qHashMulti(seed, device.uid, device.name, device.isUSB, device.isBuiltIn);
}

} // namespace harlune

template <> struct std::hash<harlune::AudioInputDeviceInfo> {
    size_t operator()(const harlune::AudioInputDeviceInfo& device) const noexcept {
        return harlune::qHash(device);
    }
};
