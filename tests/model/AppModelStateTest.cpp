// A freshly built model: its published state, what construction starts (nothing but the device
// listener), how every published property announces itself, the derived properties across their
// inputs, and the navigation and status values.

#include "cloud/BridgeServerConfig.h"
#include "model/AppModel.h"
#include "support/TestModelHarness.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace harlune {
namespace {

using test::TestModelHarness;
using Field = AppModel::Field;

// Reads the model straight after construction, without bootstrap(), so these are the values that
// hold until stored settings are loaded.
TEST(AppModelState, AFreshModelHasTheInitialValues) {
    TestModelHarness harness;
    const AppModel& model = harness.model();

    // The properties have different types, so each row wraps its comparison in a predicate and
    // carries a name for the failure message.
    struct Row {
        const char* field;
        std::function<bool()> holds;
    };
    // Written out rather than taken from AppModel::defaultRoutes(), so a change to the built-in
    // routes is noticed here.
    const std::vector<UniverseRoute> routes = {{1, UniverseRoute::Enttec{}},
                                               {2, UniverseRoute::ArtNet{0}},
                                               {3, UniverseRoute::Unmapped{}},
                                               {4, UniverseRoute::Unmapped{}}};
    // Only universe 1 has a buffer at first, with all 512 channels of a DMX universe at zero.
    const DmxBuffers preview = {{1, std::vector<std::uint8_t>(512, 0)}};
    const Row rows[] = {
        {"connectionStatus",
         [&] { return model.connectionStatus() == ConnectionStatus::disconnected; }},
        {"screen", [&] { return model.screen() == BridgeScreen::home(); }},
        {"homeControl", [&] { return !model.homeControl().has_value(); }},
        {"modeControlTab", [&] { return model.modeControlTab() == "Slider"; }},
        {"showingDropDiagnostics", [&] { return !model.showingDropDiagnostics(); }},
        {"artnetHost", [&] { return model.artnetHost() == "127.0.0.1"; }},
        {"artnetEnabled", [&] { return !model.artnetEnabled(); }},
        {"artnetAutoFix", [&] { return model.artnetAutoFix(); }},
        {"artnetDiscoveryState",
         [&] { return model.artnetDiscoveryState() == ArtNetDiscoveryState{}; }},
        {"artnetHealth",
         [&] { return model.artnetHealth() == ArtNetHealth{ArtNetHealth::Disabled{}}; }},
        {"artnetLastAutoFix", [&] { return !model.artnetLastAutoFix().has_value(); }},
        {"artnetPacketsPerSecond", [&] { return model.artnetPacketsPerSecond() == 0; }},
        {"enttecEnabled", [&] { return model.enttecEnabled(); }},
        {"serverURLString",
         [&] { return model.serverURLString() == BridgeServerConfig::productionURL().toString(); }},
        {"routes", [&] { return model.routes() == routes; }},
        {"micTrace", [&] { return model.micTrace() == MicBandTrace{}; }},
        {"beatReadout", [&] { return model.beatReadout() == BeatReadout{}; }},
        {"lightingPlot", [&] { return model.lightingPlot().lamps.isEmpty(); }},
        {"liveScheme", [&] { return model.liveScheme().isEmpty(); }},
        {"interpretationTree", [&] { return !model.interpretationTree().has_value(); }},
        {"interpretationScreenVisible", [&] { return !model.interpretationScreenVisible(); }},
        {"audioInputKind",
         [&] { return model.audioInputKind() == AudioInputSourceKind::microphone; }},
        {"audioInputDisplayName", [&] { return model.audioInputDisplayName() == "Microphone"; }},
        {"audioInputDevices", [&] { return model.audioInputDevices().empty(); }},
        {"preferMicrophoneOverUSB", [&] { return !model.preferMicrophoneOverUSB(); }},
        {"dmxPreview", [&] { return model.dmxPreview() == preview; }},
        {"statusMessage", [&] { return model.statusMessage().isEmpty(); }},
        {"appUpdateDownloadURL", [&] { return !model.appUpdateDownloadURL().has_value(); }},
        {"sessionInfo", [&] { return !model.sessionInfo().has_value(); }},
        {"shows", [&] { return model.shows().isEmpty(); }},
        {"selectedShowId", [&] { return !model.selectedShowId().has_value(); }},
        {"isSwitchingShow", [&] { return !model.isSwitchingShow(); }},
        {"showPatch", [&] { return !model.showPatch().has_value(); }},
        {"lightingModes",
         [&] { return model.lightingModes() == QList{BootstrapViewData::blackoutOption()}; }},
        {"selectedModeId", [&] { return model.selectedModeId() == "blackout"; }},
        {"selectedModeTo", [&] { return !model.selectedModeTo().has_value(); }},
        {"selectedModeLerp", [&] { return model.selectedModeLerp() == 0.0; }},
        {"themes", [&] { return model.themes().isEmpty(); }},
        {"selectedThemeName", [&] { return model.selectedThemeName() == "Rave"; }},
        {"isUpdatingControl", [&] { return !model.isUpdatingControl(); }},
        {"isShiftingInterpretation", [&] { return !model.isShiftingInterpretation(); }},
        {"isDropHeld", [&] { return !model.isDropHeld(); }},
        {"dropDiagnostics",
         [&] {
             // Compared field by field, and all of them must hold: both texts read "Starting", the
             // numbers are zero, the lists are empty and there is no error.
             const DropDiagnostics& d = model.dropDiagnostics();
             return d.status == "Starting" && d.architecture == "Starting" && d.sampleRate == 0 &&
                    d.audioSeconds == 0 && d.processingSeconds == 0 && d.delaySeconds == 0 &&
                    d.maxDelaySeconds == 0 && d.backlogSeconds == 0 && d.discardedBlocks == 0 &&
                    d.eventCount == 0 && d.recentEvents.isEmpty() && d.events.isEmpty() &&
                    !d.error.has_value();
         }},
        {"dropHoldSources", [&] { return model.dropHoldSources().empty(); }},
        {"deskLive", [&] { return !model.deskLive(); }},
        {"deskUniverse", [&] { return model.deskUniverse() == 1; }},
        {"deskLevels", [&] { return model.deskLevels() == std::vector<double>(24, 0.0); }},
        {"deskGrandMaster", [&] { return model.deskGrandMaster() == 1.0; }},
        {"deskBlackout", [&] { return !model.deskBlackout(); }},
        {"heartbeatIntervalSeconds", [&] { return model.heartbeatIntervalSeconds() == 30.0; }},
        {"hasOfflineWorkspace", [&] { return !model.hasOfflineWorkspace(); }},
        {"lastEngineBuffers", [&] { return model.lastEngineBuffers().empty(); }},
        {"tickTimer (listening)", [&] { return !model.isListening(); }},
        {"activeAudioDeviceUID", [&] { return !model.activeAudioDeviceUID().has_value(); }},
        {"lightingModeSelection",
         [&] {
             // The selection is derived from three properties, so this row repeats their initial
             // values in combined form: mode "blackout", no second mode, blend 0.
             return model.lightingModeSelection() == LightingModeSelection{"blackout", {}, 0};
         }},
        {"localModeChoiceOwnsMode", [&] { return !model.localModeChoiceOwnsMode(); }},
    };
    // A row that fails does not end the loop, so one run reports every wrong initial value.
    for (const Row& row : rows) {
        EXPECT_TRUE(row.holds()) << row.field;
    }
}

// Separates construction from bootstrap(): timers, requests, capture and discovery must wait for
// the latter. A step moved into the constructor breaks one of the zero counts below.
TEST(AppModelState, ConstructionStartsNothingButTheDeviceListener) {
    TestModelHarness harness;
    // Added before the model is built, so that the one refresh during construction has a device to
    // find.
    harness.audioHardware().addSource(
        test::fakeSource(3, "alsa_input.usb-mixer", "USB Mixer", QStringLiteral("usb")));
    AppModel& model = harness.model();
    harness.runPending();
    // A minute of virtual time is longer than the initial heartbeat interval of 30 seconds and the
    // one-second discovery health check, so a repeating job that had been started by mistake would
    // have shown itself by now.
    harness.advance(60.0);

    EXPECT_TRUE(harness.announcements().empty()) << "and nothing changes afterwards by itself";
    // Checked after the clock has moved: nothing is left waiting either, not even something due
    // later than the minute.
    EXPECT_EQ(harness.scheduler().timerCount(), 0) << "no timer";
    EXPECT_EQ(harness.scheduler().postedCount(), 0) << "no task";
    EXPECT_TRUE(harness.http().requests().isEmpty()) << "no request";
    EXPECT_TRUE(harness.webSockets().sockets.empty()) << "no websocket";
    EXPECT_TRUE(harness.audioHardware().streams().empty()) << "no capture";
    EXPECT_FALSE(model.mic().isCapturing());
    EXPECT_EQ(harness.microphone().requestCount, 0) << "no microphone prompt";
    EXPECT_EQ(harness.discovery().startCount, 0) << "no discovery socket";
    EXPECT_TRUE(harness.discovery().unicastTargets.empty());
    EXPECT_TRUE(harness.udp().sent.empty()) << "no datagram";
    EXPECT_EQ(harness.serial().portsMade, 0) << "no serial port";
    // The brand font is not looked up yet; its registration happens in bootstrap().
    EXPECT_TRUE(harness.fontRegistrar().lookUps.isEmpty());
    EXPECT_TRUE(harness.engine().calls.isEmpty()) << "the engine is not touched";
    EXPECT_TRUE(harness.disconnects().notices.empty());

    // One device refresh, and the listener installed.
    EXPECT_EQ(harness.audioHardware().sourceListings(), 1);
    // The listing count above is still one after the virtual minute, so the device list is not
    // polled.
    EXPECT_EQ(harness.audioHardware().listenerCount(), 1);
    // Stops the test when the list is empty, because the next check reads its first element.
    ASSERT_EQ(model.audioDevices().devices().size(), 1u);
    EXPECT_EQ(model.audioDevices().devices()[0].uid, "alsa_input.usb-mixer");
    // The model's own device list is the input choice's to fill.
    EXPECT_TRUE(model.audioInputDevices().empty());
}

// Calls no bootstrap(): the flag is already settled when model() returns. The model reads the
// cache while it is being built, so every case needs a harness of its own, filled beforehand.
TEST(AppModelState, AnOfflineRuntimeInTheCacheIsTheLastStepOfConstruction) {
    struct Case {
        const char* what;
        bool script;
        bool snapshot;
        bool expected;
    };
    // Both parts are required. A script without a show, or a show without a script, does not count
    // as a workspace.
    const Case cases[] = {
        {"empty cache", false, false, false},
        {"script only", true, false, false},
        {"snapshot only", false, true, false},
        {"script and snapshot", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModelHarness harness;
        if (c.script) {
            // An almost empty script and manifest are enough for the flag, and so is an empty JSON
            // object as the snapshot.
            harness.cache().saveHarnessJS("globalThis.x = 1;", "{}");
        }
        if (c.snapshot) {
            harness.cache().saveShowSnapshot("{}");
        }
        // The first call to model() in this case, and so the moment of construction. Asking for
        // the model before the two saves would make the last row fail.
        EXPECT_EQ(harness.model().hasOfflineWorkspace(), c.expected);
    }
}

// The arguments are laid out as a process receives them, with the program name first.
TEST(AppModelState, TheServerComesFromTheProcessArguments) {
    struct Case {
        QStringList arguments;
        QString expected;
    };
    // No option gives production, --local a fixed loopback address, and --server takes the
    // argument after it as it stands, including a base path.
    const Case cases[] = {
        {{"harlune"}, BridgeServerConfig::productionURL().toString()},
        {{"harlune", "--local"}, "http://127.0.0.1:4041"},
        {{"harlune", "--server", "https://cloud.example.test/base"},
         "https://cloud.example.test/base"},
    };
    for (const Case& c : cases) {
        TestModelHarness::Options options;
        options.arguments = c.arguments;
        TestModelHarness harness(options);
        EXPECT_EQ(harness.model().serverURLString(), c.expected)
            << c.arguments.join(' ').toStdString();
        // The text and the URL derived from it must agree; a text that did not parse would give
        // production here instead.
        EXPECT_EQ(harness.model().serverURL(), QUrl(c.expected));
    }
}

// Every published property has its own change signal, and every assignment announces, also of
// an equal value: once through that signal and once through `anyChanged` with its field.
TEST(AppModelState, EveryPublishedPropertyAnnouncesEachAssignmentOnce) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    // The test walks the properties through Qt's meta-object, so a newly published property is
    // covered without adding a row, as long as the Field enum has a key of the same name.
    const QMetaObject& meta = AppModel::staticMetaObject;
    const QMetaEnum fields = QMetaEnum::fromType<Field>();
    // This count and the one at the end change together. Property names are unique and each must
    // be found among the keys, so with 49 on both sides no key is left without a property.
    ASSERT_EQ(fields.keyCount(), 49);

    int published = 0;
    // Lives across the whole loop, because it has to notice two different properties sharing one
    // signal.
    std::set<std::string> seenSignals;
    // Starts at the offset to leave out what the base class declares, such as QObject's writable
    // objectName, which has no Field and would spoil the count.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        // Properties without a setter are the derived ones. They announce through their inputs,
        // which the next test covers.
        if (!property.isWritable()) {
            continue;
        }
        ++published;
        SCOPED_TRACE(property.name());
        ASSERT_TRUE(property.hasNotifySignal());
        // insert() reports false in second when the signature is already in the set, that is, when
        // an earlier property uses the same signal.
        EXPECT_TRUE(
            seenSignals.insert(property.notifySignal().methodSignature().toStdString()).second)
            << "a signal of its own";
        bool known = false;
        // An unknown name still yields a number, so the result counts only once known has been
        // checked on the next line.
        const Field field = static_cast<Field>(fields.keyToValue(property.name(), &known));
        ASSERT_TRUE(known) << "a field named after the property";

        // Both spies are made anew for each property and before the write, so their counts start
        // at zero and hold this one assignment.
        QSignalSpy changed(&model, property.notifySignal());
        QSignalSpy any(&model, &AppModel::anyChanged);
        // Writing back the value just read is the strictest case: a setter that returned early on
        // an equal value would leave both counts at zero.
        const QVariant value = property.read(&model);
        ASSERT_TRUE(property.write(&model, value));
        EXPECT_EQ(changed.count(), 1);
        // Must hold before the next line, which reads the first argument of the first recorded
        // emission.
        ASSERT_EQ(any.count(), 1);
        EXPECT_EQ(any.at(0).at(0).value<Field>(), field);
        EXPECT_EQ(property.read(&model), value) << "the same value back";
    }
    EXPECT_EQ(published, 49);
}

