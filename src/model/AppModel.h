#pragma once
// The one coordinator of the bridge. The application creates a single `AppModel` and keeps it
// for the life of the process; it owns every service (the `ModelServices` bundle) and publishes
// the state that every screen shows. Screens read the published properties, connect to their
// change signals and call the model's operations; nothing else writes the published state.
//
// Every published property announces every assignment through its own NOTIFY signal and
// `anyChanged`, also when the value did not change; a writer that must spare the screens compares
// first. Derived properties are computed on each read and announce with every assignment to one
// of their inputs.
//
// Construction starts nothing but the device monitor's listener: no timer, no socket, no
// capture, no request, no microphone prompt.
//
// Main thread only: every operation, field access and derived property.

#include "audio/AudioBands.h"
#include "audio/AudioInputDeviceInfo.h"
#include "audio/AudioInputSourceKind.h"
#include "cloud/BridgeAPIRecords.h"
#include "cloud/CloudResult.h"
#include "core/Expected.h"
#include "core/ScopedConnection.h"
#include "dmx/ArtNetDiscoveryState.h"
#include "dmx/ArtNetHealth.h"
#include "dmx/DmxOutputRouter.h"
#include "dmx/UniverseRoute.h"
#include "model/ConnectionStatus.h"
#include "model/ModelServices.h"
#include "model/ModelTask.h"
#include "model/OutputLoop.h"
#include "show/BootstrapViewData.h"
#include "show/DropDiagnostics.h"
#include "show/InterpretationTree.h"
#include "show/LightingModeSelection.h"
#include "show/LightingPlot.h"
#include "show/ShowPatch.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace harlune {

class BridgeAPIClient;

class AppModel final : public QObject {
    Q_OBJECT

