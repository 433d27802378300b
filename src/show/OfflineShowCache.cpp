/*
 * Keeps what is needed to work offline: output settings in the preferences store, runtime files
 * and show patches under one data folder, and device tokens in the credential store. File paths
 * are worked out anew for each call, creating folders on the way, and an absent path passes
 * through the read and write helpers as nothing read or nothing written. The loads report missing
 * and undecodable data alike as an absent value. Tokens found in the preferences are moved to the
 * credential store when they are read.
 */
#include "show/OfflineShowCache.h"

#include "cloud/BridgeServerConfig.h"
#include "core/AtomicFile.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/TextRules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>

namespace harlune {

namespace {

// These folder and file names locate data already on disk; after a change, existing caches are no
// longer found.
const QString supportFolderName = QStringLiteral("VantrelBridge");
const QString patchesFolderName = QStringLiteral("show_patches");
constexpr char engineFile[] = "engine.js";
constexpr char manifestFile[] = "manifest.json";
constexpr char snapshotFile[] = "show_snapshot.json";
constexpr char workspaceFile[] = "workspace_ui.json";
const QString defaultArtNetHost = QStringLiteral("127.0.0.1");

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The folder made with any missing parents; a failure shows in the read or write that follows.
QString made(const QString& path) {
    // mkpath also succeeds when the folder exists, so this can run on each path lookup, even for a
    // load.
    QDir().mkpath(path);
    return path;
}

std::optional<QByteArray> readWholeFile(const std::optional<QString>& path) {
    if (!path) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a partial
    // read from a complete one. An empty file passes and yields empty bytes, not an absent value.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

void writeWholeFile(const std::optional<QString>& path, const QByteArray& bytes) {
    if (path) {
        // A failed write keeps the previous file; the cache has no one to tell.
        (void)AtomicFile::writeFileAtomically(*path, bytes);
    }
}

// Reads an array member record by record, keeping its order. One bad element fails the whole list
// with that element's error, so a caller never receives a shortened list.
template <class Record>
StoredJson::Decoded<QList<Record>> storedList(const QJsonObject& object, QStringView member) {
    auto array = StoredJson::requiredArray(object, member);
    if (!array) {
        return unexpected(array.error());
    }
    QList<Record> records;
    records.reserve(array->size());
    for (const QJsonValue& element : *array) {
        auto record = Record::fromStoredForm(element);
        if (!record) {
            return unexpected(record.error());
        }
        records.append(std::move(*record));
    }
    return records;
}

template <class Record> QJsonArray storedArray(const QList<Record>& records) {
    QJsonArray array;
    for (const Record& record : records) {
        array.append(record.storedForm());
    }
    return array;
}

// Missing or null reads as absent; any other kind but a number is an error.
StoredJson::Decoded<std::optional<double>> optionalNumber(const QJsonObject& object,
                                                          QStringView member) {
    // A missing member comes back as Undefined, which is distinct from a stored null; both are
    // accepted.
    const QJsonValue value = object.value(member);
    if (value.isUndefined() || value.isNull()) {
        // Success holding an empty optional, which callers must keep apart from a decoding error:
        // the outer result says whether reading worked, the inner one whether there was a number.
        return std::optional<double>{};
    }
    if (!value.isDouble()) {
        return unexpected(StoredJson::DecodingError{StoredJson::DecodingError::Problem::wrongKind,
                                                    member.toString()});
    }
    return std::optional<double>{value.toDouble()};
}

bool isPatchNameScalar(char32_t scalar) {
    // The hyphen belongs to a punctuation category, so the switch below would refuse it.
    if (scalar == U'-') {
        return true;
    }
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Every scalar outside the categories L, M and N, and other than "-", becomes "_". A lone
// surrogate is no scalar of those categories.
QString patchFileStem(const QString& showId) {
    // "Main/Set 2" becomes "Main_Set_2". Slashes and dots are replaced too, so the result stays a
    // single file name inside the patches folder.
    QString stem;
    stem.reserve(showId.size());
    for (qsizetype i = 0; i < showId.size(); ++i) {
        const QChar unit = showId.at(i);
        // A pair is judged as one scalar, because each half alone has the surrogate category. A
        // letter outside the basic plane therefore keeps both units, and an emoji becomes one "_"
        // rather than two.
        if (unit.isHighSurrogate() && i + 1 < showId.size() && showId.at(i + 1).isLowSurrogate()) {
            const char32_t scalar = QChar::surrogateToUcs4(unit, showId.at(i + 1));
            if (isPatchNameScalar(scalar)) {
                stem.append(unit);
                stem.append(showId.at(i + 1));
            } else {
                stem.append(u'_');
            }
            // The low half was handled together with the high one, so the loop must step over it.
            ++i;
        } else if (unit.isSurrogate()) {
            stem.append(u'_');
        } else {
            stem.append(isPatchNameScalar(unit.unicode()) ? unit : QChar(u'_'));
        }
    }
    return stem;
}

} // namespace

// --- OfflineWorkspaceUIState

QJsonObject OfflineWorkspaceUIState::storedForm() const {
    // The three optional members are inserted only when set, so an absent value leaves no member
    // rather than a null. The names must match those in `encode` and `fromStoredForm`.
    QJsonObject object{
        {QStringLiteral("shows"), storedArray(shows)},
        {QStringLiteral("lightingModes"), storedArray(lightingModes)},
        {QStringLiteral("selectedModeId"), selectedModeId},
        {QStringLiteral("themes"), storedArray(themes)},
        {QStringLiteral("selectedThemeName"), selectedThemeName},
    };
    if (selectedShowId) {
        object.insert(QStringLiteral("selectedShowId"), *selectedShowId);
    }
    if (selectedModeTo) {
        object.insert(QStringLiteral("selectedModeTo"), *selectedModeTo);
    }
    if (selectedModeLerp) {
        object.insert(QStringLiteral("selectedModeLerp"), *selectedModeLerp);
    }
    return object;
}

// Writes the same members as `storedForm`, but from an ordered list, because QJsonObject sorts its
// members by name and would lose this order.
Expected<QByteArray, JsonWriteError> OfflineWorkspaceUIState::encode() const {
    const auto optionalMember = [](const auto& value) {
        // Undefined marks an absent value here; a default QJsonValue would be null instead.
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Undefined);
    };
    return JsonWrite::compactInOrder({
        {QStringLiteral("shows"), storedArray(shows)},
        {QStringLiteral("selectedShowId"), optionalMember(selectedShowId)},
        {QStringLiteral("lightingModes"), storedArray(lightingModes)},
        {QStringLiteral("selectedModeId"), selectedModeId},
        {QStringLiteral("themes"), storedArray(themes)},
        {QStringLiteral("selectedThemeName"), selectedThemeName},
        {QStringLiteral("selectedModeTo"), optionalMember(selectedModeTo)},
        {QStringLiteral("selectedModeLerp"), optionalMember(selectedModeLerp)},
    });
}

// Reads the members one after another and stops at the first error, so a state is built only when
// all of them are usable. Members with other names are ignored.
StoredJson::Decoded<OfflineWorkspaceUIState>
OfflineWorkspaceUIState::fromStoredForm(const QJsonValue& value) {
    auto object = StoredJson::object(value);
    if (!object) {
        return unexpected(object.error());
    }
    auto shows = storedList<ShowOption>(*object, u"shows");
    if (!shows) {
        return unexpected(shows.error());
    }
    auto selectedShowId = StoredJson::optionalString(*object, u"selectedShowId");
    if (!selectedShowId) {
        return unexpected(selectedShowId.error());
    }
    auto modes = storedList<LightingModeOption>(*object, u"lightingModes");
    if (!modes) {
        return unexpected(modes.error());
    }
    auto selectedModeId = StoredJson::requiredString(*object, u"selectedModeId");
    if (!selectedModeId) {
        return unexpected(selectedModeId.error());
    }
    auto themes = storedList<ThemeOption>(*object, u"themes");
    if (!themes) {
        return unexpected(themes.error());
    }
    auto selectedThemeName = StoredJson::requiredString(*object, u"selectedThemeName");
    if (!selectedThemeName) {
        return unexpected(selectedThemeName.error());
    }
    auto selectedModeTo = StoredJson::optionalString(*object, u"selectedModeTo");
    if (!selectedModeTo) {
        return unexpected(selectedModeTo.error());
    }
    auto selectedModeLerp = optionalNumber(*object, u"selectedModeLerp");
    if (!selectedModeLerp) {
        return unexpected(selectedModeLerp.error());
    }
    // The values are matched to fields by position, so this order must follow the declaration
    // order of the struct. Swapping the mode id and the theme name would still compile, since both
    // are strings.
    return OfflineWorkspaceUIState{std::move(*shows),          std::move(*selectedShowId),
                                   std::move(*modes),          std::move(*selectedModeId),
                                   std::move(*themes),         std::move(*selectedThemeName),
                                   std::move(*selectedModeTo), *selectedModeLerp};
}

// --- OfflineShowCache

OfflineShowCache::OfflineShowCache(std::shared_ptr<PreferencesStore> defaults,
                                   std::shared_ptr<CredentialStore> credentials,
                                   std::optional<QString> baseDirectory)
    : defaults_(std::move(defaults)), credentials_(std::move(credentials)),
      baseDirectory_(std::move(baseDirectory)) {}

// The base directory given at construction replaces the system's data location. An empty one is
// not replaced by the system's; it gives no folder at all.
std::optional<QString> OfflineShowCache::supportDir() const {
    const QString base =
        baseDirectory_ ? *baseDirectory_
                       : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data folder there is nowhere to keep the cache; a relative "VantrelBridge" would
    // land in whatever the working folder happens to be.
    if (base.isEmpty()) {
        return std::nullopt;
    }
    return made(QDir(base).filePath(supportFolderName));
}

// Goes through `supportDir`, so the patches folder always sits below the same base as the other
// cache files.
std::optional<QString> OfflineShowCache::patchesDir() const {
    const std::optional<QString> support = supportDir();
    if (!support) {
        return std::nullopt;
    }
    return made(QDir(*support).filePath(patchesFolderName));
}

// Gives only the path; the folder is created if needed, but the file itself may not exist yet.
std::optional<QString> OfflineShowCache::cacheFile(const char* name) const {
    const std::optional<QString> support = supportDir();
    if (!support) {
        return std::nullopt;
    }
    return QDir(*support).filePath(QString::fromLatin1(name));
}

std::optional<QString> OfflineShowCache::patchURL(const QString& showId) const {
    const std::optional<QString> patches = patchesDir();
    if (!patches) {
        return std::nullopt;
    }
    return QDir(*patches).filePath(patchFileStem(showId) + QStringLiteral(".json"));
}

// Output settings

std::optional<std::vector<UniverseRoute>> OfflineShowCache::loadRoutes() const {
    // Routes that were never saved and routes that no longer decode both give an absent value, not
    // an empty list.
    const std::optional<QByteArray> data = defaults_->dataValue(key(routesKey));
    if (!data) {
        return std::nullopt;
    }
    auto decoded = decodeUniverseRoutes(*data);
    if (auto* routes = std::get_if<std::vector<UniverseRoute>>(&decoded)) {
        return std::move(*routes);
    }
    return std::nullopt;
}

void OfflineShowCache::saveRoutes(const std::vector<UniverseRoute>& routes) {
    defaults_->setData(key(routesKey), encodeUniverseRoutes(routes));
}

std::optional<ArtNetConfig> OfflineShowCache::loadArtNetConfig() const {
    // The enabled flag decides whether a configuration exists: a host saved without it is ignored,
    // while a flag without a host gets 127.0.0.1.
    const std::optional<bool> enabled = defaults_->boolValue(key(artnetEnabledKey));
    if (!enabled) {
        return std::nullopt;
    }
    return ArtNetConfig{*enabled,
                        defaults_->stringValue(key(artnetHostKey)).value_or(defaultArtNetHost)};
}

void OfflineShowCache::saveArtNetConfig(bool enabled, const QString& host) {
    defaults_->setBool(key(artnetEnabledKey), enabled);
    defaults_->setString(key(artnetHostKey), host);
}

// An absent value means the setting was never saved, which a caller can tell from a stored false.
std::optional<bool> OfflineShowCache::loadEnttecEnabled() const {
    return defaults_->boolValue(key(enttecEnabledKey));
}

void OfflineShowCache::saveEnttecEnabled(bool enabled) {
    defaults_->setBool(key(enttecEnabledKey), enabled);
}

std::optional<bool> OfflineShowCache::loadArtNetAutoFix() const {
    return defaults_->boolValue(key(artnetAutoFixKey));
}

void OfflineShowCache::saveArtNetAutoFix(bool enabled) {
    defaults_->setBool(key(artnetAutoFixKey), enabled);
}

// Offline runtime files

bool OfflineShowCache::hasOfflineRuntime() const {
    const std::optional<QByteArray> script = readWholeFile(cacheFile(engineFile));
    // The script must pass the same UTF-8 check as in `loadHarnessJS`; otherwise this would
    // announce a runtime whose script then fails to load. The manifest is not required, and the
    // snapshot only has to be readable, not valid JSON.
    if (!script || !TextRules::strictUtf8(*script)) {
        return false;
    }
    return readWholeFile(cacheFile(snapshotFile)).has_value();
}

void OfflineShowCache::saveHarnessJS(const QByteArray& script, const QByteArray& manifest) {
    // The bytes are written as given; whether the script is valid UTF-8 is decided only when it is
    // read back.
    writeWholeFile(cacheFile(engineFile), script);
    writeWholeFile(cacheFile(manifestFile), manifest);
}

std::optional<QString> OfflineShowCache::loadHarnessJS() const {
    const std::optional<QByteArray> script = readWholeFile(cacheFile(engineFile));
    if (!script) {
        return std::nullopt;
    }
    return TextRules::strictUtf8(*script);
}

void OfflineShowCache::saveShowSnapshot(const QByteArray& snapshot) {
    writeWholeFile(cacheFile(snapshotFile), snapshot);
}

std::optional<QByteArray> OfflineShowCache::loadShowSnapshot() const {
    return readWholeFile(cacheFile(snapshotFile));
}

void OfflineShowCache::saveWorkspaceUI(const OfflineWorkspaceUIState& state) {
    const auto text = state.encode();
    // When encoding fails, nothing is written and the previous workspace file stays in place.
    if (text) {
        writeWholeFile(cacheFile(workspaceFile), *text);
    }
}

std::optional<OfflineWorkspaceUIState> OfflineShowCache::loadWorkspaceUI() const {
    const std::optional<QByteArray> bytes = readWholeFile(cacheFile(workspaceFile));
    if (!bytes) {
        return std::nullopt;
    }
    const auto document = JsonRead::parseDocument(*bytes);
    // `root` points into `document`, which must therefore stay alive until the state is decoded. A
    // top level that is an array or another non-object gives null here and ends the load.
    const QJsonObject* root = document ? std::get_if<QJsonObject>(&*document) : nullptr;
    if (!root) {
        return std::nullopt;
    }
    auto state = OfflineWorkspaceUIState::fromStoredForm(*root);
    if (!state) {
        return std::nullopt;
    }
    return std::move(*state);
}

void OfflineShowCache::savePatch(const ShowPatch& patch) {
    if (const std::optional<QByteArray> text = patch.encode()) {
        // The file name comes from the patch's own show id, so `loadPatch` must be asked with that
        // id to find it. Saving again for the same show replaces its earlier patch.
        writeWholeFile(patchURL(patch.showId), *text);
    }
}

std::optional<ShowPatch> OfflineShowCache::loadPatch(const QString& showId) const {
    const std::optional<QByteArray> bytes = readWholeFile(patchURL(showId));
    if (!bytes) {
        return std::nullopt;
    }
    auto decoded = ShowPatch::decode(*bytes);
    // The decode result holds either a patch or something else; anything but a patch is reported
    // like a missing file.
    if (auto* patch = std::get_if<ShowPatch>(&decoded)) {
        return std::move(*patch);
    }
    return std::nullopt;
}

// Device tokens

QString OfflineShowCache::tokenKey(const QUrl& server) {
    // Spelling variants of one server must share a key, so case and trailing slashes are dropped:
    // addresses ending in "/Api//" and "/api" give the same key. Saving, reading and clearing all
    // go through here, and a change would orphan tokens already stored.
    QString normalised = server.toString(QUrl::FullyEncoded).toLower();
    while (normalised.endsWith(u'/')) {
        normalised.chop(1);
    }
    // The dot is always appended, so a server's key never equals the bare legacy key.
    return key(legacyTokenKey) + u'.' + normalised;
}

bool OfflineShowCache::isProductionServer(const QUrl& server) {
    // Only the host is compared; scheme, port and path play no part.
    return server.host().toLower() == BridgeServerConfig::productionURL().host();
}

// Treats an empty stored string as no token, so that `authToken` goes on to its next source.
std::optional<QString> OfflineShowCache::nonEmptyToken(const QString& forKey) const {
    std::optional<QString> token = defaults_->stringValue(forKey);
    if (!token || token->isEmpty()) {
        return std::nullopt;
    }
    return token;
}

// The parameter `key` hides the helper function of that name in this method, so callers pass
// finished keys.
void OfflineShowCache::moveToCredentialStore(const QString& token, const QString& key,
                                             const QString& preferencesKey) {
    // `writeSecret` returns an error or nothing, so no value means success. The preferences copy
    // is removed only then; after a failure it remains the one stored copy, and the next
    // `authToken` call tries the move again.
    if (!credentials_->writeSecret(key, token).has_value()) {
        defaults_->removeValue(preferencesKey);
    }
}

// Looks in the credential store first, then in the preferences under the server's key, and for the
// production host last under the legacy key. It is not const because a token found in the
// preferences is moved on the way.
std::optional<QString> OfflineShowCache::authToken(const QUrl& server) {
    const QString serverKey = tokenKey(server);
    if (std::optional<QString> stored = credentials_->readSecret(serverKey);
        stored && !stored->isEmpty()) {
        return stored;
    }
    if (std::optional<QString> left = nonEmptyToken(serverKey)) {
        moveToCredentialStore(*left, serverKey, serverKey);
        // The token is returned whether or not the move succeeded, so a failing credential store
        // does not cost the caller its token.
        return left;
    }
    // The legacy key names no server, so its token is offered to the production host alone;
    // without this check it would be handed out for other servers too. The move files it under the
    // server's own key.
    if (isProductionServer(server)) {
        if (std::optional<QString> legacy = nonEmptyToken(key(legacyTokenKey))) {
            moveToCredentialStore(*legacy, serverKey, key(legacyTokenKey));
            return legacy;
        }
    }
    return std::nullopt;
}

std::optional<CredentialStoreError> OfflineShowCache::saveAuthToken(const QString& token,
                                                                    const QUrl& server) {
    // A copy left in the preferences is not touched here; `authToken` asks the credential store
    // first, so the newly saved token takes precedence.
    return credentials_->writeSecret(tokenKey(server), token);
}

std::optional<CredentialStoreError> OfflineShowCache::clearAuthToken(const QUrl& server) {
    const QString serverKey = tokenKey(server);
    std::optional<CredentialStoreError> error = credentials_->deleteSecret(serverKey);
    // The preferences copies go even when the credential store reports an error. If one stayed,
    // the next `authToken` call would find it, return it and move it back into the credential
    // store, undoing the clearing.
    defaults_->removeValue(serverKey);
    if (isProductionServer(server)) {
        defaults_->removeValue(key(legacyTokenKey));
    }
    // Reports only the credential store's outcome, kept from before the preferences were cleared.
    return error;
}

} // namespace harlune
