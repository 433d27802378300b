#pragma once
// Builds an `AppModel` for tests, with every service a fake the test controls or, on request, a
// real part on this machine, and keeps a handle on each:
//
//     test::TestModelHarness harness;            // fakes, virtual time
//     harness.audioHardware().addSource(...);    // set the world up first
//     AppModel& model = harness.model();         // built on first use
//     model.startArtNetMonitor();
//     harness.advance(1.0);                      // timers fire in virtual time
//     harness.http().answer(id, 200, body);      // requests answered in any order
//     harness.udp().sent / harness.serial().writes / harness.announcements()
//
// Defaults: virtual time (`VirtualScheduler`, nothing runs until the test advances it), requests
// that wait for the test (`PendingURLSession`, the engine harness download too), a scripted engine, fake audio hardware with no
// device, a recording UDP transport, fake serial ports over a candidate list the test edits, a
// fake Art-Net discovery, fake websockets, disconnect notice, microphone access (authorised),
// browser, file manager and font registrar, and an offline cache in a temporary folder over
// in-memory preferences and credentials. `Options` swap in real parts: Qt time on the event loop,
// another request session (a `NetworkURLSession` against the local test cloud), QWebSocket
// connections, the worker-thread disconnect notice, the engine host with its script context, the
// PulseAudio backend, the UDP transport over BSD sockets, real serial ports at given paths,
// Art-Net discovery on loopback, and real stores through `TestModelStorage`.
//
// Two harnesses given one `TestModelStorage` see the same cache folder, preferences and
// credentials: a second model "over the same folder". Main thread only.

#include "model/AppModel.h"
#include "show/OfflineShowCache.h"
#include "support/FakeAudioHardware.h"
#include "support/FakeModelSeams.h"
#include "support/FakeSerialPort.h"
#include "support/FakeUDPSending.h"
#include "support/FakeWebSockets.h"
#include "support/InMemoryCredentialStore.h"
#include "support/InMemoryPreferencesStore.h"
#include "support/ManualRunLoop.h"
#include "support/PendingURLSession.h"
#include "support/ScriptedEngineHost.h"
#include "support/VirtualScheduler.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace harlune {
class NWUDPSocket;
}

namespace harlune::test {

// The disk and the stores a model's cache works over: a temporary folder, and stores in memory
// unless real ones are given (the Secret Service keyring, a preferences file).
struct TestModelStorage {
    TestModelStorage();
    TestModelStorage(std::shared_ptr<PreferencesStore> preferences,
                     std::shared_ptr<CredentialStore> credentials);

    QTemporaryDir folder; // the cache's base folder; "VantrelBridge" is made inside
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<CredentialStore> credentials;

    // The in-memory stores; null when real ones were given.
    InMemoryPreferencesStore* memoryPreferences() const {
        return dynamic_cast<InMemoryPreferencesStore*>(preferences.get());
    }
    InMemoryCredentialStore* memoryCredentials() const {
        return dynamic_cast<InMemoryCredentialStore*>(credentials.get());
    }

    bool isValid() const { return folder.isValid(); }
    std::unique_ptr<OfflineShowCache> makeCache() const;
};

class TestModelHarness final {
public:
    struct Options {
        // The process arguments (program path first).
        QStringList arguments = {QStringLiteral("harlune")};
        // Shared with another harness for a second model over the same folder; new when null.
        std::shared_ptr<TestModelStorage> storage;
        // Qt timers and the event loop instead of virtual time.
        bool realTime = false;
        // The output loop on its own thread (with `realTime`); the scripted engine and the
        // fake outputs are then the loop's: set them up before the model is built and read
        // them only once it is gone.
        bool outputThread = false;
        // Requests go here instead of to a `PendingURLSession`.
        std::shared_ptr<URLRequestPerforming> apiSession;
        // The engine host with its script context instead of the scripted one.
        bool realEngine = false;
        // The PulseAudio backend (the test daemon) instead of the fake hardware.
        bool pulseAudio = false;
        // The UDP transport over BSD sockets instead of the recording one.
        bool realArtNetTransport = false;
        // Real serial ports, tried in this order, instead of fake ports.
        std::optional<QStringList> serialPorts;
        // QWebSocket connections instead of fake ones (against the local test cloud).
        bool realWebSockets = false;
        // The disconnect notice from a worker thread instead of a recording fake.
        bool realDisconnectNotifier = false;
        // Art-Net discovery over real sockets, in the environment this makes (loopback targets
        // only: nothing may be sent off the machine), instead of the fake.
        std::function<ArtNetDiscovery::Environment()> realDiscovery;
    };

