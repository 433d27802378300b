/*
 * Prepares a bridge run without a window: canned cloud replies, stored outputs, options that ask
 * for real services, and the choice of audio input. The order matters: the storage is filled
 * before it goes into the options, and an input can be chosen only once a model exists and its
 * event loop can turn.
 */
#include "support/HeadlessBridge.h"

#include "cloud/NetworkURLSession.h"
#include "support/EventLoop.h"
#include "support/InMemoryPreferencesStore.h"
#include "support/ModelDocuments.h"
#include "support/TestEngineScript.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace harlune::test {
namespace {

QJsonObject colourTheme(const QString& name, double r, double g, double b) {
    return {{"name", name}, {"palette", QJsonArray{QJsonArray{r, g, b}}}};
}

} // namespace

// The ids and names are the links between these replies: "live", "pulse" and "Rave" each appear in
// more than one of them and have to change together. The same `show` value goes to the show itself
// and to the bootstrap reply, so the two cannot disagree.
void serveLiveShow(TestCloud& cloud) {
    cloud.setHarness(lowBandFollowingEngineScript().toUtf8());
    const QJsonObject show = showSnapshot("live", {modeRow("pulse", "Pulse", 1)}, 1);
    cloud.setShow("live", show);
    const QJsonObject row{{"id", "live"}, {"name", "Live"}, {"active", true}, {"revision", 1}};
    const QJsonObject control{{"mode", "pulse"}, {"manual_dimmer", 1}, {"theme_name", "Rave"}};
    cloud.setDocument(
        "/api/runtime/bootstrap",
        document({{"shows", QJsonArray{row}}, {"active_show", show}, {"control_state", control}}));
    const QJsonArray themes{colourTheme("Rave", 1, 0, 0), colourTheme("Ocean", 0, 0, 1)};
    cloud.setDocument("/api/config", document({{"theme_color_examples", themes}}));
}

std::shared_ptr<TestModelStorage>
headlessBridgeStorage(const std::string& artNetAddress,
                      std::shared_ptr<CredentialStore> credentials) {
    auto storage = std::make_shared<TestModelStorage>(std::make_shared<InMemoryPreferencesStore>(),
                                                      std::move(credentials));
    if (!storage->isValid()) {
        return nullptr;
    }
    const std::unique_ptr<OfflineShowCache> settings = storage->makeCache();
    // The show's universes count from 1 and Art-Net's from 0, hence the pair 1 and 0. This cache
    // object ends with the function; what it saved is reached again through `storage`.
    settings->saveRoutes({{1, UniverseRoute::ArtNet{0}}});
    settings->saveArtNetConfig(true, QString::fromStdString(artNetAddress));
    settings->saveEnttecEnabled(false);
    return storage;
}

TestModelHarness::Options headlessBridgeOptions(const TestCloud& cloud,
                                                std::shared_ptr<TestModelStorage> storage) {
    TestModelHarness::Options options;
    // The first argument stands where a program's own name goes. The address is copied as text
    // now, so a later change of it would not reach the model.
    options.arguments = {"harlune", "--server", cloud.baseUrl().toString()};
    options.storage = std::move(storage);
    options.realTime = true;
    options.apiSession = std::make_shared<NetworkURLSession>();
    options.realEngine = true;
    options.pulseAudio = true;
    options.realArtNetTransport = true;
    options.realWebSockets = true;
    options.realDisconnectNotifier = true;
    return options;
}

bool chooseAudioInput(AppModel& model, const QString& uid, int timeoutMs) {
    const bool listed = processEventsUntil(
        [&] {
            // Fetched anew at each check, because devices may be listed while the loop turns; an
            // empty list just means waiting on.
            const auto& devices = model.audioInputDevices();
            return std::any_of(devices.begin(), devices.end(),
                               [&](const AudioInputDeviceInfo& d) { return d.uid == uid; });
        },
        timeoutMs);
    if (!listed) {
        return false;
    }
    // Selecting gives no result here, so the active device is compared at once, without a second
    // wait.
    model.selectAudioInputDevice(uid);
    return model.activeAudioDeviceUID() == uid;
}

} // namespace harlune::test
