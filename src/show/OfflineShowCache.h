#pragma once
// Everything the bridge needs to start and run lighting without the cloud: the engine script and
// its manifest, the show subset last loaded into the engine, the operator's workspace, one patch
// file per show and the output settings, plus the device token of each cloud server. The model
// reaches cache files and tokens only through this class.
//
// The cache keeps nothing in memory. Every operation goes straight to the file system, the
// preferences store or the credential store. Loads return nothing on any failure (never saved,
// unreadable, undecodable); saves give up silently and leave the previous file or entry. Every
// file is replaced atomically, so a failed write never leaves half a file.
//
// Files live in the folder "VantrelBridge" inside the base folder given at construction, or,
// without one, inside the user's data folder (QStandardPaths::GenericDataLocation, usually
// ~/.local/share). The folder is made afresh by every operation, loads included:
//   engine.js, manifest.json, show_snapshot.json, workspace_ui.json, show_patches/<id>.json
//
// Device tokens live in the credential store only, under "vantrel.bridge.device_token." followed
// by the server URL lower-cased without trailing "/"s. A token an earlier installation left in
// the preferences (under that key, or for the production server under
// "vantrel.bridge.device_token") is moved to the credential store on first read and removed from
// the preferences only once the credential store holds it.
//
// Any thread: the cache holds no state of its own, both stores are thread-safe and file writes
// are atomic replacements. The model calls it from the main thread while the harness download
// writes the engine script from a worker.

#include "core/JsonWrite.h"
#include "dmx/UniverseRoute.h"
#include "platform/CredentialStore.h"
#include "platform/PreferencesStore.h"
#include "show/BootstrapViewData.h"
#include "show/ShowPatch.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace harlune {

// The operator's workspace as the bridge restores it offline.
struct OfflineWorkspaceUIState {
    QList<ShowOption> shows;
    std::optional<QString> selectedShowId{};
    QList<LightingModeOption> lightingModes;
    QString selectedModeId;
    QList<ThemeOption> themes;
    QString selectedThemeName;
    // The mode being blended towards, and the blend amount.
    std::optional<QString> selectedModeTo{};
    std::optional<double> selectedModeLerp{};

    bool operator==(const OfflineWorkspaceUIState&) const = default;

    // Keys are the field names; the list elements are the records' stored forms; an absent
    // optional is left out.
    QJsonObject storedForm() const;
    // The stored form as the file holds it: compact, its keys in the fields' order. Fails only
    // for a number that is not finite.
    [[nodiscard]] Expected<QByteArray, JsonWriteError> encode() const;
    // Every list and selection is required; the three optionals may be missing or null. A
    // missing or ill-typed member fails the whole record.
    [[nodiscard]] static StoredJson::Decoded<OfflineWorkspaceUIState>
    fromStoredForm(const QJsonValue& value);
};

struct ArtNetConfig {
    bool enabled = false;
    QString host;

    bool operator==(const ArtNetConfig&) const = default;
};

class OfflineShowCache final {
public:
    static constexpr char legacyTokenKey[] = "vantrel.bridge.device_token";
    static constexpr const char* routesKey = universeRoutesPreferenceKey;
    static constexpr char artnetEnabledKey[] = "vantrel.bridge.artnet_enabled";
    static constexpr char artnetHostKey[] = "vantrel.bridge.artnet_host";
    static constexpr char enttecEnabledKey[] = "vantrel.bridge.enttec_enabled";
    static constexpr char artnetAutoFixKey[] = "vantrel.bridge.artnet_auto_fix";

    // Does no I/O. Production passes the standard stores and no base folder.
    OfflineShowCache(std::shared_ptr<PreferencesStore> defaults,
                     std::shared_ptr<CredentialStore> credentials,
                     std::optional<QString> baseDirectory = std::nullopt);

    // --- Output settings (preferences). Nothing means never saved (or stored as another kind).

    std::optional<std::vector<UniverseRoute>> loadRoutes() const;
    void saveRoutes(const std::vector<UniverseRoute>& routes);
    // The host is "127.0.0.1" when only the enabled flag was stored; a stored empty host stays.
    std::optional<ArtNetConfig> loadArtNetConfig() const;
    void saveArtNetConfig(bool enabled, const QString& host);
    std::optional<bool> loadEnttecEnabled() const;
    void saveEnttecEnabled(bool enabled);
    std::optional<bool> loadArtNetAutoFix() const;
    void saveArtNetAutoFix(bool enabled);

    // --- Offline runtime files

    // True when "engine.js" reads as UTF-8 text and "show_snapshot.json" can be read (even empty).
    bool hasOfflineRuntime() const;
    // Writes "engine.js", then "manifest.json", each on its own: one may fail and the other not.
    void saveHarnessJS(const QByteArray& script, const QByteArray& manifest);
    // Nothing when the script is missing or not valid UTF-8.
    std::optional<QString> loadHarnessJS() const;
    void saveShowSnapshot(const QByteArray& snapshot);
    std::optional<QByteArray> loadShowSnapshot() const;
    void saveWorkspaceUI(const OfflineWorkspaceUIState& state);
    std::optional<OfflineWorkspaceUIState> loadWorkspaceUI() const;
    // Filed under the patch's own show id: every scalar outside the Unicode categories L, M and N
    // and other than "-" becomes "_", so ids that differ only there share one file.
    void savePatch(const ShowPatch& patch);
    std::optional<ShowPatch> loadPatch(const QString& showId) const;

    // --- Device tokens (credential store)

    // The server's token, moving one left in the preferences by an earlier installation.
    std::optional<QString> authToken(const QUrl& server);
    // An error means no keyring took the token: it is held for this run only, and the caller
    // tells the user (CredentialStoreError::description()).
    [[nodiscard]] std::optional<CredentialStoreError> saveAuthToken(const QString& token,
                                                                    const QUrl& server);
    // Forgets the token here and in the preferences (for the production server the older entry
    // too). An error means the keyring may still hold it for the next run.
    std::optional<CredentialStoreError> clearAuthToken(const QUrl& server);

private:
    std::optional<QString> supportDir() const;
    std::optional<QString> patchesDir() const;
    std::optional<QString> cacheFile(const char* name) const;
    std::optional<QString> patchURL(const QString& showId) const;
    static QString tokenKey(const QUrl& server);
    static bool isProductionServer(const QUrl& server);
    std::optional<QString> nonEmptyToken(const QString& forKey) const;
    // Moves a preferences token into the credential store under `key`; the preferences entry
    // goes only once the credential store holds it.
    void moveToCredentialStore(const QString& token, const QString& key,
                               const QString& preferencesKey);

    const std::shared_ptr<PreferencesStore> defaults_;
    const std::shared_ptr<CredentialStore> credentials_;
    const std::optional<QString> baseDirectory_;
};

} // namespace harlune
