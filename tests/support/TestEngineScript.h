#pragma once
// The engine script written for the tests (support/engine/test_engine.js): it meets the whole
// engine-script contract, renders channel values from the audio frame, and lets a test replace
// what a method returns and read back what each method was given (see the file's header).

#include <QString>

namespace harlune::test {

QString testEngineScriptPath();
// The script's text; fails the running test when the file cannot be read.
QString testEngineScript();
// The script with the dimmer following the low band alone: a pure tone lifts the mean level of
// its own band only, and the script's own decibel window does not reach that far down, so a
// 100 Hz tone (or a click) played into the input lights the fixtures.
QString lowBandFollowingEngineScript();

} // namespace harlune::test