TEST(AppModelState, DerivedPropertiesAnnounceWithEachAssignmentOfAnInput) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    // derivedSignals names what must fire once; the derived signals left out of a row must stay
    // silent.
    struct Case {
        const char* input;
        std::function<void()> assign;
        std::vector<const char*> derivedSignals;
    };
    // Each assignment repeats the value the model already holds, so no derived result changes and
    // the signals must come all the same. The server text also feeds needsCloudLogin because
    // tokens are saved for a particular server URL, while hasOfflineWorkspace has no part in that
    // property.
    const Case cases[] = {
        {"connectionStatus",
         [&] { model.setConnectionStatus(ConnectionStatus::disconnected); },
         {"showsLinkedWorkspaceChanged", "needsCloudLoginChanged"}},
        {"hasOfflineWorkspace",
         [&] { model.setHasOfflineWorkspace(false); },
         {"showsLinkedWorkspaceChanged"}},
        {"serverURLString",
         [&] { model.setServerURLString(model.serverURLString()); },
         {"serverURLChanged", "needsCloudLoginChanged"}},
        {"selectedModeId",
         [&] { model.setSelectedModeId("blackout"); },
         {"lightingModeSelectionChanged"}},
        {"selectedModeTo",
         [&] { model.setSelectedModeTo(std::nullopt); },
         {"lightingModeSelectionChanged"}},
        {"selectedModeLerp",
         [&] { model.setSelectedModeLerp(0); },
         {"lightingModeSelectionChanged"}},
        {"activeAudioDeviceUID",
         [&] { model.setActiveAudioDeviceUID(std::nullopt); },
         {"captureChannelCountChanged"}},
        {"audioInputDevices",
         [&] { model.setAudioInputDevices({}); },
         {"captureChannelCountChanged"}},
        {"routes", [&] { model.setRoutes(model.routes()); }, {"mappedArtNetUniversesChanged"}},
    };
    // listeningChanged is in no row, so it must stay silent for all nine inputs. A new derived
    // signal has to be added here as well, or an unwanted emission of it would go unnoticed.
    const char* allDerived[] = {"showsLinkedWorkspaceChanged",
                                "needsCloudLoginChanged",
                                "serverURLChanged",
                                "lightingModeSelectionChanged",
                                "captureChannelCountChanged",
                                "mappedArtNetUniversesChanged",
                                "listeningChanged"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // A QSignalSpy is a QObject and can be neither copied nor moved, hence the pointers. The
        // spies are pushed in the order of allDerived, so the index i below means the same signal
        // in both.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char* name : allDerived) {
            // indexOfSignal() wants the full signature, so the empty parentheses are appended. It
            // gives -1 for an unknown name, which the following check catches before the index is
            // used.
            const int index =
                AppModel::staticMetaObject.indexOfSignal((QByteArray(name) + "()").constData());
            ASSERT_GE(index, 0) << name;
            spies.push_back(
                std::make_unique<QSignalSpy>(&model, AppModel::staticMetaObject.method(index)));
        }
        c.assign();
        for (std::size_t i = 0; i < std::size(allDerived); ++i) {
            // For the routes row this is true only at i = 5, mappedArtNetUniversesChanged, so that
            // spy must show 1 and the other six 0.
            const bool expected =
                std::find_if(c.derivedSignals.begin(), c.derivedSignals.end(), [&](const char* s) {
                    // Going through QByteArray compares the characters; two plain char pointers
                    // would compare addresses.
                    return QByteArray(s) == allDerived[i];
                }) != c.derivedSignals.end();
            // An exact count also catches an input that announces the same derived property twice.
            EXPECT_EQ(spies[i]->count(), expected ? 1 : 0) << allDerived[i];
        }
    }
}