    Q_PROPERTY(ConnectionStatus connectionStatus READ connectionStatus WRITE setConnectionStatus
                   NOTIFY connectionStatusChanged)
    Q_PROPERTY(BridgeScreen screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(std::optional<HomeControl> homeControl READ homeControl WRITE setHomeControl NOTIFY
                   homeControlChanged)
    Q_PROPERTY(QString modeControlTab READ modeControlTab WRITE setModeControlTab NOTIFY
                   modeControlTabChanged)
    Q_PROPERTY(bool showingDropDiagnostics READ showingDropDiagnostics WRITE
                   setShowingDropDiagnostics NOTIFY showingDropDiagnosticsChanged)
    Q_PROPERTY(QString artnetHost READ artnetHost WRITE setArtnetHost NOTIFY artnetHostChanged)
    Q_PROPERTY(
        bool artnetEnabled READ artnetEnabled WRITE setArtnetEnabled NOTIFY artnetEnabledChanged)
    Q_PROPERTY(
        bool artnetAutoFix READ artnetAutoFix WRITE setArtnetAutoFix NOTIFY artnetAutoFixChanged)
    Q_PROPERTY(ArtNetDiscoveryState artnetDiscoveryState READ artnetDiscoveryState WRITE
                   setArtnetDiscoveryState NOTIFY artnetDiscoveryStateChanged)
    Q_PROPERTY(ArtNetHealth artnetHealth READ artnetHealth WRITE setArtnetHealth NOTIFY
                   artnetHealthChanged)
    Q_PROPERTY(std::optional<QString> artnetLastAutoFix READ artnetLastAutoFix WRITE
                   setArtnetLastAutoFix NOTIFY artnetLastAutoFixChanged)
    Q_PROPERTY(std::int64_t artnetPacketsPerSecond READ artnetPacketsPerSecond WRITE
                   setArtnetPacketsPerSecond NOTIFY artnetPacketsPerSecondChanged)
    Q_PROPERTY(
        bool enttecEnabled READ enttecEnabled WRITE setEnttecEnabled NOTIFY enttecEnabledChanged)
    Q_PROPERTY(QString serverURLString READ serverURLString WRITE setServerURLString NOTIFY
                   serverURLStringChanged)
    Q_PROPERTY(std::vector<UniverseRoute> routes READ routes WRITE setRoutes NOTIFY routesChanged)
    Q_PROPERTY(MicBandTrace micTrace READ micTrace WRITE setMicTrace NOTIFY micTraceChanged)
    Q_PROPERTY(
        BeatReadout beatReadout READ beatReadout WRITE setBeatReadout NOTIFY beatReadoutChanged)
    Q_PROPERTY(LightingPlot lightingPlot READ lightingPlot WRITE setLightingPlot NOTIFY
                   lightingPlotChanged)
    Q_PROPERTY(QList<ThemePaletteColor> liveScheme READ liveScheme WRITE setLiveScheme NOTIFY
                   liveSchemeChanged)
    Q_PROPERTY(std::optional<InterpretationTree> interpretationTree READ interpretationTree WRITE
                   setInterpretationTree NOTIFY interpretationTreeChanged)
    Q_PROPERTY(AudioInputSourceKind audioInputKind READ audioInputKind WRITE setAudioInputKind
                   NOTIFY audioInputKindChanged)
    Q_PROPERTY(QString audioInputDisplayName READ audioInputDisplayName WRITE
                   setAudioInputDisplayName NOTIFY audioInputDisplayNameChanged)
    Q_PROPERTY(std::vector<AudioInputDeviceInfo> audioInputDevices READ audioInputDevices WRITE
                   setAudioInputDevices NOTIFY audioInputDevicesChanged)
    Q_PROPERTY(bool preferMicrophoneOverUSB READ preferMicrophoneOverUSB WRITE
                   setPreferMicrophoneOverUSB NOTIFY preferMicrophoneOverUSBChanged)
    Q_PROPERTY(DmxBuffers dmxPreview READ dmxPreview WRITE setDmxPreview NOTIFY dmxPreviewChanged)
    Q_PROPERTY(
        QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(std::optional<QUrl> appUpdateDownloadURL READ appUpdateDownloadURL WRITE
                   setAppUpdateDownloadURL NOTIFY appUpdateDownloadURLChanged)
    Q_PROPERTY(std::optional<BridgeSessionInfo> sessionInfo READ sessionInfo WRITE setSessionInfo
                   NOTIFY sessionInfoChanged)
    Q_PROPERTY(QList<ShowOption> shows READ shows WRITE setShows NOTIFY showsChanged)
    Q_PROPERTY(std::optional<QString> selectedShowId READ selectedShowId WRITE setSelectedShowId
                   NOTIFY selectedShowIdChanged)
    Q_PROPERTY(bool isSwitchingShow READ isSwitchingShow WRITE setIsSwitchingShow NOTIFY
                   isSwitchingShowChanged)
    Q_PROPERTY(std::optional<ShowPatch> showPatch READ showPatch WRITE setShowPatch NOTIFY
                   showPatchChanged)
    Q_PROPERTY(QList<LightingModeOption> lightingModes READ lightingModes WRITE setLightingModes
                   NOTIFY lightingModesChanged)
    Q_PROPERTY(QString selectedModeId READ selectedModeId WRITE setSelectedModeId NOTIFY
                   selectedModeIdChanged)
    Q_PROPERTY(std::optional<QString> selectedModeTo READ selectedModeTo WRITE setSelectedModeTo
                   NOTIFY selectedModeToChanged)
    Q_PROPERTY(double selectedModeLerp READ selectedModeLerp WRITE setSelectedModeLerp NOTIFY
                   selectedModeLerpChanged)
    Q_PROPERTY(QList<ThemeOption> themes READ themes WRITE setThemes NOTIFY themesChanged)
    Q_PROPERTY(QString selectedThemeName READ selectedThemeName WRITE setSelectedThemeName NOTIFY
                   selectedThemeNameChanged)
    Q_PROPERTY(bool isUpdatingControl READ isUpdatingControl WRITE setIsUpdatingControl NOTIFY
                   isUpdatingControlChanged)
    Q_PROPERTY(bool isShiftingInterpretation READ isShiftingInterpretation WRITE
                   setIsShiftingInterpretation NOTIFY isShiftingInterpretationChanged)
    Q_PROPERTY(bool isDropHeld READ isDropHeld WRITE setIsDropHeld NOTIFY isDropHeldChanged)
    Q_PROPERTY(DropDiagnostics dropDiagnostics READ dropDiagnostics WRITE setDropDiagnostics NOTIFY
                   dropDiagnosticsChanged)
    Q_PROPERTY(bool deskLive READ deskLive WRITE setDeskLive NOTIFY deskLiveChanged)
    Q_PROPERTY(std::int64_t deskUniverse READ deskUniverse WRITE setDeskUniverse NOTIFY
                   deskUniverseChanged)
    Q_PROPERTY(
        std::vector<double> deskLevels READ deskLevels WRITE setDeskLevels NOTIFY deskLevelsChanged)
    Q_PROPERTY(double deskGrandMaster READ deskGrandMaster WRITE setDeskGrandMaster NOTIFY
                   deskGrandMasterChanged)
    Q_PROPERTY(bool deskBlackout READ deskBlackout WRITE setDeskBlackout NOTIFY deskBlackoutChanged)
    Q_PROPERTY(bool hasOfflineWorkspace READ hasOfflineWorkspace WRITE setHasOfflineWorkspace NOTIFY
                   hasOfflineWorkspaceChanged)
    Q_PROPERTY(std::optional<QString> activeAudioDeviceUID READ activeAudioDeviceUID WRITE
                   setActiveAudioDeviceUID NOTIFY activeAudioDeviceUIDChanged)

    // Derived, read-only.
    Q_PROPERTY(
        bool showsLinkedWorkspace READ showsLinkedWorkspace NOTIFY showsLinkedWorkspaceChanged)
    Q_PROPERTY(bool needsCloudLogin READ needsCloudLogin NOTIFY needsCloudLoginChanged)
    Q_PROPERTY(QUrl serverURL READ serverURL NOTIFY serverURLChanged)
    Q_PROPERTY(LightingModeSelection lightingModeSelection READ lightingModeSelection NOTIFY
                   lightingModeSelectionChanged)
    Q_PROPERTY(std::optional<std::int64_t> captureChannelCount READ captureChannelCount NOTIFY
                   captureChannelCountChanged)
    Q_PROPERTY(std::vector<std::int64_t> mappedArtNetUniverses READ mappedArtNetUniverses NOTIFY
                   mappedArtNetUniversesChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY listeningChanged)

public:
    // The model's own `connect` (the cloud link) stands beside QObject's.
    using QObject::connect;

    // The published properties, in declaration order; `anyChanged` names the one assigned.
    enum class Field {
        connectionStatus,
        screen,
        homeControl,
        modeControlTab,
        showingDropDiagnostics,
        artnetHost,
        artnetEnabled,
        artnetAutoFix,
        artnetDiscoveryState,
        artnetHealth,
        artnetLastAutoFix,
        artnetPacketsPerSecond,
        enttecEnabled,
        serverURLString,
        routes,
        micTrace,
        beatReadout,
        lightingPlot,
        liveScheme,
        interpretationTree,
        audioInputKind,
        audioInputDisplayName,
        audioInputDevices,
        preferMicrophoneOverUSB,
        dmxPreview,
        statusMessage,
        appUpdateDownloadURL,
        sessionInfo,
        shows,
        selectedShowId,
        isSwitchingShow,
        showPatch,
        lightingModes,
        selectedModeId,
        selectedModeTo,
        selectedModeLerp,
        themes,
        selectedThemeName,
        isUpdatingControl,
        isShiftingInterpretation,
        isDropHeld,
        dropDiagnostics,
        deskLive,
        deskUniverse,
        deskLevels,
        deskGrandMaster,
        deskBlackout,
        hasOfflineWorkspace,
        activeAudioDeviceUID
    };
    Q_ENUM(Field)

    // Who holds the forced drop: the dashboard's drop tile under the pointer, the keyboard drop
    // hold, the menu's one-second drop.
    enum class DropHoldSource { pointer, keyboard, menu };

    // A mode choice waiting to be pushed to the cloud, with the generation it was made in.
    struct PendingModeSelection {
        LightingModeSelection selection;
        std::int64_t generation = 0;

        bool operator==(const PendingModeSelection&) const = default;
    };

    // The route list of a fresh installation: virtual universe 1 to the USB interface, 2 to
    // Art-Net universe 0, 3 and 4 nowhere.
    static std::vector<UniverseRoute> defaultRoutes();
    // What the diagnostics panel shows before it first reads the engine: status and architecture
    // "Starting", every number 0, nothing recent, no error.
    static DropDiagnostics startingDropDiagnostics();

    // `services` must be complete (see `ModelServices::isComplete`); the program stops when it
    // is not.
    explicit AppModel(ModelServices services, QObject* parent = nullptr);
    // Cancels every task, closes the show-updates channel and stops every timer.
    ~AppModel() override;

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // --- Published state

    ConnectionStatus connectionStatus() const { return connectionStatus_; }
    const BridgeScreen& screen() const { return screen_; }
    const std::optional<HomeControl>& homeControl() const { return homeControl_; }
    const QString& modeControlTab() const { return modeControlTab_; }
    bool showingDropDiagnostics() const { return showingDropDiagnostics_; }
    const QString& artnetHost() const { return artnetHost_; }
    bool artnetEnabled() const { return artnetEnabled_; }
    bool artnetAutoFix() const { return artnetAutoFix_; }
    const ArtNetDiscoveryState& artnetDiscoveryState() const { return artnetDiscoveryState_; }
    const ArtNetHealth& artnetHealth() const { return artnetHealth_; }
    const std::optional<QString>& artnetLastAutoFix() const { return artnetLastAutoFix_; }
    std::int64_t artnetPacketsPerSecond() const { return artnetPacketsPerSecond_; }
    bool enttecEnabled() const { return enttecEnabled_; }
    const QString& serverURLString() const { return serverURLString_; }
    const std::vector<UniverseRoute>& routes() const { return routes_; }
    const MicBandTrace& micTrace() const { return micTrace_; }
    const BeatReadout& beatReadout() const { return beatReadout_; }
    const LightingPlot& lightingPlot() const { return lightingPlot_; }
    const QList<ThemePaletteColor>& liveScheme() const { return liveScheme_; }
    const std::optional<InterpretationTree>& interpretationTree() const {
        return interpretationTree_;
    }
    AudioInputSourceKind audioInputKind() const { return audioInputKind_; }
    const QString& audioInputDisplayName() const { return audioInputDisplayName_; }
    const std::vector<AudioInputDeviceInfo>& audioInputDevices() const {
        return audioInputDevices_;
    }
    bool preferMicrophoneOverUSB() const { return preferMicrophoneOverUSB_; }
    const DmxBuffers& dmxPreview() const { return dmxPreview_; }
    const QString& statusMessage() const { return statusMessage_; }
    const std::optional<QUrl>& appUpdateDownloadURL() const { return appUpdateDownloadURL_; }
    const std::optional<BridgeSessionInfo>& sessionInfo() const { return sessionInfo_; }
    const QList<ShowOption>& shows() const { return shows_; }
    const std::optional<QString>& selectedShowId() const { return selectedShowId_; }
    bool isSwitchingShow() const { return isSwitchingShow_; }
    const std::optional<ShowPatch>& showPatch() const { return showPatch_; }
    const QList<LightingModeOption>& lightingModes() const { return lightingModes_; }
    const QString& selectedModeId() const { return selectedModeId_; }
    const std::optional<QString>& selectedModeTo() const { return selectedModeTo_; }
    double selectedModeLerp() const { return selectedModeLerp_; }
    const QList<ThemeOption>& themes() const { return themes_; }
    const QString& selectedThemeName() const { return selectedThemeName_; }
    bool isUpdatingControl() const { return isUpdatingControl_; }
    bool isShiftingInterpretation() const { return isShiftingInterpretation_; }
    bool isDropHeld() const { return isDropHeld_; }
    const DropDiagnostics& dropDiagnostics() const { return dropDiagnostics_; }
    bool deskLive() const { return deskLive_; }
    std::int64_t deskUniverse() const { return deskUniverse_; }
    const std::vector<double>& deskLevels() const { return deskLevels_; }
    double deskGrandMaster() const { return deskGrandMaster_; }
    bool deskBlackout() const { return deskBlackout_; }
    bool hasOfflineWorkspace() const { return hasOfflineWorkspace_; }
    const std::optional<QString>& activeAudioDeviceUID() const { return activeAudioDeviceUID_; }

    void setConnectionStatus(ConnectionStatus value);
    void setScreen(BridgeScreen value);
    void setHomeControl(std::optional<HomeControl> value);
    void setModeControlTab(QString value);
    void setShowingDropDiagnostics(bool value);
    void setArtnetHost(QString value);
    void setArtnetEnabled(bool value);
    void setArtnetAutoFix(bool value);
    void setArtnetDiscoveryState(ArtNetDiscoveryState value);
    void setArtnetHealth(ArtNetHealth value);
    void setArtnetLastAutoFix(std::optional<QString> value);
    void setArtnetPacketsPerSecond(std::int64_t value);
    void setEnttecEnabled(bool value);
    void setServerURLString(QString value);
    void setRoutes(std::vector<UniverseRoute> value);
    void setMicTrace(MicBandTrace value);
    void setBeatReadout(BeatReadout value);
    void setLightingPlot(LightingPlot value);
    void setLiveScheme(QList<ThemePaletteColor> value);
    void setInterpretationTree(std::optional<InterpretationTree> value);
    void setAudioInputKind(AudioInputSourceKind value);
    void setAudioInputDisplayName(QString value);
    void setAudioInputDevices(std::vector<AudioInputDeviceInfo> value);
    void setPreferMicrophoneOverUSB(bool value);
    void setDmxPreview(DmxBuffers value);
    void setStatusMessage(QString value);
    void setAppUpdateDownloadURL(std::optional<QUrl> value);
    void setSessionInfo(std::optional<BridgeSessionInfo> value);
    void setShows(QList<ShowOption> value);
    void setSelectedShowId(std::optional<QString> value);
    void setIsSwitchingShow(bool value);
    void setShowPatch(std::optional<ShowPatch> value);
    void setLightingModes(QList<LightingModeOption> value);
    void setSelectedModeId(QString value);
    void setSelectedModeTo(std::optional<QString> value);
    void setSelectedModeLerp(double value);
    void setThemes(QList<ThemeOption> value);
    void setSelectedThemeName(QString value);
    void setIsUpdatingControl(bool value);
    void setIsShiftingInterpretation(bool value);
    void setIsDropHeld(bool value);
    void setDropDiagnostics(DropDiagnostics value);
    void setDeskLive(bool value);
    void setDeskUniverse(std::int64_t value);
    void setDeskLevels(std::vector<double> value);
    void setDeskGrandMaster(double value);
    void setDeskBlackout(bool value);
    void setHasOfflineWorkspace(bool value);
    void setActiveAudioDeviceUID(std::optional<QString> value);

    // --- Derived state

    // An offline workspace exists or the cloud link is up.
    bool showsLinkedWorkspace() const;
    // Whether the screens offer to link the bridge: always while disconnected, never while
    // pairing or connected, and while reconnecting only when no device token is stored for the
    // server.
    bool needsCloudLogin() const;
    // `serverURLString` as a URL; the production server when it does not parse.
    QUrl serverURL() const;
    // The selected mode, next mode and blend, as they are.
    LightingModeSelection lightingModeSelection() const;
    // The channels asked of the capture: 2 for the DJM-A9 mixer, otherwise none (all of them).
    std::optional<std::int64_t> captureChannelCount() const;
    // The Art-Net universe of every Art-Net route, in route order, duplicates kept.
    std::vector<std::int64_t> mappedArtNetUniverses() const;
    // Whether the engine loop runs (its timer exists).
    bool isListening() const { return tickTimer_ != nullptr; }

    // Whether the operator's own mode choice owns the mode now: its push task runs, a choice is
    // pending, or the ownership window has not closed yet.
    bool localModeChoiceOwnsMode() const;

    // --- Plain state the screens read or write directly

    bool interpretationScreenVisible() const { return interpretationScreenVisible_; }
    void setInterpretationScreenVisible(bool visible);
    // The engine's own buffers of the last step (the desk not merged in), as of the newest
    // snapshot of the output loop; empty before one.
    const DmxBuffers& lastEngineBuffers() const { return lastEngineBuffers_; }
    // The serial port's state, as of the newest snapshot.
    const EnttecPortState& enttecPort() const { return enttecPort_; }
    bool enttecPortIsOpen() const { return enttecPort_.isOpen; }
    // Asks the engine for its drop diagnostics and publishes them in `dropDiagnostics` when it
    // answers (the panel, while it is shown).
    void refreshDropDiagnostics();
    // Asks the engine's session to shift its colour scheme.
    void shiftColorScheme() { output_->invokeSessionMethod("shiftColorScheme"); }
    const std::set<DropHoldSource>& dropHoldSources() const { return dropHoldSources_; }
    // The heartbeat's period and first delay, in seconds.
    double heartbeatIntervalSeconds() const { return heartbeatIntervalSeconds_; }

    // --- Services

    OfflineShowCache& cache() { return cache_; }
    const std::shared_ptr<URLRequestPerforming>& apiSession() const { return apiSession_; }
    HarnessLoader& harness() { return harness_; }
    // The engine itself, for tests that run the output loop inline: with the loop on its own
    // thread only that thread may touch it.
    EngineHosting& engine() { return engine_; }
    MicCapture& mic() { return mic_; }
    // The outputs. With the loop on its own thread, only the transport status and the candidate
    // list may be read here; the serial port's state comes with the snapshot (`enttecPort`).
    LiveDmxOutput& dmxOutput() { return dmxOutput_; }
    OutputLoop& outputLoop() { return *output_; }
    ArtNetDiscovering& artnetDiscovery() { return artnetDiscovery_; }
    AudioInputDeviceMonitor& audioDevices() { return audioDevices_; }
    Scheduler& scheduler() { return *services_.scheduler; }
    ModelServices& services() { return services_; }

    // --- DMX merge and output settings

    // Merges the desk into `engineBuffers`, publishes the result as `dmxPreview` and sends every
    // route in order. Called by the engine loop at each tick and by the screens right after an
    // edit of the desk or the routes, with `lastEngineBuffers`. Never fails: a route that cannot
    // send is skipped and the next one is served.
    void outputMergedDmx(const DmxBuffers& engineBuffers);
    // Stores the Art-Net switch, host and auto-fix setting, and points discovery's extra unicast
    // poll at the host while Art-Net output is on.
    void persistArtNetConfig();
    // Stores the Enttec switch; switching it off closes the serial port.
    void persistEnttecConfig();

    // --- Art-Net health monitor

    // Starts discovery and the once-a-second health check; at most once.
    void startArtNetMonitor();
    // One health check: copies the discovery state and the transport status, publishes what
    // changed and, with auto-fix on, applies the fix the state offers.
    void refreshArtNetHealth();
    // Applies `fix`: an automatic one (from the check) is marked "Auto: " and adopts only a host
    // that answered from the address it reports. A fix that changes nothing does nothing.
    void apply(const ArtNetAutoFix& fix, bool automatic);

    // --- Engine loop, recording start and forced-drop hold

    // Starts the 60 Hz loop unless it runs. Microphone access that was never answered is asked
    // for first (once, however often this is called while the prompt is open); the answer starts
    // the loop, or the recording that waits for it. With access, the input is chosen, the capture
    // starts on it and the first tick runs on the next turn. Denied access or a capture that does
    // not start leave a status message and no loop.
    void startEngineLoop();
    // Stops the loop, releases every drop hold and stops the capture, which ends a running
    // recording. The readings, the preview and the last engine buffers keep their values.
    void stopEngineLoop();
    // One loop step: the audio since the previous tick goes to the engine, the engine steps, the
    // readings are published and the buffers (new or, failing that, the previous ones) are merged
    // with the desk and sent. The output loop's deadline runs it; this runs one more now (with
    // the inline executor, within the call).
    void tick();
    // The engine forces a drop while at least one source holds it, and is told again every
    // second. A source that already holds, or releases without holding, changes only the set.
    void beginForcedDrop(DropHoldSource source);
    void endForcedDrop(DropHoldSource source);
    // Holds the drop for one second for the menu; ignored while the menu's hold runs.
    void triggerMenuDrop();
    // Stops a running recording; otherwise makes sure the loop captures (asking for access when
    // needed) and starts recording the capture into the Downloads folder.
    void toggleAudioRecording();

    // --- Audio input choice

    // Takes the device monitor's list, chooses the input and follows every later list.
    void startAudioDeviceMonitoring();
    // A new device list: the USB set is remembered and the input chosen again; a running capture
    // moves to a changed choice.
    void handleAudioDevicesChanged(std::vector<AudioInputDeviceInfo> devices);
    // Chooses the input (the operator's pick while its device is listed, else the automatic
    // choice), publishes it and, when asked and the loop runs, restarts the capture on a changed
    // choice. A failed restart leaves the loop running on silent hops.
    void applyAudioInputSelection(bool restartIfRunning);
    // The operator picks an input; a UID that is not listed is ignored.
    void selectAudioInputDevice(const QString& uid);

    // --- Show data and offline workspace
    //
    // While a show switch is pending, data for any other show is ignored as a whole. Every
    // apply saves the workspace and republishes `hasOfflineWorkspace` from the cache.

    // Reads "workspace_ui.json" back at start-up (after the cached engine script and show are
    // loaded): shows, modes, selections, themes and the selected show's cached patch. A missing
    // or damaged file changes nothing. The themes are not pushed to the engine here.
    void restoreWorkspaceUIFromCache();
    // Applies a runtime bootstrap: the show list, the modes, the control selections (the mode
    // only while no local choice owns it), the control state and the active show, which the
    // engine loads and the cache keeps. Fails with the parse error of the step that could not
    // read the bytes; what the steps before it changed stays changed.
    [[nodiscard]] Expected<std::monostate, BootstrapViewDataFailure>
    applyBootstrap(const QByteArray& data);
    // Writes the workspace file from the published shows, modes, themes and selections. A
    // failed write keeps the previous file.
    void persistWorkspaceUI();
    // Applies one show's snapshot: selects the show it names, records its patch, takes its modes
    // and loads it into the engine. The mode selection, the theme and the control state stay.
    void applyLiveShowSnapshot(const QJsonObject& snapshot);
    // Builds the snapshot's fixture patch, caches it, and publishes it when it belongs to the
    // selected show. A snapshot without a usable show id gives no patch.
    void recordShowPatch(const QJsonObject& fromShowSnapshot);
    // Hands every theme and the selected theme to the engine; nothing at all without themes.
    void pushThemesToEngine();

    // The control state as the model last knows it, local mode choices merged in.
    const QJsonObject& lastControlState() const { return lastControlState_; }
    // The last selection known to be the cloud's; a refused mode push rolls back to it.
    const std::optional<LightingModeSelection>& confirmedModeSelection() const {
        return confirmedModeSelection_;
    }

    // --- Interpretation

    // Follows the engine's interpretation while the interpretation screen is visible; publishes
    // `interpretationTree` only when it differs. The engine loop calls it on refresh ticks.
    void refreshInterpretationTree();
    // Sends the engine's interpretation payload, unchanged, to the cloud. Succeeds without a
    // request while the engine has no show (no payload).
    QCoro::Task<CloudResult<void>> publishInterpretation(QString token, CancelToken cancel = {});
    // With a device token stored, starts a background publish whose outcome is dropped; several
    // may be in flight and reach the cloud in any order.
    void publishInterpretationIfLinked();
    // Asks the engine for a new interpretation of the mode, refreshes the tree and publishes it.
    // A shift while one runs returns at once; a failed publish shows in `statusMessage`. Sign-out
    // ends the publish and drops its answer.
    QCoro::Task<> shiftLightingInterpretation();

    // --- Show switching, patch prefetch and show editor link

    // Switches the cloud's active show to `id`: the show is shown at once (with its cached
    // patch), the cloud is asked to activate it once a running mode push has ended, and the show
    // it returns is applied. A failed activation puts the previous show back and says so in
    // `statusMessage`. A newer switch makes this one's answer stale: it is dropped, success or
    // failure. Does nothing without a device token or when `id` is already selected. Sign-out
    // ends the switch, also while it waits for the mode push: no activation goes out after it,
    // and an answer on its way is dropped. Completes when the switch has ended.
    QCoro::Task<> selectShow(QString id);
    // Downloads, one after the other in the background, every show whose cached patch is
    // missing, unreadable or of another revision than `revisions` gives, and records each.
    // Cancels an earlier prefetch; a show that fails to download is skipped. Returns at once.
    void prefetchShowPatches(const ShowRevisions& revisions, QString token);
    // Opens the selected show in the cloud's show editor in the browser; nothing without a
    // selected show, for a blank id, or when the address is not a web address.
    void openEditShow();

    // Raised when a switch starts and again when its activation is applied: work that waited on
    // the network drops its result when the value changed meanwhile.
    std::int64_t showSwitchGeneration() const { return showSwitchGeneration_; }
    // The show being switched to, while a switch waits for the cloud.
    const std::optional<QString>& pendingShowSwitchId() const { return pendingShowSwitchId_; }

    // --- Lighting mode and colour theme selection

    // The operator's mode choice: applied at once (published, engine, control state, workspace)
    // and, when linked, pushed to the cloud by one push task that always sends the newest choice
    // and skips those overtaken while a request was in flight. The local choice owns the mode
    // from now until 0.6 s after the push task has ended. A refused newest choice rolls back to
    // the last selection the cloud confirmed. A choice that is already applied, or names a mode
    // that is not listed, is ignored. Returns at once.
    void selectLightingBlend(LightingModeSelection selection);
    // The operator's theme choice: applied at once and, when linked, sent to the cloud; a
    // refused request puts back the theme it replaced unless a newer choice was made meanwhile.
    // `isUpdatingControl` holds while any theme request is in flight. A name that is not listed
    // is ignored, unless no themes are known. Sign-out ends the request and drops its answer; the
    // theme stays. Completes when the request has been answered.
    QCoro::Task<> selectTheme(QString name);

    // --- Show-updates channel and live control state
    //
    // While linked, one websocket follows the cloud's live changes. Its address carries the
    // device token: it is never logged or shown.

    // Closes any open channel, then opens a new one with `token`. An address that cannot be
    // built leaves the channel closed, silently.
    void startShowUpdates(QString token);
    // Closes the channel with "going away" and forgets a pending reconnect. A pending show
    // reload stays.
    void stopShowUpdates();
    // Decodes one message of the channel (the bytes of a binary message, the UTF-8 of a text
    // one) and acts on it; anything that does not decode, or is of another kind, is ignored.
    void handleShowUpdatesMessage(const QByteArray& message);
    // Applies one control state from the cloud: while the operator's mode choice owns the mode,
    // an incoming mode is replaced by the local one. Merged into `lastControlState`, published,
    // handed to the engine, and saved; an incoming mode also republishes the interpretation.
    void applyLiveControlState(QJsonObject state);
    // Debounces show-change notices: one reload of the active show 0.12 s after the last
    // accepted notice. A notice whose revision is not above the highest one accepted for the
    // selected show is ignored; a notice without a revision is always accepted.
    void scheduleActiveShowReload(std::optional<std::int64_t> revision);
    // Fetches the active show and applies it, unless a show switch happened since
    // `switchGeneration` was taken. Failures end it silently.
    QCoro::Task<> reloadActiveShow(QString token, std::int64_t switchGeneration,
                                   CancelToken cancel = {});
    // Whether a channel exists (open, connecting, or failed and waiting for its reconnect).
    bool hasShowUpdatesChannel() const { return showUpdatesTask_ != nullptr; }

    // --- Cloud auto-connect, connect and heartbeat
    //
    // The link runs in background tasks on the main thread. A task that is cancelled (by a new
    // auto-connect or pairing, or by sign-out) stops at its next step and aborts the request it
    // waits for: it sets no status, opens nothing and starts nothing afterwards, because whoever
    // cancelled it owns the state now.

    // Why a connect sequence did not come up.
    struct ConnectFailure {
        QString description;           // the error's sentence, for the status line
        std::optional<int> httpStatus; // set only for the cloud API's own HTTP refusals
        bool cancelled = false;        // a transfer that was abandoned

        static ConnectFailure from(const CloudError& error);
        bool operator==(const ConnectFailure&) const = default;
    };

    // Links to the cloud with the stored device token, retrying after 1, 2, 4, 8 and 16 s and
    // then every 30 s while the cloud cannot be reached; a refused token (HTTP 401 or 403) is
    // forgotten and ends it. Cancels an earlier auto-connect. Completes when its task has
    // ended, however it ended.
    QCoro::Task<> autoConnect();
    // The connect sequence: the engine harness, the bootstrap, the patch prefetch, the
    // interpretation, the show-updates channel, the configuration's themes, the offline
    // workspace and the engine loop. A show switch during one of its waits stops it early, as a
    // success: the switch's show stands. Nothing when it came up.
    QCoro::Task<std::optional<ConnectFailure>> fetchShowAndHarness(QString token,
                                                                   CancelToken cancel = {});
    // Fetches the account information into `sessionInfo`; a failure leaves it as it was.
    QCoro::Task<> refreshSessionInfo(QString token, CancelToken cancel = {});
    // Refreshes the account information every 30 s (the first time 30 s from now) while a token
    // is stored; at most one heartbeat runs.
    void startHeartbeat();
    bool hasHeartbeat() const { return heartbeatTimer_ != nullptr; }

    // --- Device pairing

    // Links the bridge by the device-code flow: the cloud hands out a code and an approval page,
    // which opens in the browser (only an http or https address with a host), and the bridge
    // polls every 2 s, for at most 600 s, until the operator approved it; the token is stored and
    // the connect sequence runs. Cancels auto-connect and an earlier pairing. Completes when the
    // pairing task has ended.
    QCoro::Task<> startPairing();

    // --- Sign-out, disconnect notice and update notice

    // Signs out: the disconnect notice goes out with the token still stored, then everything
    // that carries the token stops (auto-connect, pairing, the channel, the heartbeat, the mode
    // push, a show switch also while it waits for that push, a theme request, an interpretation
    // publish or shift, a patch download, a show reload), so nothing more goes out with it and
    // no answer that still comes changes anything; and the token is forgotten. A show switch,
    // theme request or shift that was waiting no longer shows as busy; the selection stays. With
    // an offline workspace the lighting goes on from the cache; without one the loop stops and
    // the lighting choices are reset. Blocks for at most 2.0 s.
    void reauthenticate();
    // Sends the disconnect notice for the stored token and waits until it is answered or
    // `timeoutSeconds` have passed; without a token, returns at once. Blocks the calling thread
    // without running its event loop.
    void notifyDisconnectSync(double timeoutSeconds);
    // Asks the cloud's health check once whether a newer build exists, and publishes its
    // download link in `appUpdateDownloadURL`, or none.
    QCoro::Task<> refreshAppUpdateNotice();

    // --- Start-up

    // Brings the model to life: the server choice, the stored outputs, the cached engine script,
    // show and workspace, then input-device monitoring, the engine loop when an offline
    // workspace exists, Art-Net monitoring, and two background tasks, the update-notice check
    // and auto-connect. Returns once those tasks are started.
    void bootstrap();
    // Whether `bootstrap` ran.
    bool hasBootstrapped() const { return hasBootstrapped_; }

signals:
    // One of the published properties was assigned.
    void anyChanged(harlune::AppModel::Field field);
    // Everything a snapshot of the output loop changed has been published (once a tick while
    // the loop runs, whether or not anything changed): the window paints in step with it.
    void outputSnapshotApplied();

    void connectionStatusChanged();
    void screenChanged();
    void homeControlChanged();
    void modeControlTabChanged();
    void showingDropDiagnosticsChanged();
    void artnetHostChanged();
    void artnetEnabledChanged();
    void artnetAutoFixChanged();
    void artnetDiscoveryStateChanged();
    void artnetHealthChanged();
    void artnetLastAutoFixChanged();
    void artnetPacketsPerSecondChanged();
    void enttecEnabledChanged();
    void serverURLStringChanged();
    void routesChanged();
    void micTraceChanged();
    void beatReadoutChanged();
    void lightingPlotChanged();
    void liveSchemeChanged();
    void interpretationTreeChanged();
    void audioInputKindChanged();
    void audioInputDisplayNameChanged();
    void audioInputDevicesChanged();
    void preferMicrophoneOverUSBChanged();
    void dmxPreviewChanged();
    void statusMessageChanged();
    void appUpdateDownloadURLChanged();
    void sessionInfoChanged();
    void showsChanged();
    void selectedShowIdChanged();
    void isSwitchingShowChanged();
    void showPatchChanged();
    void lightingModesChanged();
    void selectedModeIdChanged();
    void selectedModeToChanged();
    void selectedModeLerpChanged();
    void themesChanged();
    void selectedThemeNameChanged();
    void isUpdatingControlChanged();
    void isShiftingInterpretationChanged();
    void isDropHeldChanged();
    void dropDiagnosticsChanged();
    void deskLiveChanged();
    void deskUniverseChanged();
    void deskLevelsChanged();
    void deskGrandMasterChanged();
    void deskBlackoutChanged();
    void hasOfflineWorkspaceChanged();
    void activeAudioDeviceUIDChanged();

    void showsLinkedWorkspaceChanged();
    void needsCloudLoginChanged();
    void serverURLChanged();
    void lightingModeSelectionChanged();
    void captureChannelCountChanged();
    void mappedArtNetUniversesChanged();
    void listeningChanged();

private:
    // Assigns a published field and announces it through `changed` and `anyChanged`.
    template <typename T> void publish(T& field, T value, void (AppModel::*changed)(), Field which);
    // Replaces the engine loop's timer; announces `isListening`.
    void setTickTimer(std::unique_ptr<Timer> timer);
    // Publishes what a snapshot of the output loop changed, in the order the tick changes it:
    // the trace and the beat after a step, the plot, the scheme and the interpretation tree after
    // a refresh, the preview after a send.
    void applyOutputSnapshot(const OutputSnapshot& snapshot);
    // Hands the desk, the routes and the output switches to the output loop. Called by their
    // setters between the assignment and the announcement, so a screen that reacts to the
    // announcement by sending at once sends the new settings.
    void syncOutputSettings();
    // Announces a published field that was just assigned.
    void announce(void (AppModel::*changed)(), Field which);
    // The body of `refreshInterpretationTree` once the engine answered.
    void showInterpretationPayload(const std::optional<QByteArray>& payload);
    // The end of a show load: the subset the engine gave is cached, and when the apply that
    // asked has already returned, the offline workspace flag follows the new file.
    void cacheLoadedShow(const std::optional<QByteArray>& subset, bool applyReturned);
    // Stops the program when a service is missing: the model cannot run without any of them.
    static ModelServices complete(ModelServices services);
    // The answer to the microphone prompt, on the main thread.
    void answerMicrophonePrompt(bool granted);
    // Starts the capture afresh on the chosen input with a new drop detector; a failure shows
    // "Audio input unavailable: …" and leaves no capture. True when the capture runs.
    [[nodiscard]] bool startCaptureOnActiveInput();
    // The body of the task that `publishInterpretationIfLinked` starts; `session` is the link
    // session the token was read in.
    QCoro::Task<> publishInterpretationQuietly(QString token, CancelToken session);
    // The body of the prefetch task: `ids` fetched in order from `server`.
    QCoro::Task<> runPatchPrefetch(QUrl server, QStringList ids, QString token, CancelToken cancel);
    // Publishes a mode selection, merges it into the control state, hands it to the engine and
    // saves the workspace. For the operator's choices and for their rollback.
    void applyLocalModeSelection(const LightingModeSelection& selection);
    // The body of the mode push task. A cancelled push ends silently: whoever cancels it
    // forgets its handle.
    QCoro::Task<> runModeSelectionPush(QString token, CancelToken cancel);
    // The theme payloads the engine receives, in the order of `themes`.
    QList<QJsonObject> themePayloads() const;
    // The handlers of `connection`: its messages are handled and its failure schedules a
    // reconnect while it is still the model's channel; a replaced one's answers are dropped.
    WebSocketConnection::Handlers receiveShowUpdates(const WebSocketConnection* connection,
                                                     const QString& token);
    // Reopens the channel 1.0 s from now, while the bridge is still connected then.
    void scheduleShowUpdatesReconnect(QString token);
    // The body of the debounced reload's task; `session` is the link session of the notice
    // that asked for it.
    QCoro::Task<> runActiveShowReload(std::int64_t switchGeneration, CancelToken session);
    // Stops the mode push for good (nothing more is sent with the token) and forgets its handle
    // and the waiting choice; the local choice owns the mode for 0.6 s more, as after any push.
    void cancelModeSelectionPush();

    // The body of the auto-connect task.
    QCoro::Task<> runAutoConnect(CancelToken cancel);
    // One connect with `token`: the connect sequence, then the link marked connected, the
    // channel and the loop made sure of, the account refreshed and the heartbeat started.
    QCoro::Task<std::optional<ConnectFailure>> connect(QString token, CancelToken cancel);
    // One heartbeat's refresh; `heartbeat` is cancelled by sign-out.
    QCoro::Task<> runHeartbeatRefresh(CancelToken heartbeat);
    // The body of the pairing task.
    QCoro::Task<> runPairing(CancelToken cancel);
    // Polls the pairing status of `code` until the cloud hands out a device token: at once, then
    // every 2 s until `ttlSeconds` have passed on the monotonic clock.
    QCoro::Task<CloudResult<QString>> pollForDeviceToken(BridgeAPIClient client, QString code,
                                                         double ttlSeconds, CancelToken cancel);
    // The end of a pairing that did not link the bridge.
    void failPairing(const QString& errorText, bool cancellation);
    // Loads the cached show, the mode and the themes into an engine that has no show (its
    // script was just replaced), so the lighting goes on from the cache.
    void relightFromOfflineCache();

    // The owner of every service, declared first: the fields below refer to its services, hold
    // their timers and tasks, and are destroyed before them.
    ModelServices services_;

    // Navigation, output settings and Art-Net state.
    ConnectionStatus connectionStatus_ = ConnectionStatus::disconnected;
    BridgeScreen screen_ = BridgeScreen::home();
    std::optional<HomeControl> homeControl_;
    QString modeControlTab_ = QStringLiteral("Slider");
    bool showingDropDiagnostics_ = false;
    QString artnetHost_ = QStringLiteral("127.0.0.1");
    bool artnetEnabled_ = false;
    bool artnetAutoFix_ = true;
    ArtNetDiscoveryState artnetDiscoveryState_;
    ArtNetHealth artnetHealth_;
    std::optional<QString> artnetLastAutoFix_;
    std::int64_t artnetPacketsPerSecond_ = 0;
    bool enttecEnabled_ = true;
    QString serverURLString_;
    std::vector<UniverseRoute> routes_ = defaultRoutes();

    // Engine readings.
    MicBandTrace micTrace_;
    BeatReadout beatReadout_;
    LightingPlot lightingPlot_;
    QList<ThemePaletteColor> liveScheme_;
    std::optional<InterpretationTree> interpretationTree_;
    bool interpretationScreenVisible_ = false;

    // Audio input.
    AudioInputSourceKind audioInputKind_ = AudioInputSourceKind::microphone;
    QString audioInputDisplayName_ = QStringLiteral("Microphone");
    std::vector<AudioInputDeviceInfo> audioInputDevices_;
    bool preferMicrophoneOverUSB_ = false;

    DmxBuffers dmxPreview_ = {{1, std::vector<std::uint8_t>(512, 0)}};
    QString statusMessage_;
    std::optional<QUrl> appUpdateDownloadURL_;
    std::optional<BridgeSessionInfo> sessionInfo_;

    // Shows and the show switch.
    QList<ShowOption> shows_;
    std::optional<QString> selectedShowId_;
    bool isSwitchingShow_ = false;
    std::int64_t showSwitchGeneration_ = 0;
    std::optional<QString> pendingShowSwitchId_;
    std::optional<ShowPatch> showPatch_;
    std::shared_ptr<ModelTask> patchPrefetchTask_;

    // Lighting mode and colour theme.
    QList<LightingModeOption> lightingModes_ = {BootstrapViewData::blackoutOption()};
    QString selectedModeId_ = QStringLiteral("blackout");
    std::optional<QString> selectedModeTo_;
    double selectedModeLerp_ = 0;
    std::optional<PendingModeSelection> pendingModeSelection_;
    std::shared_ptr<ModelTask> modeSelectionTask_;
    std::int64_t modeSelectionGeneration_ = 0;
    std::optional<LightingModeSelection> confirmedModeSelection_;
    // Monotonic seconds (scheduler clock); the distant past until a local choice opens it.
    double modeSelectionOwnedUntil_ = -std::numeric_limits<double>::infinity();
    QList<ThemeOption> themes_;
    QString selectedThemeName_ = QStringLiteral("Rave");
    bool isUpdatingControl_ = false;
    // Counts theme choices, so that the answer to an overtaken theme request never rolls back a
    // newer theme; and the theme requests in flight, which `isUpdatingControl` follows.
    std::int64_t themeSelectionGeneration_ = 0;
    int themeRequestsInFlight_ = 0;
    bool isShiftingInterpretation_ = false;

    // Forced drop and drop diagnostics.
    bool isDropHeld_ = false;
    DropDiagnostics dropDiagnostics_ = startingDropDiagnostics();
    std::set<DropHoldSource> dropHoldSources_;

    // Manual desk.
    bool deskLive_ = false;
    std::int64_t deskUniverse_ = 1;
    std::vector<double> deskLevels_ = std::vector<double>(24, 0.0);
    double deskGrandMaster_ = 1.0;
    bool deskBlackout_ = false;

    const double heartbeatIntervalSeconds_ = 30.0;
    bool hasBootstrapped_ = false;
    bool hasOfflineWorkspace_ = false;

    // The services, from the bundle.
    OfflineShowCache& cache_ = *services_.cache;
    const std::shared_ptr<URLRequestPerforming> apiSession_ = services_.apiSession;
    HarnessLoader& harness_ = *services_.harness;
    EngineHosting& engine_ = *services_.engine;
    MicCapture& mic_ = *services_.mic;

    // Engine loop and recording start.
    bool requestingAudioPermission_ = false;
    bool pendingRecordingStart_ = false;

    LiveDmxOutput& dmxOutput_ = *services_.dmxOutput;
    ArtNetDiscovering& artnetDiscovery_ = *services_.artnetDiscovery;
    AudioInputDeviceMonitor& audioDevices_ = *services_.audioDevices;

    // The output loop, which owns the engine from here on, and where its tick takes the hops.
    // Made after the references above; destroyed after the timers below, whose tick handle
    // stops it.
    std::unique_ptr<HopSource> hopSource_;
    std::unique_ptr<OutputLoop> output_;
    // What the newest snapshot said, and its counters, so that one whose counters did not move
    // publishes nothing.
    EnttecPortState enttecPort_;
    std::int64_t seenSteppedTicks_ = 0;
    std::int64_t seenRefreshedTicks_ = 0;
    std::int64_t seenInterpretationReads_ = 0;
    std::int64_t seenSends_ = 0;

    // Timers.
    std::unique_ptr<Timer> tickTimer_;
    std::unique_ptr<Timer> dropHoldTimer_;
    // The menu drop's one-second hold, and the generation of the hold it ends: a hold that
    // `stopEngineLoop` released, or that a newer menu drop replaced, is not the timer's to end.
    std::unique_ptr<Timer> menuDropTimer_;
    std::int64_t menuDropGeneration_ = 0;
    std::unique_ptr<Timer> heartbeatTimer_;
    // The device token's session. Work that carries the token and has no task handle of its own
    // for sign-out to cancel (a show switch, a theme request, an interpretation publish or
    // shift, a show reload, a heartbeat refresh) takes it when it reads the token. Sign-out
    // cancels it and starts a new one: that work aborts its request and drops whatever answer
    // still comes, and work of the next link holds the new session.
    CancelToken linkSession_;
    std::unique_ptr<Timer> artnetHealthTimer_;

    // Art-Net health counters, written only by the health check.
    std::int64_t artnetLastPacketCount_ = 0;
    std::int64_t artnetIdleChecks_ = 0;
    std::int64_t artnetUnconfirmedChecks_ = 0;

    // Cloud link tasks.
    std::shared_ptr<ModelTask> pairingTask_;
    std::shared_ptr<ModelTask> autoConnectTask_;

    DmxBuffers lastEngineBuffers_;

    // Show-updates channel: the open connection, the pending reconnect and the pending debounced
    // show reload (each a one-shot timer), and the highest accepted show-change revision of each
    // show.
    std::unique_ptr<WebSocketConnection> showUpdatesTask_;
    std::unique_ptr<Timer> showUpdatesReconnectWorkItem_;
    std::unique_ptr<Timer> showChangedReloadWorkItem_;
    std::map<QString, std::int64_t> pendingShowChangedRevision_;
    QJsonObject lastControlState_;

    // Audio device choice: the device-list subscription (disconnected when replaced or destroyed)
    // and the USB inputs of the last list handled.
    ScopedConnection audioDeviceCancellable_;
    QSet<QString> knownUSBUIDs_;
    std::optional<QString> activeAudioDeviceUID_;
    std::optional<QString> selectedAudioDeviceUID_;
};

} // namespace harlune
