#include "model/AppModel.h"

#include "audio/AudioInputSelection.h"
#include "cloud/BridgeServerConfig.h"
#include "dmx/ArtNetDiagnosis.h"

namespace harlune {

namespace {

// The server base URL as absolute text, from the process arguments.
QString serverURLText(const QStringList& arguments) {
    return BridgeServerConfig::resolve(arguments).toString();
}

} // namespace

std::vector<UniverseRoute> AppModel::defaultRoutes() {
    return {
        {1, UniverseRoute::Enttec{}},
        {2, UniverseRoute::ArtNet{0}},
        {3, UniverseRoute::Unmapped{}},
        {4, UniverseRoute::Unmapped{}},
    };
}

DropDiagnostics AppModel::startingDropDiagnostics() {
    DropDiagnostics diagnostics;
    diagnostics.status = QStringLiteral("Starting");
    diagnostics.architecture = QStringLiteral("Starting");
    return diagnostics;
}

ModelServices AppModel::complete(ModelServices services) {
    if (!services.isComplete()) {
        qFatal("AppModel: the service bundle is incomplete");
    }
    return services;
}

AppModel::AppModel(ModelServices services, QObject* parent)
    : QObject(parent), services_(complete(std::move(services))),
      serverURLString_(serverURLText(services_.arguments)) {
    // The services were made by the bundle's builder, in the model's order (harness, engine,
    // capture, outputs, discovery, monitor); none of them has started anything. The device
    // monitor is the one that starts listening now.
    audioDevices_.refresh();
    audioDevices_.startListening();
    setHasOfflineWorkspace(cache_.hasOfflineRuntime());
}

AppModel::~AppModel() {
    // Cancelled first, so work resumed by the teardown below ends at its next check without
    // touching the model.
    for (const std::shared_ptr<ModelTask>& task :
         {patchPrefetchTask_, modeSelectionTask_, pairingTask_, autoConnectTask_}) {
        if (task) {
            task->cancel();
        }
    }
    showUpdatesTask_.reset();
}

// --- Derived state

bool AppModel::showsLinkedWorkspace() const {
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
        return !cache_.authToken(serverURL()).has_value();
    }
    return true;
}

QUrl AppModel::serverURL() const {
    const QUrl url(serverURLString_, QUrl::StrictMode);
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
    const auto device = std::find_if(
        audioInputDevices_.begin(), audioInputDevices_.end(),
        [this](const AudioInputDeviceInfo& d) { return d.uid == *activeAudioDeviceUID_; });
    if (device == audioInputDevices_.end() ||
        !AudioInputSelection::isPioneerMixerName(device->name)) {
        return std::nullopt;
    }
    return 2;
}

std::vector<std::int64_t> AppModel::mappedArtNetUniverses() const {
    return ArtNetDiagnosis::mappedArtNetUniverses(routes_);
}

bool AppModel::localModeChoiceOwnsMode() const {
    return modeSelectionTask_ != nullptr || pendingModeSelection_.has_value() ||
           services_.scheduler->clock().now() < modeSelectionOwnedUntil_;
}

void AppModel::setTickTimer(std::unique_ptr<Timer> timer) {
    tickTimer_ = std::move(timer);
    emit listeningChanged();
}

// --- Published state: assign, then announce, also an equal value.

void AppModel::setConnectionStatus(ConnectionStatus value) {
    connectionStatus_ = std::move(value);
    emit connectionStatusChanged();
    emit anyChanged(Field::connectionStatus);
    emit showsLinkedWorkspaceChanged();
    emit needsCloudLoginChanged();
}

void AppModel::setScreen(BridgeScreen value) {
    screen_ = std::move(value);
    emit screenChanged();
    emit anyChanged(Field::screen);
}

void AppModel::setHomeControl(std::optional<HomeControl> value) {
    homeControl_ = std::move(value);
    emit homeControlChanged();
    emit anyChanged(Field::homeControl);
}

void AppModel::setModeControlTab(QString value) {
    modeControlTab_ = std::move(value);
    emit modeControlTabChanged();
    emit anyChanged(Field::modeControlTab);
}

void AppModel::setShowingDropDiagnostics(bool value) {
    showingDropDiagnostics_ = std::move(value);
    emit showingDropDiagnosticsChanged();
    emit anyChanged(Field::showingDropDiagnostics);
}

void AppModel::setArtnetHost(QString value) {
    artnetHost_ = std::move(value);
    emit artnetHostChanged();
    emit anyChanged(Field::artnetHost);
}

