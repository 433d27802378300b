/*
 * Assembles the services an AppModel runs on, taking a fake or a real part for each option, and
 * drives the model built from them. The constructor keeps a plain pointer to each fake before
 * ownership moves into the services, and the accessors hand those fakes to the test. The model is
 * built on the first call of model(), which uses the services up, so fakes and cache can be
 * prepared before it exists. Scheduler and clock come first because later parts are built on them.
 */
#include "support/TestModelHarness.h"

#include "dmx/BSDUDPConnector.h"
#include "dmx/NWUDPSocket.h"
#include "platform/PulseAudioHardware.h"
#include "platform/QtScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace harlune::test {

namespace {

// The capture's rate until a start takes the input's own, as in production.
constexpr double kCaptureSampleRate = 44100.0;

// Fails loudly when a test asks for a fake that its options replaced with a real part.
template <typename T> T& observed(T* fake, const char* what) {
    // The pointer stays null when the options chose the other part. The recorded failure names the
    // part, and the throw is needed because no reference can be returned.
    if (fake == nullptr) {
        ADD_FAILURE() << what << " is not a fake in this harness (see its options)";
        throw std::logic_error(what);
    }
    return *fake;
}

} // namespace

TestModelStorage::TestModelStorage()
    : TestModelStorage(std::make_shared<InMemoryPreferencesStore>(),
                       std::make_shared<InMemoryCredentialStore>()) {}

// Storages built from the same stores share preferences and credentials, while the folder is not
// passed in. Inside the initializers' parentheses the names mean the parameters, not the members.
TestModelStorage::TestModelStorage(std::shared_ptr<PreferencesStore> preferences,
                                   std::shared_ptr<CredentialStore> credentials)
    : preferences(std::move(preferences)), credentials(std::move(credentials)) {}

// Each call gives a new cache object over the same stores and folder.
std::unique_ptr<OfflineShowCache> TestModelStorage::makeCache() const {
    return std::make_unique<OfflineShowCache>(preferences, credentials, folder.path());
}

TestModelHarness::TestModelHarness() : TestModelHarness(Options{}) {}

// Storage passed in the options lets one harness start from what another left behind, like an
// application restart; without it each harness starts with new in-memory stores.
TestModelHarness::TestModelHarness(Options options)
    : options_(std::move(options)),
      storage_(options_.storage ? options_.storage : std::make_shared<TestModelStorage>()),
      cache_(storage_->makeCache()), services_(std::make_unique<ModelServices>()) {
    // An EXPECT only records the failure, so construction goes on.
    EXPECT_TRUE(storage_->isValid()) << "no temporary folder for the cache";
    ModelServices& services = *services_;

    if (options_.realTime) {
        services.scheduler = std::make_unique<QtScheduler>(SteadyClock::shared());
    } else {
        auto scheduler = std::make_unique<VirtualScheduler>();
        // The pointer must be taken before the move, which leaves the local variable null. The
        // same order holds for every fake below.
        virtualScheduler_ = scheduler.get();
        services.scheduler = std::move(scheduler);
    }
    // Moving the services later moves only the owning pointer, not the scheduler, so this address
    // stays valid for as long as the scheduler lives.
    clock_ = &services.scheduler->clock();

    // A session from the options leaves http_ null, so http() and settle() can't be used with it.
    if (options_.apiSession) {
        services.apiSession = options_.apiSession;
    } else {
        auto session = std::make_shared<PendingURLSession>(*services.scheduler);
        http_ = session.get();
        services.apiSession = std::move(session);
    }
    if (options_.realWebSockets) {
        services.webSockets = std::make_unique<QtWebSocketFactory>();
    } else {
        auto webSockets = std::make_unique<FakeWebSocketFactory>();
        webSockets_ = webSockets.get();
        services.webSockets = std::move(webSockets);
    }
    if (options_.realDisconnectNotifier) {
        services.disconnectNotifier = std::make_unique<WorkerThreadDisconnectNotifier>();
    } else {
        auto disconnects = std::make_unique<FakeDisconnectNotifier>();
        disconnects_ = disconnects.get();
        services.disconnectNotifier = std::move(disconnects);
    }
    // With requests that wait for the test, the harness download waits for it too.
    services.harness = http_ != nullptr
                           ? std::make_unique<HarnessLoader>(1, services.apiSession)
                           : std::make_unique<HarnessLoader>(1);

    if (options_.realEngine) {
        services.engine = std::make_unique<LiveEngineHost>();
    } else {
        auto engine = std::make_unique<ScriptedEngineHost>();
        engine_ = engine.get();
        services.engine = std::move(engine);
    }

    if (options_.pulseAudio) {
        services.audioHardware = std::make_unique<PulseAudioHardware>();
    } else {
        auto hardware = std::make_unique<FakeAudioHardware>(clock_);
        hardware->setServerResamples(true);
        audioHardware_ = hardware.get();
        services.audioHardware = std::move(hardware);
    }
    // The run loop follows the scheduler's choice: with virtual time both work from the same
    // manual clock, so a wait in the loop and a scheduled task agree on the time.
    if (virtualScheduler_ != nullptr) {
        services.runLoop = std::make_unique<ManualRunLoop>(virtualScheduler_->manualClock());
    } else {
        services.runLoop = std::make_unique<QtRunLoop>();
    }
    // Hardware, clock and run loop are dereferenced here, so all three must exist by now.
    services.mic = std::make_unique<MicCapture>(
        AudioInputDeviceConfigurator::Environment{*services.audioHardware, *clock_,
                                                  *services.runLoop},
        std::nullopt, kCaptureSampleRate);
    services.audioDevices = std::make_unique<AudioInputDeviceMonitor>(*services.audioHardware);
    // Microphone permission is faked whatever the options say.
    auto microphone = std::make_unique<FakeMicrophoneAuthorizer>();
    microphone_ = microphone.get();
    services.microphone = std::move(microphone);

    std::unique_ptr<UDPSending> transport;
    if (options_.realArtNetTransport) {
        auto socket = std::make_unique<NWUDPSocket>(std::make_unique<BSDUDPConnector>(), *clock_);
        udpSocket_ = socket.get();
        transport = std::move(socket);
    } else {
        auto fake = std::make_unique<FakeUDPSending>();
        udp_ = fake.get();
        transport = std::move(fake);
    }
    // A given list, even an empty one, selects real serial ports and is copied once. Otherwise
    // opened ports are fakes tied to serialLog_, and the candidates are read anew at each call, so
    // a test can change them later.
    EnttecSerialSender enttec =
        options_.serialPorts
            ? EnttecSerialSender(EnttecSerialSender::makePosixSerialPort,
                                 [paths = *options_.serialPorts] { return paths; })
            : EnttecSerialSender(fakeSerialPortFactory(serialLog_),
                                 [candidates = serialCandidates_] { return *candidates; });
    services.dmxOutput = std::make_unique<LiveDmxOutput>(std::move(enttec), std::move(transport));
    if (options_.realDiscovery) {
        services.artnetDiscovery = std::make_unique<LiveArtNetDiscovery>(options_.realDiscovery());
    } else {
        auto discovery = std::make_unique<FakeArtNetDiscovery>();
        discovery_ = discovery.get();
        services.artnetDiscovery = std::move(discovery);
    }

    // The model gets its own cache object; the test's cache_ works on the same stores and folder.
    services.cache = storage_->makeCache();

    auto urlOpener = std::make_unique<RecordingUrlOpener>();
    urlOpener_ = urlOpener.get();
    services.urlOpener = std::move(urlOpener);
    auto fileRevealer = std::make_unique<RecordingFileRevealer>();
    fileRevealer_ = fileRevealer.get();
    services.fileRevealer = std::move(fileRevealer);
    auto fontRegistrar = std::make_unique<CountingFontRegistrar>();
    fontRegistrar_ = fontRegistrar.get();
    services.fontRegistrar = std::move(fontRegistrar);
    services.arguments = options_.arguments;
    services.outputThread = options_.outputThread;
}