    TestModelHarness();
    explicit TestModelHarness(Options options);
    ~TestModelHarness();

    TestModelHarness(const TestModelHarness&) = delete;
    TestModelHarness& operator=(const TestModelHarness&) = delete;

    // The model, built on the first call with the services as they are set up by then.
    AppModel& model();
    bool hasModel() const { return model_ != nullptr; }

    // --- Time (virtual time only for the scheduler)

    VirtualScheduler& scheduler();
    void runPending() { scheduler().runPending(); }
    void advance(double seconds) { scheduler().advance(seconds); }
    // Lets the model's background work run out: time moves on and every waiting request is
    // answered with `status` until none is left, so no task is left waiting when a test ends.
    void settle(int status = 204);
    const Clock& clock() const;

    // --- Seams (each only while its fake is in use)

    PendingURLSession& http();
    ScriptedEngineHost& engine();
    FakeAudioHardware& audioHardware();
    FakeUDPSending& udp();
    // The real UDP transport (`realArtNetTransport`).
    NWUDPSocket& udpSocket();
    FakeSerialLog& serial() { return *serialLog_; }
    // The serial paths the fake ports are found under, in order; edited freely by the test.
    QStringList& serialCandidates() { return *serialCandidates_; }
    FakeArtNetDiscovery& discovery();
    FakeWebSocketFactory& webSockets();
    FakeDisconnectNotifier& disconnects();
    FakeMicrophoneAuthorizer& microphone() { return *microphone_; }
    RecordingUrlOpener& urlOpener() { return *urlOpener_; }
    RecordingFileRevealer& fileRevealer() { return *fileRevealer_; }
    CountingFontRegistrar& fontRegistrar() { return *fontRegistrar_; }

    // --- Storage

    TestModelStorage& storage() { return *storage_; }
    const std::shared_ptr<TestModelStorage>& sharedStorage() const { return storage_; }
    // A cache over the same folder and stores as the model's (the cache keeps no state).
    OfflineShowCache& cache() { return *cache_; }
    // Stores `token` as the device token of the model's server (building the model): the
    // bridge is linked from now on. False when the store refused it.
    bool link(const QString& token = QStringLiteral("device-token"));

    // --- Announcements since the model was built (or since `clearAnnouncements`)

    const std::vector<AppModel::Field>& announcements() const { return announcements_; }
    int announcementCount(AppModel::Field field) const;
    void clearAnnouncements() { announcements_.clear(); }

private:
    Options options_;
    std::shared_ptr<TestModelStorage> storage_;
    std::unique_ptr<OfflineShowCache> cache_;

    // The services until the model takes them.
    std::unique_ptr<ModelServices> services_;
    std::unique_ptr<AppModel> model_;

    // Observers of what the services bundle owns (valid while the harness lives).
    VirtualScheduler* virtualScheduler_ = nullptr;
    const Clock* clock_ = nullptr;
    PendingURLSession* http_ = nullptr;
    ScriptedEngineHost* engine_ = nullptr;
    FakeAudioHardware* audioHardware_ = nullptr;
    FakeUDPSending* udp_ = nullptr;
    NWUDPSocket* udpSocket_ = nullptr;
    std::shared_ptr<FakeSerialLog> serialLog_ = std::make_shared<FakeSerialLog>();
    std::shared_ptr<QStringList> serialCandidates_ = std::make_shared<QStringList>();
    FakeArtNetDiscovery* discovery_ = nullptr;
    FakeWebSocketFactory* webSockets_ = nullptr;
    FakeDisconnectNotifier* disconnects_ = nullptr;
    FakeMicrophoneAuthorizer* microphone_ = nullptr;
    RecordingUrlOpener* urlOpener_ = nullptr;
    RecordingFileRevealer* fileRevealer_ = nullptr;
    CountingFontRegistrar* fontRegistrar_ = nullptr;

    std::vector<AppModel::Field> announcements_;
};

} // namespace harlune::test