void AppModel::setArtnetEnabled(bool value) {
    artnetEnabled_ = std::move(value);
    emit artnetEnabledChanged();
    emit anyChanged(Field::artnetEnabled);
}

void AppModel::setArtnetAutoFix(bool value) {
    artnetAutoFix_ = std::move(value);
    emit artnetAutoFixChanged();
    emit anyChanged(Field::artnetAutoFix);
}

void AppModel::setArtnetDiscoveryState(ArtNetDiscoveryState value) {
    artnetDiscoveryState_ = std::move(value);
    emit artnetDiscoveryStateChanged();
    emit anyChanged(Field::artnetDiscoveryState);
}

void AppModel::setArtnetHealth(ArtNetHealth value) {
    artnetHealth_ = std::move(value);
    emit artnetHealthChanged();
    emit anyChanged(Field::artnetHealth);
}

void AppModel::setArtnetLastAutoFix(std::optional<QString> value) {
    artnetLastAutoFix_ = std::move(value);
    emit artnetLastAutoFixChanged();
    emit anyChanged(Field::artnetLastAutoFix);
}

void AppModel::setArtnetPacketsPerSecond(std::int64_t value) {
    artnetPacketsPerSecond_ = std::move(value);
    emit artnetPacketsPerSecondChanged();
    emit anyChanged(Field::artnetPacketsPerSecond);
}

void AppModel::setEnttecEnabled(bool value) {
    enttecEnabled_ = std::move(value);
    emit enttecEnabledChanged();
    emit anyChanged(Field::enttecEnabled);
}

void AppModel::setServerURLString(QString value) {
    serverURLString_ = std::move(value);
    emit serverURLStringChanged();
    emit anyChanged(Field::serverURLString);
    emit serverURLChanged();
    emit needsCloudLoginChanged();
}

void AppModel::setRoutes(std::vector<UniverseRoute> value) {
    routes_ = std::move(value);
    emit routesChanged();
    emit anyChanged(Field::routes);
    emit mappedArtNetUniversesChanged();
}

void AppModel::setMicTrace(MicBandTrace value) {
    micTrace_ = std::move(value);
    emit micTraceChanged();
    emit anyChanged(Field::micTrace);
}

void AppModel::setBeatReadout(BeatReadout value) {
    beatReadout_ = std::move(value);
    emit beatReadoutChanged();
    emit anyChanged(Field::beatReadout);
}

void AppModel::setLightingPlot(LightingPlot value) {
    lightingPlot_ = std::move(value);
    emit lightingPlotChanged();
    emit anyChanged(Field::lightingPlot);
}

void AppModel::setLiveScheme(QList<ThemePaletteColor> value) {
    liveScheme_ = std::move(value);
    emit liveSchemeChanged();
    emit anyChanged(Field::liveScheme);
}

void AppModel::setInterpretationTree(std::optional<InterpretationTree> value) {
    interpretationTree_ = std::move(value);
    emit interpretationTreeChanged();
    emit anyChanged(Field::interpretationTree);
}

void AppModel::setAudioInputKind(AudioInputSourceKind value) {
    audioInputKind_ = std::move(value);
    emit audioInputKindChanged();
    emit anyChanged(Field::audioInputKind);
}

void AppModel::setAudioInputDisplayName(QString value) {
    audioInputDisplayName_ = std::move(value);
    emit audioInputDisplayNameChanged();
    emit anyChanged(Field::audioInputDisplayName);
}

void AppModel::setAudioInputDevices(std::vector<AudioInputDeviceInfo> value) {
    audioInputDevices_ = std::move(value);
    emit audioInputDevicesChanged();
    emit anyChanged(Field::audioInputDevices);
    emit captureChannelCountChanged();
}

void AppModel::setPreferMicrophoneOverUSB(bool value) {
    preferMicrophoneOverUSB_ = std::move(value);
    emit preferMicrophoneOverUSBChanged();
    emit anyChanged(Field::preferMicrophoneOverUSB);
}

void AppModel::setDmxPreview(DmxBuffers value) {
    dmxPreview_ = std::move(value);
    emit dmxPreviewChanged();
    emit anyChanged(Field::dmxPreview);
}

void AppModel::setStatusMessage(QString value) {
    statusMessage_ = std::move(value);
    emit statusMessageChanged();
    emit anyChanged(Field::statusMessage);
}

void AppModel::setAppUpdateDownloadURL(std::optional<QUrl> value) {
    appUpdateDownloadURL_ = std::move(value);
    emit appUpdateDownloadURLChanged();
    emit anyChanged(Field::appUpdateDownloadURL);
}