TestModelHarness::~TestModelHarness() = default;

// Announcements are recorded from here on, so those made during the model's construction are
// missed. The model is also the connection's context, which ends the connection with it.
AppModel& TestModelHarness::model() {
    if (!model_) {
        model_ = std::make_unique<AppModel>(std::move(*services_));
        services_.reset();
        QObject::connect(model_.get(), &AppModel::anyChanged, model_.get(),
                         [this](AppModel::Field field) { announcements_.push_back(field); });
    }
    return *model_;
}

// Answers requests with `status` until none are left. If round 1 answers a push and round 2 the
// publish it caused, round 3 finds nothing, advances once more for delayed work and returns.
void TestModelHarness::settle(int status) {
    // Each round may start new requests (a push after its pause, a publish after a push).
    for (int round = 0; round < 20; ++round) {
        advance(1.0);
        if (http().answerAll(status) == 0 && http().pendingCount() == 0) {
            advance(1.0);
            if (http().pendingCount() == 0) {
                return;
            }
        }
    }
    ADD_FAILURE() << "the model kept making requests";
}

// Asking for the server URL builds the model if there is none yet, so the token is saved after the
// model's construction. True means that saving reported no error.
bool TestModelHarness::link(const QString& token) {
    return !cache().saveAuthToken(token, model().serverURL()).has_value();
}

VirtualScheduler& TestModelHarness::scheduler() {
    return observed(virtualScheduler_, "the virtual scheduler");
}

// Works with real and virtual time alike, unlike scheduler().
const Clock& TestModelHarness::clock() const {
    return *clock_;
}

PendingURLSession& TestModelHarness::http() {
    return observed(http_, "the pending request session");
}

ScriptedEngineHost& TestModelHarness::engine() {
    return observed(engine_, "the scripted engine");
}

FakeAudioHardware& TestModelHarness::audioHardware() {
    return observed(audioHardware_, "the fake audio hardware");
}

FakeArtNetDiscovery& TestModelHarness::discovery() {
    return observed(discovery_, "the fake Art-Net discovery");
}

FakeWebSocketFactory& TestModelHarness::webSockets() {
    return observed(webSockets_, "the fake websocket factory");
}

FakeDisconnectNotifier& TestModelHarness::disconnects() {
    return observed(disconnects_, "the recording disconnect notifier");
}

FakeUDPSending& TestModelHarness::udp() {
    return observed(udp_, "the recording UDP transport");
}

// The counterpart of udp(): available only with realArtNetTransport, when udp() throws.
NWUDPSocket& TestModelHarness::udpSocket() {
    return observed(udpSocket_, "the real UDP transport");
}

int TestModelHarness::announcementCount(AppModel::Field field) const {
    return static_cast<int>(std::count(announcements_.begin(), announcements_.end(), field));
}

} // namespace harlune::test
