#pragma once
// The surroundings of the whole bridge run headless over real services, shared by the end-to-end
// test and the audio-to-wire benchmark: what the local test cloud serves, the operator's stored
// outputs, and a model built from real parts (Qt time, the engine host, the PulseAudio backend,
// the BSD-socket Art-Net transport, QWebSocket, the worker-thread disconnect notice).

#include "model/AppModel.h"
#include "support/TestCloud.h"
#include "support/TestModelHarness.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace harlune::test {

// The live show's one fixture at DMX address 1 of universe 1: dimmer, red, green, blue, strobe.
struct LiveShowChannel {
    static constexpr std::size_t dimmer = 0;
    static constexpr std::size_t red = 1;
    static constexpr std::size_t blue = 3;
};

// Makes `cloud` serve the engine script whose dimmer follows the low band, the show "live" with
// its one fixture and the mode "pulse", a control state at full manual dimmer in the "Rave"
// theme, and a configuration where "Rave" is red and "Ocean" blue.
void serveLiveShow(TestCloud& cloud);

// A cache folder over in-memory preferences and `credentials`, holding the operator's outputs
// from an earlier session: universe 1 as Art-Net universe 0 to `artNetAddress`, the USB widget
// off. Nothing else is cached. Null when the folder could not be made.
std::shared_ptr<TestModelStorage>
headlessBridgeStorage(const std::string& artNetAddress,
                      std::shared_ptr<CredentialStore> credentials);

// A model against `cloud` over `storage`, every service a real one.
TestModelHarness::Options headlessBridgeOptions(const TestCloud& cloud,
                                                std::shared_ptr<TestModelStorage> storage);

// Waits (turning the event loop) until the audio system lists `uid`, then makes it the
// operator's input; false when it was never listed or not taken.
bool chooseAudioInput(AppModel& model, const QString& uid, int timeoutMs = 10000);

} // namespace harlune::test
