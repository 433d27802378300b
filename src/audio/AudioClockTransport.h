#pragma once
// How a device is attached, as far as its clock is concerned.

namespace harlune {

enum class AudioClockTransport {
    builtIn,
    displayPort,
    thunderbolt,
    usb,
    other,
};

} // namespace harlune
