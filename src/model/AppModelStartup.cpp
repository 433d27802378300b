// Start-up: a freshly built model restores everything it needs to light without the cloud, starts
// lighting at once when the cache holds a workspace, starts watching the outputs and the inputs,
// and hands the cloud link to two background tasks.

#include "model/AppModel.h"

#include "cloud/BridgeServerConfig.h"
#include "model/BrandFont.h"

namespace harlune {

void AppModel::bootstrap() {
    hasBootstrapped_ = true;
    BrandFont::registerIfNeeded(*services_.fontRegistrar);
    setServerURLString(BridgeServerConfig::resolve(services_.arguments).toString());

    // Stored settings that cannot be read leave the built-in ones.
    std::optional<std::vector<UniverseRoute>> storedRoutes = cache_.loadRoutes();
    setRoutes(storedRoutes ? std::move(*storedRoutes) : routes_);
    if (const std::optional<ArtNetConfig> artnet = cache_.loadArtNetConfig()) {
        setArtnetEnabled(artnet->enabled);
        setArtnetHost(artnet->host);
    }
    setEnttecEnabled(cache_.loadEnttecEnabled().value_or(true));
    setArtnetAutoFix(cache_.loadArtNetAutoFix().value_or(true));

    if (const std::optional<QString> script = cache_.loadHarnessJS()) {
        output_->loadHarness(*script);
    }
    if (const std::optional<QByteArray> snapshot = cache_.loadShowSnapshot()) {
        output_->loadCachedShow(*snapshot);
    }
    restoreWorkspaceUIFromCache();
    setHasOfflineWorkspace(cache_.hasOfflineRuntime());

    // The device list is read before the loop starts, so the first capture already opens the
    // input the operator would get, not whatever the system calls its default.
    startAudioDeviceMonitoring();
    if (hasOfflineWorkspace_) {
        pushThemesToEngine();
        startEngineLoop();
    }
    startArtNetMonitor();

    (void)ModelTask::start(scheduler(), [this](CancelToken) { return refreshAppUpdateNotice(); });
    (void)ModelTask::start(scheduler(), [this](CancelToken) { return autoConnect(); });
}

} // namespace harlune
