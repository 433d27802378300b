/*
 * Decides by transport first; the device name counts only for USB and `other`.
 */
#include "audio/AudioOutputClockPolicy.h"

namespace harlune::AudioOutputClockPolicy {

bool followsOutputClock(AudioClockTransport transport, const QString& deviceName) {
    switch (transport) {
    case AudioClockTransport::builtIn:
    case AudioClockTransport::displayPort:
    case AudioClockTransport::thunderbolt:
        return true;
    case AudioClockTransport::usb:
    case AudioClockTransport::other:
        break;
    }
    // Lower-cased for matching: a USB "Studio Display Microphone" gives true, a USB "DJM-A9"
    // false.
    const QString name = deviceName.toLower();
    return name.contains(u"studio display") || name.contains(u"pro display");
}

} // namespace harlune::AudioOutputClockPolicy