void AppModel::setSessionInfo(std::optional<BridgeSessionInfo> value) {
    sessionInfo_ = std::move(value);
    emit sessionInfoChanged();
    emit anyChanged(Field::sessionInfo);
}

void AppModel::setShows(QList<ShowOption> value) {
    shows_ = std::move(value);
    emit showsChanged();
    emit anyChanged(Field::shows);
}

void AppModel::setSelectedShowId(std::optional<QString> value) {
    selectedShowId_ = std::move(value);
    emit selectedShowIdChanged();
    emit anyChanged(Field::selectedShowId);
}

void AppModel::setIsSwitchingShow(bool value) {
    isSwitchingShow_ = std::move(value);
    emit isSwitchingShowChanged();
    emit anyChanged(Field::isSwitchingShow);
}

void AppModel::setShowPatch(std::optional<ShowPatch> value) {
    showPatch_ = std::move(value);
    emit showPatchChanged();
    emit anyChanged(Field::showPatch);
}

void AppModel::setLightingModes(QList<LightingModeOption> value) {
    lightingModes_ = std::move(value);
    emit lightingModesChanged();
    emit anyChanged(Field::lightingModes);
}

void AppModel::setSelectedModeId(QString value) {
    selectedModeId_ = std::move(value);
    emit selectedModeIdChanged();
    emit anyChanged(Field::selectedModeId);
    emit lightingModeSelectionChanged();
}

void AppModel::setSelectedModeTo(std::optional<QString> value) {
    selectedModeTo_ = std::move(value);
    emit selectedModeToChanged();
    emit anyChanged(Field::selectedModeTo);
    emit lightingModeSelectionChanged();
}

void AppModel::setSelectedModeLerp(double value) {
    selectedModeLerp_ = std::move(value);
    emit selectedModeLerpChanged();
    emit anyChanged(Field::selectedModeLerp);
    emit lightingModeSelectionChanged();
}

void AppModel::setThemes(QList<ThemeOption> value) {
    themes_ = std::move(value);
    emit themesChanged();
    emit anyChanged(Field::themes);
}

void AppModel::setSelectedThemeName(QString value) {
    selectedThemeName_ = std::move(value);
    emit selectedThemeNameChanged();
    emit anyChanged(Field::selectedThemeName);
}

void AppModel::setIsUpdatingControl(bool value) {
    isUpdatingControl_ = std::move(value);
    emit isUpdatingControlChanged();
    emit anyChanged(Field::isUpdatingControl);
}

void AppModel::setIsShiftingInterpretation(bool value) {
    isShiftingInterpretation_ = std::move(value);
    emit isShiftingInterpretationChanged();
    emit anyChanged(Field::isShiftingInterpretation);
}

void AppModel::setIsDropHeld(bool value) {
    isDropHeld_ = std::move(value);
    emit isDropHeldChanged();
    emit anyChanged(Field::isDropHeld);
}

void AppModel::setDropDiagnostics(DropDiagnostics value) {
    dropDiagnostics_ = std::move(value);
    emit dropDiagnosticsChanged();
    emit anyChanged(Field::dropDiagnostics);
}

void AppModel::setDeskLive(bool value) {
    deskLive_ = std::move(value);
    emit deskLiveChanged();
    emit anyChanged(Field::deskLive);
}

void AppModel::setDeskUniverse(std::int64_t value) {
    deskUniverse_ = std::move(value);
    emit deskUniverseChanged();
    emit anyChanged(Field::deskUniverse);
}

void AppModel::setDeskLevels(std::vector<double> value) {
    deskLevels_ = std::move(value);
    emit deskLevelsChanged();
    emit anyChanged(Field::deskLevels);
}

void AppModel::setDeskGrandMaster(double value) {
    deskGrandMaster_ = std::move(value);
    emit deskGrandMasterChanged();
    emit anyChanged(Field::deskGrandMaster);
}

void AppModel::setDeskBlackout(bool value) {
    deskBlackout_ = std::move(value);
    emit deskBlackoutChanged();
    emit anyChanged(Field::deskBlackout);
}

void AppModel::setHasOfflineWorkspace(bool value) {
    hasOfflineWorkspace_ = std::move(value);
    emit hasOfflineWorkspaceChanged();
    emit anyChanged(Field::hasOfflineWorkspace);
    emit showsLinkedWorkspaceChanged();
}

void AppModel::setActiveAudioDeviceUID(std::optional<QString> value) {
    activeAudioDeviceUID_ = std::move(value);
    emit activeAudioDeviceUIDChanged();
    emit anyChanged(Field::activeAudioDeviceUID);
    emit captureChannelCountChanged();
}

} // namespace harlune
