// Start-up in virtual time: the stored settings and their built-in fallbacks, a cache without an
// offline workspace (nothing lights, nothing prompts, the monitors and both background tasks
// still start), a cache with one (the themes reach the engine before the first tick, which runs
// at once on the input the operator would get), and the update notice it asks for.

#include "model/AppModel.h"
#include "model/BrandFont.h"
#include "model/BuildIdentity.h"
#include "support/CloudLinkScript.h"
#include "support/TestModelHarness.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using namespace test;
using Field = AppModel::Field;

// The update check requests this path relative to the server. The tests use it to find that
// request among the pending ones.
constexpr char healthPath[] = "api/health";

// Each test gets a new fixture and so a new harness. Whatever the model should find must be in the
// harness before model() is first called, because construction already looks in the cache for an
// offline runtime.
class Startup : public ::testing::Test {
protected:
    // The font registration is reached through static functions and so outlives a harness. Without
    // the reset, didRegister() could still be true from an earlier test and would say nothing
    // about this bootstrap().
    void SetUp() override { BrandFont::resetForTesting(); }
    // Runs while the harness member still exists. It covers this harness only, so a test that
    // makes another one for bootstrap() has to repeat both calls on it.
    void TearDown() override {
        harness.model().reauthenticate();
        harness.settle();
    }

    // The system default is the built-in input, number 7. A test that ends up on the USB
    // interface, number 8, therefore shows that the choice came from the device list and not from
    // the default.
    void addInputs(TestModelHarness& own) {
        own.audioHardware().addSource(
            fakeSource(7, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
                       QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("pci"), 2,
                       48000));
        own.audioHardware().addSource(fakeSource(
            8, QStringLiteral("alsa_input.usb-Focusrite_Scarlett-00.analog-stereo"),
            QStringLiteral("Scarlett 2i2 USB"), QStringLiteral("usb"), 2, 48000));
        own.audioHardware().setDefaultInput(7);
    }
    // The script and the snapshot together are what makes hasOfflineWorkspace() true; the UI entry
    // adds the selections to restore. "m1" and "Ocean" differ from the fresh model's "blackout"
    // and "Rave", so a restored value can't be mistaken for an initial one.
    void giveOfflineWorkspace(TestModelHarness& own) {
        own.cache().saveHarnessJS("// cached engine", harnessManifest());
        own.cache().saveShowSnapshot(R"({"subset":"cached"})");
        own.cache().saveWorkspaceUI({.shows = {show("a", true)},
                                     .selectedShowId = "a",
                                     .lightingModes = {BootstrapViewData::blackoutOption(),
                                                       mode("m1", "Pulse", 1)},
                                     .selectedModeId = "m1",
                                     .themes = {theme("Ocean"), theme("Rave")},
                                     .selectedThemeName = "Ocean"});
    }

    TestModelHarness harness;
};

TEST_F(Startup, StoredSettingsAreRestoredAndMissingOnesKeepTheBuiltInValues) {
    OfflineShowCache& cache = harness.cache();
    // Each stored value differs from what a fresh model holds (four routes, Art-Net off, the
    // loopback host, Enttec on, auto-fix on), so a setting that bootstrap() did not restore shows
    // up below.
    cache.saveRoutes({{1, UniverseRoute::ArtNet{3}}, {2, UniverseRoute::Unmapped{}}});
    cache.saveArtNetConfig(true, "10.0.0.5");
    cache.saveEnttecEnabled(false);
    cache.saveArtNetAutoFix(false);
    AppModel& stored = harness.model();
    stored.bootstrap();
    EXPECT_EQ(stored.routes(), (std::vector<UniverseRoute>{{1, UniverseRoute::ArtNet{3}},
                                                           {2, UniverseRoute::Unmapped{}}}));
    EXPECT_TRUE(stored.artnetEnabled());
    EXPECT_EQ(stored.artnetHost(), "10.0.0.5");
    EXPECT_FALSE(stored.enttecEnabled());
    EXPECT_FALSE(stored.artnetAutoFix());
    // Must stop the test here, since back() on an empty container is undefined.
    ASSERT_FALSE(harness.discovery().unicastTargets.empty());
    EXPECT_EQ(harness.discovery().unicastTargets.back(), "10.0.0.5")
        << "the monitor starts with the stored host";

    TestModelHarness::Options options;
    options.arguments = {"harlune", "--server", "http://127.0.0.1:4999/tenant"};
    TestModelHarness fresh(options);
    // This is valid JSON but describes no route, so routes take the path of an unreadable entry,
    // while the other settings take the path of a missing one.
    fresh.storage().memoryPreferences()->setData(OfflineShowCache::routesKey, "[{\"x\":1}]");
    AppModel& builtIn = fresh.model();
    // Cleared after the model is built, so the counts below cover bootstrap() alone.
    fresh.clearAnnouncements();
    builtIn.bootstrap();
    EXPECT_EQ(builtIn.routes(), AppModel::defaultRoutes());
    // The fallback routes are assigned although they equal the current ones, hence one
    // announcement. A missing host is not assigned at all, hence the zero further down.
    EXPECT_EQ(fresh.announcementCount(Field::routes), 1) << "announced again";
    EXPECT_FALSE(builtIn.artnetEnabled());
    EXPECT_EQ(builtIn.artnetHost(), "127.0.0.1");
    EXPECT_EQ(fresh.announcementCount(Field::artnetHost), 0);
    EXPECT_TRUE(builtIn.enttecEnabled());
    EXPECT_TRUE(builtIn.artnetAutoFix());
    EXPECT_EQ(builtIn.serverURLString(), "http://127.0.0.1:4999/tenant");
    EXPECT_EQ(fresh.announcementCount(Field::serverURLString), 1);
    // TearDown() handles only the fixture's own harness, so this second one is wound up here.
    fresh.model().reauthenticate();
    fresh.settle();
}

