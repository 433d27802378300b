/*
 * Builds the model from its service bundle, takes it down again, and holds the derived properties
 * and the setters of the published state. Audio reaches the output loop through a hop source made
 * here, the loop takes over the engine, and its results come back to the model as snapshots. A
 * plain setter stores and announces through one shared helper; a setter whose value the output
 * loop needs stores it, hands the settings over and announces last. Derived properties are
 * computed from the fields on each read, so a setter of one of their inputs also raises their
 * signals. Teardown cancels the tasks before it shuts the loop down, and that order must stay.
 */
#include "model/AppModel.h"

#include "audio/AudioInputSelection.h"
#include "audio/HopQueue.h"
#include "cloud/BridgeServerConfig.h"
#include "dmx/ArtNetDiagnosis.h"

namespace harlune {

namespace {

// The server base URL as absolute text, from the process arguments.
QString serverURLText(const QStringList& arguments) {
    // The text is only the starting value of serverURLString_; serverURL() parses it again on each
    // read, so a later setServerURLString takes effect without touching the arguments.
    return BridgeServerConfig::resolve(arguments).toString();
}

} // namespace

// This list initialises routes_ before the constructor body runs, so the first syncOutputSettings
// already hands it to the output loop.
std::vector<UniverseRoute> AppModel::defaultRoutes() {
    return {
        {1, UniverseRoute::Enttec{}},
        {2, UniverseRoute::ArtNet{0}},
        {3, UniverseRoute::Unmapped{}},
        {4, UniverseRoute::Unmapped{}},
    };
}

// Also the initial value of dropDiagnostics_. Fields not set here keep the defaults of
// DropDiagnostics.
DropDiagnostics AppModel::startingDropDiagnostics() {
    DropDiagnostics diagnostics;
    diagnostics.status = QStringLiteral("Starting");
    diagnostics.architecture = QStringLiteral("Starting");
    return diagnostics;
}

ModelServices AppModel::complete(ModelServices services) {
    // The check has to run while services_ is being initialised. The reference members that follow
    // dereference the bundle's pointers (cache_ is *services_.cache), so a test in the constructor
    // body would come after a null pointer had been used.
    if (!services.isComplete()) {
        qFatal("AppModel: the service bundle is incomplete");
    }
    // Returning the by-value parameter moves it, so ownership of the services passes on to
    // services_.
    return services;
}

// services_ is declared before the other fields and is therefore initialised first. The server
// text is read from services_.arguments, the member, because the parameter has been moved from by
// then.
AppModel::AppModel(ModelServices services, QObject* parent)
    : QObject(parent), services_(complete(std::move(services))),
      serverURLString_(serverURLText(services_.arguments)) {
    // The services were made by the bundle's builder, in the model's order (harness, engine,
    // capture, outputs, discovery, monitor); none of them has started anything. The output loop
    // takes the engine; its thread starts with its first command. The device monitor is the one
    // that starts listening now.
    if (services_.outputThread) {
        // Capture and hop source share one queue, so the loop's own thread can take audio without
        // going through mic_.
        auto queue = std::make_shared<HopQueue>();
        mic_.setHopQueue(queue);
        // Moved only after mic_ has received its copy; in the other order mic_ would be handed an
        // empty pointer.
        hopSource_ = std::make_unique<QueueHopSource>(std::move(queue));
    } else {
        // Without an output thread the loop runs on the caller's thread, so its hops can come
        // straight from the capture and no queue is needed.
        hopSource_ = std::make_unique<CaptureHopSource>(mic_);
    }
    // hopSource_ must exist by now because it is dereferenced here. The engine moves into the
    // loop, so services_.engine must not be used afterwards; engine_ was bound to the object
    // earlier and still refers to it.
    output_ = std::make_unique<OutputLoop>(
        services_.outputThread ? OutputLoop::Executor::ownThread
                               : OutputLoop::Executor::inlineOnCaller,
        std::move(services_.engine),
        OutputLoop::Environment{*services_.scheduler, dmxOutput_, *hopSource_});
    // Set before the first settings go out, so that no snapshot following them lacks a receiver.
    // The lambda holds a bare this, which is one reason the destructor shuts the loop down itself.
    output_->setSnapshotReceiver(
        [this](const OutputSnapshot& snapshot) { applyOutputSnapshot(snapshot); });
    // Hands over the field defaults: USB output on, Art-Net off, desk not live and the default
    // routes. Later changes reach the loop through their setters.
    syncOutputSettings();
    // audioDeviceCancellable_ holds no subscription yet, so the published device list stays empty
    // until startAudioDeviceMonitoring takes it.
    audioDevices_.refresh();
    audioDevices_.startListening();
    // With a cached runtime, showsLinkedWorkspace() is true from the start although the link is
    // still disconnected.
    setHasOfflineWorkspace(cache_.hasOfflineRuntime());
}

AppModel::~AppModel() {
    // Cancelled first, so work resumed by the teardown below ends at its next check without
    // touching the model.
    for (const std::shared_ptr<ModelTask>& task :
         {patchPrefetchTask_, modeSelectionTask_, pairingTask_, autoConnectTask_}) {
        // A handle is null while its task has not been started or has been forgotten.
        if (task) {
            task->cancel();
        }
    }
    // Reaches the work that has no handle in the list above, such as a theme request or a show
    // switch.
    linkSession_.cancel();
    // Closed here by hand: left to member destruction, the channel would outlive
    // pendingShowChangedRevision_ and lastControlState_, which are declared after it and so
    // destroyed before it.
    showUpdatesTask_.reset();
    // The engine's script context goes with the output thread; answers it still owed reach
    // their cancelled tasks as abandoned.
    setTickTimer(nullptr);
    // Done in the body, while all fields still exist. Members declared after output_, among them
    // timers and task handles, would otherwise be gone before the loop ended. hopSource_ is
    // declared before output_ and so outlives it.
    output_->shutdown();
}

// --- Derived state

bool AppModel::showsLinkedWorkspace() const {
    // The setters of both inputs raise showsLinkedWorkspaceChanged; a further input added here
    // needs the same in its setter.
    return hasOfflineWorkspace_ || connectionStatus_ == ConnectionStatus::connected;
}

bool AppModel::needsCloudLogin() const {
    switch (connectionStatus_) {
    case ConnectionStatus::disconnected:
        return true;
    case ConnectionStatus::pairing:
    case ConnectionStatus::connected:
        return false;
    case ConnectionStatus::reconnecting:
        // The token is looked up for the current server, so the answer can change with the server
        // address alone, without a change of status.
        return !cache_.authToken(serverURL()).has_value();
    }
    // Reached only by a status that has no case above; it counts as not linked.
    return true;
}

QUrl AppModel::serverURL() const {
    const QUrl url(serverURLString_, QUrl::StrictMode);
    // Strict parsing refuses text that Qt's tolerant mode would repair, such as a stray percent
    // sign, and such text ends in the production server too.
    if (serverURLString_.isEmpty() || !url.isValid()) {
        return BridgeServerConfig::productionURL();
    }
    return url;
}

LightingModeSelection AppModel::lightingModeSelection() const {
    return {selectedModeId_, selectedModeTo_, selectedModeLerp_};
}

std::optional<std::int64_t> AppModel::captureChannelCount() const {
    if (!activeAudioDeviceUID_) {
        return std::nullopt;
    }
    // The UID is looked up in the published list, because the mixer is recognised by its device
    // name and the UID alone does not give that.
    const auto device = std::find_if(
        audioInputDevices_.begin(), audioInputDevices_.end(),
        [this](const AudioInputDeviceInfo& d) { return d.uid == *activeAudioDeviceUID_; });
    // The end test must come first, since the name test dereferences the iterator. A chosen device
    // that has left the list gives no count, like one that is not the mixer.
    if (device == audioInputDevices_.end() ||
        !AudioInputSelection::isPioneerMixerName(device->name)) {
        return std::nullopt;
    }
    return 2;
}

std::vector<std::int64_t> AppModel::mappedArtNetUniverses() const {
    // For the default routes the result is one entry, universe 0; the USB and unmapped routes add
    // nothing.
    return ArtNetDiagnosis::mappedArtNetUniverses(routes_);
}

bool AppModel::localModeChoiceOwnsMode() const {
    // A handle that is not null counts as a running push, so it must be cleared when the push
    // ends, or the cloud's mode would stay shut out. The comparison is strict: with a window
    // ending at 100.6 s, the choice owns the mode at 100.5 s and no longer at 100.6 s. The initial
    // minus infinity makes it false until a local choice is made.
    return modeSelectionTask_ != nullptr || pendingModeSelection_.has_value() ||
           services_.scheduler->clock().now() < modeSelectionOwnedUntil_;
}

void AppModel::setTickTimer(std::unique_ptr<Timer> timer) {
    // Assigned before the signal, so a listener that reads isListening() sees the new state. The
    // signal also goes out when null replaces null.
    tickTimer_ = std::move(timer);
    emit listeningChanged();
}

// --- Published state: assign, then announce, also an equal value.

template <typename T>
void AppModel::publish(T& field, T value, void (AppModel::*changed)(), Field which) {
    // T is deduced from both the field and the value, so a setter must take exactly the field's
    // type: a QString offered for an optional QString field does not compile.
    field = std::move(value);
    announce(changed, which);
}

void AppModel::announce(void (AppModel::*changed)(), Field which) {
    // The property's own signal goes first, anyChanged second. A directly connected slot runs
    // inside this call and may assign again, in which case the inner anyChanged arrives before the
    // outer one.
    emit(this->*changed)();
    emit anyChanged(which);
}

void AppModel::setConnectionStatus(ConnectionStatus value) {
    publish(connectionStatus_, std::move(value), &AppModel::connectionStatusChanged,
            Field::connectionStatus);
    // Both properties read connectionStatus_. They are announced after the field is stored,
    // whether or not their result differs.
    emit showsLinkedWorkspaceChanged();
    emit needsCloudLoginChanged();
}

void AppModel::setScreen(BridgeScreen value) {
    publish(screen_, std::move(value), &AppModel::screenChanged, Field::screen);
}

void AppModel::setHomeControl(std::optional<HomeControl> value) {
    publish(homeControl_, std::move(value), &AppModel::homeControlChanged, Field::homeControl);
}

void AppModel::setModeControlTab(QString value) {
    publish(modeControlTab_, std::move(value), &AppModel::modeControlTabChanged,
            Field::modeControlTab);
}

void AppModel::setShowingDropDiagnostics(bool value) {
    publish(showingDropDiagnostics_, std::move(value), &AppModel::showingDropDiagnosticsChanged,
            Field::showingDropDiagnostics);
}

void AppModel::setArtnetHost(QString value) {
    artnetHost_ = std::move(value);
    syncOutputSettings();
    announce(&AppModel::artnetHostChanged, Field::artnetHost);
}

void AppModel::setArtnetEnabled(bool value) {
    artnetEnabled_ = value;
    syncOutputSettings();
    announce(&AppModel::artnetEnabledChanged, Field::artnetEnabled);
}

// The health check reads this setting and the output loop does not need it, so a plain publish is
// enough.
void AppModel::setArtnetAutoFix(bool value) {
    publish(artnetAutoFix_, std::move(value), &AppModel::artnetAutoFixChanged,
            Field::artnetAutoFix);
}

void AppModel::setArtnetDiscoveryState(ArtNetDiscoveryState value) {
    publish(artnetDiscoveryState_, std::move(value), &AppModel::artnetDiscoveryStateChanged,
            Field::artnetDiscoveryState);
}

void AppModel::setArtnetHealth(ArtNetHealth value) {
    publish(artnetHealth_, std::move(value), &AppModel::artnetHealthChanged, Field::artnetHealth);
}

void AppModel::setArtnetLastAutoFix(std::optional<QString> value) {
    publish(artnetLastAutoFix_, std::move(value), &AppModel::artnetLastAutoFixChanged,
            Field::artnetLastAutoFix);
}

void AppModel::setArtnetPacketsPerSecond(std::int64_t value) {
    publish(artnetPacketsPerSecond_, std::move(value), &AppModel::artnetPacketsPerSecondChanged,
            Field::artnetPacketsPerSecond);
}

// Passes the switch to the output loop; closing the serial port when it goes off belongs to
// persistEnttecConfig.
void AppModel::setEnttecEnabled(bool value) {
    enttecEnabled_ = value;
    syncOutputSettings();
    announce(&AppModel::enttecEnabledChanged, Field::enttecEnabled);
}

void AppModel::setServerURLString(QString value) {
    publish(serverURLString_, std::move(value), &AppModel::serverURLStringChanged,
            Field::serverURLString);
    emit serverURLChanged();
    // While reconnecting, moving to a server that has no stored token turns needsCloudLogin() from
    // false to true.
    emit needsCloudLoginChanged();
}

// Replaces the whole list, so an edit of one route must pass the others along in their order.
void AppModel::setRoutes(std::vector<UniverseRoute> value) {
    routes_ = std::move(value);
    syncOutputSettings();
    announce(&AppModel::routesChanged, Field::routes);
    emit mappedArtNetUniversesChanged();
}

void AppModel::setMicTrace(MicBandTrace value) {
    publish(micTrace_, std::move(value), &AppModel::micTraceChanged, Field::micTrace);
}

void AppModel::setBeatReadout(BeatReadout value) {
    publish(beatReadout_, std::move(value), &AppModel::beatReadoutChanged, Field::beatReadout);
}

void AppModel::setLightingPlot(LightingPlot value) {
    publish(lightingPlot_, std::move(value), &AppModel::lightingPlotChanged, Field::lightingPlot);
}

void AppModel::setLiveScheme(QList<ThemePaletteColor> value) {
    publish(liveScheme_, std::move(value), &AppModel::liveSchemeChanged, Field::liveScheme);
}

void AppModel::setInterpretationTree(std::optional<InterpretationTree> value) {
    publish(interpretationTree_, std::move(value), &AppModel::interpretationTreeChanged,
            Field::interpretationTree);
}

void AppModel::setAudioInputKind(AudioInputSourceKind value) {
    publish(audioInputKind_, std::move(value), &AppModel::audioInputKindChanged,
            Field::audioInputKind);
}

void AppModel::setAudioInputDisplayName(QString value) {
    publish(audioInputDisplayName_, std::move(value), &AppModel::audioInputDisplayNameChanged,
            Field::audioInputDisplayName);
}

void AppModel::setAudioInputDevices(std::vector<AudioInputDeviceInfo> value) {
    publish(audioInputDevices_, std::move(value), &AppModel::audioInputDevicesChanged,
            Field::audioInputDevices);
    // The count can change while the chosen UID stays: when the mixer leaves the list, it goes
    // from 2 to none.
    emit captureChannelCountChanged();
}

void AppModel::setPreferMicrophoneOverUSB(bool value) {
    publish(preferMicrophoneOverUSB_, std::move(value), &AppModel::preferMicrophoneOverUSBChanged,
            Field::preferMicrophoneOverUSB);
}

void AppModel::setDmxPreview(DmxBuffers value) {
    publish(dmxPreview_, std::move(value), &AppModel::dmxPreviewChanged, Field::dmxPreview);
}

void AppModel::setStatusMessage(QString value) {
    publish(statusMessage_, std::move(value), &AppModel::statusMessageChanged,
            Field::statusMessage);
}

void AppModel::setAppUpdateDownloadURL(std::optional<QUrl> value) {
    publish(appUpdateDownloadURL_, std::move(value), &AppModel::appUpdateDownloadURLChanged,
            Field::appUpdateDownloadURL);
}

void AppModel::setSessionInfo(std::optional<BridgeSessionInfo> value) {
    publish(sessionInfo_, std::move(value), &AppModel::sessionInfoChanged, Field::sessionInfo);
}

void AppModel::setShows(QList<ShowOption> value) {
    publish(shows_, std::move(value), &AppModel::showsChanged, Field::shows);
}

void AppModel::setSelectedShowId(std::optional<QString> value) {
    publish(selectedShowId_, std::move(value), &AppModel::selectedShowIdChanged,
            Field::selectedShowId);
}

void AppModel::setIsSwitchingShow(bool value) {
    publish(isSwitchingShow_, std::move(value), &AppModel::isSwitchingShowChanged,
            Field::isSwitchingShow);
}

void AppModel::setShowPatch(std::optional<ShowPatch> value) {
    publish(showPatch_, std::move(value), &AppModel::showPatchChanged, Field::showPatch);
}

void AppModel::setLightingModes(QList<LightingModeOption> value) {
    publish(lightingModes_, std::move(value), &AppModel::lightingModesChanged,
            Field::lightingModes);
}

// The mode, the next mode and the blend form one selection but are stored and announced one by
// one. Going from {a, none, 0} to {b, c, 0.5} in field order, a listener reads {b, none, 0}, then
// {b, c, 0}, then {b, c, 0.5}. Code that needs a whole selection must not act on the first signal.
void AppModel::setSelectedModeId(QString value) {
    publish(selectedModeId_, std::move(value), &AppModel::selectedModeIdChanged,
            Field::selectedModeId);
    emit lightingModeSelectionChanged();
}

void AppModel::setSelectedModeTo(std::optional<QString> value) {
    publish(selectedModeTo_, std::move(value), &AppModel::selectedModeToChanged,
            Field::selectedModeTo);
    emit lightingModeSelectionChanged();
}

void AppModel::setSelectedModeLerp(double value) {
    publish(selectedModeLerp_, std::move(value), &AppModel::selectedModeLerpChanged,
            Field::selectedModeLerp);
    emit lightingModeSelectionChanged();
}

void AppModel::setThemes(QList<ThemeOption> value) {
    publish(themes_, std::move(value), &AppModel::themesChanged, Field::themes);
}

// Publishes the name only; handing a theme to the engine or the cloud is left to the operations,
// such as selectTheme.
void AppModel::setSelectedThemeName(QString value) {
    publish(selectedThemeName_, std::move(value), &AppModel::selectedThemeNameChanged,
            Field::selectedThemeName);
}

void AppModel::setIsUpdatingControl(bool value) {
    publish(isUpdatingControl_, std::move(value), &AppModel::isUpdatingControlChanged,
            Field::isUpdatingControl);
}

void AppModel::setIsShiftingInterpretation(bool value) {
    publish(isShiftingInterpretation_, std::move(value), &AppModel::isShiftingInterpretationChanged,
            Field::isShiftingInterpretation);
}

// Only the published flag. Who holds the drop is kept in dropHoldSources_, which beginForcedDrop
// and endForcedDrop change.
void AppModel::setIsDropHeld(bool value) {
    publish(isDropHeld_, std::move(value), &AppModel::isDropHeldChanged, Field::isDropHeld);
}

void AppModel::setDropDiagnostics(DropDiagnostics value) {
    publish(dropDiagnostics_, std::move(value), &AppModel::dropDiagnosticsChanged,
            Field::dropDiagnostics);
}

// Like the other desk setters, this hands over the complete settings each time, so changing
// several desk values passes through the states in between. The desk does not send by itself: the
// screen calls outputMergedDmx after its edit.
void AppModel::setDeskLive(bool value) {
    deskLive_ = value;
    syncOutputSettings();
    announce(&AppModel::deskLiveChanged, Field::deskLive);
}

void AppModel::setDeskUniverse(std::int64_t value) {
    deskUniverse_ = value;
    syncOutputSettings();
    announce(&AppModel::deskUniverseChanged, Field::deskUniverse);
}

// Replaces all levels at once and keeps the length it is given; the desk starts with 24 levels at
// 0.
void AppModel::setDeskLevels(std::vector<double> value) {
    deskLevels_ = std::move(value);
    syncOutputSettings();
    announce(&AppModel::deskLevelsChanged, Field::deskLevels);
}

void AppModel::setDeskGrandMaster(double value) {
    deskGrandMaster_ = value;
    syncOutputSettings();
    announce(&AppModel::deskGrandMasterChanged, Field::deskGrandMaster);
}

void AppModel::setDeskBlackout(bool value) {
    deskBlackout_ = value;
    syncOutputSettings();
    announce(&AppModel::deskBlackoutChanged, Field::deskBlackout);
}

void AppModel::setHasOfflineWorkspace(bool value) {
    publish(hasOfflineWorkspace_, std::move(value), &AppModel::hasOfflineWorkspaceChanged,
            Field::hasOfflineWorkspace);
    // needsCloudLogin() does not read this flag, so only the one derived property is announced.
    emit showsLinkedWorkspaceChanged();
}

void AppModel::setActiveAudioDeviceUID(std::optional<QString> value) {
    publish(activeAudioDeviceUID_, std::move(value), &AppModel::activeAudioDeviceUIDChanged,
            Field::activeAudioDeviceUID);
    // The count depends on this UID and on the device list, so when both change the signal comes
    // twice, the first time with one of them still old.
    emit captureChannelCountChanged();
}

} // namespace harlune