// The status is set directly and nothing is connected, so only the two formulas are tested here,
// not the way a model gets into these states.
TEST(AppModelState, NeedsCloudLoginAndShowsLinkedWorkspaceFollowTheLinkAndTheCache) {
    struct Case {
        ConnectionStatus status;
        bool tokenStored;
        bool offlineWorkspace;
        bool needsCloudLogin;
        bool showsLinkedWorkspace;
    };
    // In these rows a login is needed whenever the model is disconnected, even with a token, and
    // while reconnecting only without one. Pairing and connected never ask for it. The linked
    // workspace shows when connected, and otherwise only if an offline workspace exists.
    const Case cases[] = {
        {ConnectionStatus::disconnected, false, false, true, false},
        {ConnectionStatus::disconnected, true, true, true, true},
        {ConnectionStatus::pairing, false, false, false, false},
        {ConnectionStatus::pairing, true, false, false, false},
        {ConnectionStatus::connected, false, false, false, true},
        {ConnectionStatus::connected, true, true, false, true},
        {ConnectionStatus::reconnecting, false, false, true, false},
        {ConnectionStatus::reconnecting, true, false, false, false},
        {ConnectionStatus::reconnecting, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.status).toStdString() + (c.tokenStored ? " with token" : "") +
                     (c.offlineWorkspace ? " offline workspace" : ""));
        TestModelHarness harness;
        AppModel& model = harness.model();
        if (c.tokenStored) {
            // The token is saved for the server the model is using. An empty result means that
            // saving succeeded; otherwise the case stops, as its expectations assume a token.
            ASSERT_EQ(harness.cache().saveAuthToken("device-token", model.serverURL()),
                      std::nullopt);
        }
        model.setConnectionStatus(c.status);
        model.setHasOfflineWorkspace(c.offlineWorkspace);
        EXPECT_EQ(model.needsCloudLogin(), c.needsCloudLogin);
        EXPECT_EQ(model.showsLinkedWorkspace(), c.showsLinkedWorkspace);
    }
}