TEST_F(Startup, WithoutAnOfflineWorkspaceNothingLightsButEverythingElseStarts) {
    addInputs(harness);
    // With the permission still undecided, a start-up that opened the microphone would have to
    // ask, so the zero request count below means something.
    harness.microphone().authorization = MicrophoneAuthorization::notDetermined;
    AppModel& model = harness.model();
    model.bootstrap();

    EXPECT_FALSE(model.hasOfflineWorkspace());
    EXPECT_FALSE(model.isListening());
    EXPECT_EQ(harness.microphone().requestCount, 0) << "no microphone prompt at start-up";
    EXPECT_TRUE(harness.engine().calls.isEmpty()) << "no cached script or show to load";
    EXPECT_TRUE(BrandFont::didRegister());
    EXPECT_EQ(harness.discovery().startCount, 1);
    EXPECT_EQ(model.audioInputDevices().size(), 2u) << "device monitoring runs";
    // USB wins although the system default is the built-in input.
    EXPECT_EQ(model.audioInputKind(), AudioInputSourceKind::usb);
    harness.advance(1.0);
    EXPECT_EQ(harness.discovery().stateReads, 1) << "the health check runs once a second";

    // The two background tasks: the update notice asks the cloud; auto-connect finds no token.
    EXPECT_EQ(harness.http().requests().size(), 1);
    // This is the single request counted above. Auto-connect without a token leaves no trace: it
    // sends nothing, and status and message keep their initial values.
    EXPECT_TRUE(harness.http().findPending("GET", healthPath).has_value());
    EXPECT_EQ(model.connectionStatus(), ConnectionStatus::disconnected);
    EXPECT_EQ(model.statusMessage(), "");
}

TEST_F(Startup, WithAnOfflineWorkspaceTheThemesReachTheEngineBeforeTheFirstTick) {
    addInputs(harness);
    giveOfflineWorkspace(harness);
    harness.engine().realized = true;
    AppModel& model = harness.model();
    model.bootstrap();

    // A reference to the live list, so the same name also shows the calls that runPending() adds
    // later.
    const QStringList& calls = harness.engine().calls;
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls[0], "loadHarness");
    EXPECT_EQ(harness.engine().harnesses.value(0), "// cached engine");
    EXPECT_EQ(calls[1], "loadCachedShow");
    EXPECT_EQ(harness.engine().cachedShows.value(0), R"({"subset":"cached"})");
    EXPECT_EQ(model.selectedModeId(), "m1") << "the workspace is restored";
    EXPECT_EQ(model.selectedThemeName(), "Ocean");
    EXPECT_TRUE(model.hasOfflineWorkspace());
    EXPECT_TRUE(model.isListening());
    // The first capture opens the input the device list chooses, not the system's default.
    EXPECT_EQ(model.mic().activeDeviceUID(),
              "alsa_input.usb-Focusrite_Scarlett-00.analog-stereo");

    // Not every control carries themes, so this looks for the first one that does.
    const auto themesPushed = std::find_if(
        harness.engine().controls.begin(), harness.engine().controls.end(),
        [](const EngineHost::ControlArguments& control) { return control.themes.has_value(); });
    ASSERT_NE(themesPushed, harness.engine().controls.end());
    EXPECT_EQ(themesPushed->themeName, "Ocean");
    // bootstrap() only queues the first tick. runPending() then lets it run without moving the
    // virtual clock.
    EXPECT_FALSE(calls.contains("step")) << "no tick before the next turn";
    harness.runPending();
    const qsizetype firstStep = calls.indexOf("step");
    ASSERT_GE(firstStep, 0) << "the first tick runs at once";
    // The themes' push is the n-th control the engine was handed; its call came before the tick.
    const auto pushIndex = themesPushed - harness.engine().controls.begin();
    qsizetype pushCall = -1;
    // Turns a position among the controls into a position in calls. With pushIndex 1 and the calls
    // loadHarness, loadCachedShow, applyControl, applyControl, step, the entry at 2 is compared
    // with seen at 0 and passed over, the one at 3 matches with seen at 1, and pushCall becomes 3,
    // before the step at 4. Only applyControl entries raise seen, because the left side of the
    // condition is tested first.
    for (qsizetype i = 0, seen = 0; i < calls.size() && pushCall < 0; ++i) {
        if (calls[i] == u"applyControl" && seen++ == pushIndex) {
            pushCall = i;
        }
    }
    ASSERT_GE(pushCall, 0);
    EXPECT_LT(pushCall, firstStep);
}

