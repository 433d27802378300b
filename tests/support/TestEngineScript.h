#pragma once
// The engine script written for the tests (support/engine/test_engine.js): it meets the whole
// engine-script contract, renders channel values from the audio frame, and lets a test replace
// what a method returns and read back what each method was given (see the file's header).

#include <QString>

namespace harlune::test {

QString testEngineScriptPath();
// The script's text; fails the running test when the file cannot be read.
QString testEngineScript();

} // namespace harlune::test