// The text property keeps what was typed, while serverURL() is worked out from it and must always
// give something usable.
TEST(AppModelState, ServerURLFallsBackToProductionWhenTheTextDoesNotParse) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    const QString production = BridgeServerConfig::productionURL().toString();
    struct Case {
        QString text;
        QString expected;
    };
    // The second row follows a valid address on the same model and still expects production, so
    // the last good URL is not kept. The last two fail on a space in the host and on an IPv6
    // bracket that is never closed.
    const Case cases[] = {
        {"http://127.0.0.1:4041", "http://127.0.0.1:4041"},
        {"", production},
        {"http://exa mple.test", production},
        {"http://[::1", production},
    };
    for (const Case& c : cases) {
        model.setServerURLString(c.text);
        EXPECT_EQ(model.serverURL().toString(), c.expected) << c.text.toStdString();
    }
}

TEST(AppModelState, LightingModeSelectionAndMappedUniversesAreTheirInputsAsTheyAre) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    // Neither mode is in the model's list, which holds only the blackout option at this point. The
    // setters take identifiers without looking them up.
    model.setSelectedModeId("party");
    model.setSelectedModeTo(QStringLiteral("stroby"));
    model.setSelectedModeLerp(1.7); // not clamped
    EXPECT_EQ(model.lightingModeSelection(),
              (LightingModeSelection{"party", QStringLiteral("stroby"), 1.7}));

    // Universes come out in route order with duplicates kept: routes 1 and 3 both lead to Art-Net
    // universe 0 and route 5 to 7, giving 0, 0, 7. The Enttec and unmapped routes contribute
    // nothing.
    model.setRoutes({{1, UniverseRoute::ArtNet{0}},
                     {2, UniverseRoute::Enttec{}},
                     {3, UniverseRoute::ArtNet{0}},
                     {4, UniverseRoute::Unmapped{}},
                     {5, UniverseRoute::ArtNet{7}}});
    EXPECT_EQ(model.mappedArtNetUniverses(), (std::vector<std::int64_t>{0, 0, 7}));
    model.setRoutes({});
    EXPECT_TRUE(model.mappedArtNetUniverses().empty());
}

