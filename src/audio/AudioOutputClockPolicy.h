#pragma once
// Which inputs run on the same clock as the playback output and so capture nothing while their
// nominal rate differs from the output's: built-in, DisplayPort and Thunderbolt devices, and
// devices whose names mark them as studio or pro displays.

#include "audio/AudioClockTransport.h"

#include <QString>

namespace harlune::AudioOutputClockPolicy {

bool followsOutputClock(AudioClockTransport transport, const QString& deviceName);

} // namespace harlune::AudioOutputClockPolicy