TEST_F(Startup, AStoredTokenStartsAutoConnect) {
    giveOfflineWorkspace(harness);
    addInputs(harness);
    // The link has to be in place before bootstrap(), which starts auto-connect.
    ASSERT_TRUE(harness.link());
    harness.model().bootstrap();
    harness.runPending();
    EXPECT_EQ(harness.model().connectionStatus(), ConnectionStatus::reconnecting);
    EXPECT_EQ(harness.model().statusMessage(), "Updating from cloud…");
    // Both requests are pending and unanswered at the same time, so neither background task waits
    // for the other.
    EXPECT_TRUE(harness.http().findPending("GET", manifestPath).has_value());
    EXPECT_TRUE(harness.http().findPending("GET", healthPath).has_value());
}

TEST(UpdateNotice, TheHealthCheckDecidesOnceWhetherANewerBuildIsOffered) {
    const QString build = BuildIdentity::apiVersionIdentifier();
    // Only has to differ from this build: forty times f, or forty times e should the build itself
    // be forty times f.
    const QString newer = build == QString(40, u'f') ? QString(40, u'e') : QString(40, u'f');
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::optional<QString> expected;
    };
    // The first row writes the published version in upper case, so it also shows that letter case
    // does not matter, and its relative download path is resolved against the server. In the third
    // row the version differs from this build, yet without a published version nothing is offered.
    const Case cases[] = {
        {"a newer settled version", 200,
         document({{"api_version", newer},
                   {"published_api_version", newer.toUpper()},
                   {"app_download_url", "/downloads/bridge.tar.gz"}}),
         "https://cloud.vantrel.app/downloads/bridge.tar.gz"},
        {"this build is current", 200,
         document({{"api_version", build},
                   {"published_api_version", build},
                   {"app_download_url", "/downloads/bridge.tar.gz"}}),
         std::nullopt},
        {"no published version", 200,
         document({{"api_version", newer}, {"app_download_url", "https://x.example/b"}}),
         std::nullopt},
        {"an answer that does not decode", 200, "{}", std::nullopt},
        {"the health check fails", 503, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        TestModelHarness own;
        AppModel& model = own.model();
        // An old notice is put in place first, so the rows expecting none prove that it is
        // removed, also when the request fails.
        model.setAppUpdateDownloadURL(QUrl("https://stale.example"));
        own.clearAnnouncements();
        // The coroutine runs up to its request before it returns, so the request can be looked up
        // without running the scheduler.
        QCoro::Task<> checking = model.refreshAppUpdateNotice();
        const std::optional<int> request = own.http().findPending("GET", healthPath);
        ASSERT_TRUE(request.has_value()) << c.name;
        EXPECT_EQ(own.http().pendingRequest(*request)->value("Authorization"), std::nullopt);
        ASSERT_TRUE(own.http().answer(*request, c.status, c.body));
        // Answering resumes the coroutine directly; no further turn is needed before the result is
        // there.
        EXPECT_TRUE(checking.isReady()) << c.name;
        EXPECT_EQ(model.appUpdateDownloadURL(),
                  c.expected ? std::optional<QUrl>(QUrl(*c.expected)) : std::nullopt)
            << c.name;
        // One assignment for each outcome, including those that only clear the notice.
        EXPECT_EQ(own.announcementCount(Field::appUpdateDownloadURL), 1) << c.name;
    }
}

} // namespace
} // namespace harlune