// Nothing is captured in this test: the count follows from the active identifier and the device
// list alone.
TEST(AppModelState, CaptureChannelCountIsTwoOnlyForTheActiveMixer) {
    TestModelHarness harness;
    AppModel& model = harness.model();
    // The first two devices have the same flags, so being a USB input is not enough to get a
    // channel count; only the entry recognised as a mixer does.
    model.setAudioInputDevices({{"usb-mixer", "DJM-A9", true, false},
                                {"usb-card", "Scarlett 2i2", true, false},
                                {"builtin", "Built-in Audio", false, true}});
    struct Case {
        std::optional<QString> active;
        std::optional<std::int64_t> expected;
    };
    // No value means that no particular count is asked for. That is the answer for ordinary
    // inputs, for no active input, and for an identifier that is missing from the list, as after
    // unplugging.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("usb-mixer"), 2},
        {QStringLiteral("usb-card"), std::nullopt},
        {QStringLiteral("builtin"), std::nullopt},
        {QStringLiteral("unplugged"), std::nullopt},
    };
    for (const Case& c : cases) {
        // All cases share one model, so the rows after the mixer also show that its count of two
        // does not linger.
        model.setActiveAudioDeviceUID(c.active);
        EXPECT_EQ(model.captureChannelCount(), c.expected)
            << c.active.value_or("none").toStdString();
    }
}

