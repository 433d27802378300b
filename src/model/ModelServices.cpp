/*
 * Builds the production bundle from the bottom up: the scheduler, audio hardware and run loop are
 * created before the capture and device monitor that are constructed from them. The completeness
 * check then tells whether each service pointer is set.
 */
#include "model/ModelServices.h"

#include "cloud/NetworkURLSession.h"
#include "platform/JsonFilePreferencesStore.h"
#include "platform/PulseAudioHardware.h"
#include "platform/QtScheduler.h"
#include "platform/SecretServiceCredentialStore.h"

namespace harlune {

namespace {

// The capture runs at this rate until a start takes the input's own.
constexpr double kCaptureSampleRate = 44100.0;

} // namespace

bool ModelServices::isComplete() const {
    // Covers the pointers only; the arguments and the thread flag are valid at their defaults. A
    // new service pointer has to be added here too, or a bundle lacking it would still pass.
    return scheduler && apiSession && webSockets && disconnectNotifier && harness && engine &&
           audioHardware && runLoop && mic && audioDevices && microphone && dmxOutput &&
           artnetDiscovery && cache && urlOpener && fileRevealer && fontRegistrar;
}

ModelServices makeProductionModelServices(QStringList arguments) {
    ModelServices services;
    services.scheduler = std::make_unique<QtScheduler>(SteadyClock::shared());
    services.apiSession = std::make_shared<NetworkURLSession>();
    services.webSockets = std::make_unique<QtWebSocketFactory>();
    services.disconnectNotifier = std::make_unique<WorkerThreadDisconnectNotifier>();
    services.harness = std::make_unique<HarnessLoader>(1);
    services.engine = std::make_unique<LiveEngineHost>();

    services.audioHardware = std::make_unique<PulseAudioHardware>();
    services.runLoop = std::make_unique<QtRunLoop>();
    // Dereferences three earlier members, so they must already be set. They live on the heap, so
    // moving the bundle moves the pointers and leaves the objects where they are.
    services.mic = std::make_unique<MicCapture>(
        AudioInputDeviceConfigurator::Environment{*services.audioHardware,
                                                  services.scheduler->clock(), *services.runLoop},
        std::nullopt, kCaptureSampleRate);
    services.audioDevices = std::make_unique<AudioInputDeviceMonitor>(*services.audioHardware);
    services.microphone = std::make_unique<AlwaysAuthorizedMicrophone>();

    services.dmxOutput = std::make_unique<LiveDmxOutput>();
    services.artnetDiscovery = std::make_unique<LiveArtNetDiscovery>();

    // Assigned late although declared second: destruction follows the declaration order in the
    // struct, not the order of these assignments.
    services.cache =
        std::make_unique<OfflineShowCache>(std::make_shared<JsonFilePreferencesStore>(),
                                           std::make_shared<SecretServiceCredentialStore>());

    services.urlOpener = std::make_unique<DesktopUrlOpener>();
    services.fileRevealer = std::make_unique<FileManagerRevealer>();
    services.fontRegistrar = std::make_unique<QtFontRegistrar>();
    services.arguments = std::move(arguments);
    // Overrides the inline default.
    services.outputThread = true;
    return services;
}

} // namespace harlune