TEST(AppModelState, NavigationAndStatusValues) {
    // Each status must survive the way to its text and back. A new status has to be added to this
    // list by hand to be covered.
    for (ConnectionStatus status : {ConnectionStatus::disconnected, ConnectionStatus::pairing,
                                    ConnectionStatus::connected, ConnectionStatus::reconnecting}) {
        EXPECT_EQ(connectionStatusFromRawValue(rawValue(status)), status);
        // A status hashes like its text, so the two must be changed together.
        EXPECT_EQ(qHash(status), qHash(rawValue(status)));
    }
    EXPECT_EQ(rawValue(ConnectionStatus::reconnecting), "reconnecting");
    // Matching is exact: different capitals, a trailing space or an unknown word give no status
    // instead of a guess.
    for (const char* other : {"", "Connected", "connected ", "offline"}) {
        EXPECT_EQ(connectionStatusFromRawValue(other), std::nullopt) << other;
    }

    EXPECT_EQ(homeControlFromRawValue("mode"), HomeControl::mode);
    EXPECT_EQ(homeControlFromRawValue("color"), HomeControl::color);
    // The same exactness holds here; a different spelling is not accepted.
    EXPECT_EQ(homeControlFromRawValue("colour"), std::nullopt);
    EXPECT_EQ(qHash(HomeControl::color), qHash(QStringLiteral("color")));

    // A universe screen is equal to another only if the number matches too, so going from universe
    // 3 to 4 counts as a change of screen.
    EXPECT_EQ(BridgeScreen::universe(3), BridgeScreen::universe(3));
    EXPECT_NE(BridgeScreen::universe(3), BridgeScreen::universe(4));
    EXPECT_NE(BridgeScreen::universe(3), BridgeScreen::home());
    EXPECT_EQ(BridgeScreen::patch(), BridgeScreen::patch());
    EXPECT_NE(BridgeScreen::patch(), BridgeScreen::connections());
}

} // namespace
} // namespace harlune
