/*
 * Decodes JSON bodies into records by running a list of field reads over one strict object reader.
 * Each `decode` gives `decodeRecord` a lambda that names the keys and says which are required. The
 * reader remembers a failure, so the lambdas read straight through without checks, and
 * `decodeRecord` looks for it before it lets the record out.
 */
#include "cloud/BridgeAPIRecords.h"

#include "cloud/CloudJson.h"

namespace harlune {

namespace {

// Builds the record with `read` and hands back the first decoding failure instead, if any.
template <class Record, class Read>
CloudResult<Record> decodeRecord(const QByteArray& body, Read read) {
    // A body that does not parse ends here, before any field is read.
    auto reader = CloudJson::StrictObjectReader::parse(body);
    if (!reader) {
        return reader.error();
    }
    Record record = read(reader.value());
    // Must follow `read`, which is what can set the failure. Until this check passes the record
    // may be only partly filled.
    if (const auto& failure = reader.value().failure()) {
        return *failure;
    }
    return record;
}

} // namespace

CloudResult<BridgeAPIVersionResponse> BridgeAPIVersionResponse::decode(const QByteArray& body) {
    return decodeRecord<BridgeAPIVersionResponse>(body, [](CloudJson::StrictObjectReader& r) {
        BridgeAPIVersionResponse record;
        record.apiVersion = r.requiredString(QStringLiteral("api_version"));
        record.publishedAPIVersion = r.optionalString(QStringLiteral("published_api_version"));
        record.appDownloadURL = r.requiredString(QStringLiteral("app_download_url"));
        return record;
    });
}

// All three keys are required: a body with "code" but no "browser_url" gives an error, not a
// partial record.
CloudResult<PairingStartResponse> PairingStartResponse::decode(const QByteArray& body) {
    return decodeRecord<PairingStartResponse>(body, [](CloudJson::StrictObjectReader& r) {
        PairingStartResponse record;
        record.code = r.requiredString(QStringLiteral("code"));
        record.browserUrl = r.requiredString(QStringLiteral("browser_url"));
        record.expiresAt = r.requiredString(QStringLiteral("expires_at"));
        return record;
    });
}

// Only the status is required, so a poll answered without a token still decodes.
CloudResult<PairingStatusResponse> PairingStatusResponse::decode(const QByteArray& body) {
    return decodeRecord<PairingStatusResponse>(body, [](CloudJson::StrictObjectReader& r) {
        PairingStatusResponse record;
        record.status = r.requiredString(QStringLiteral("status"));
        record.deviceToken = r.optionalString(QStringLiteral("device_token"));
        record.orgId = r.optionalString(QStringLiteral("org_id"));
        record.showId = r.optionalString(QStringLiteral("show_id"));
        return record;
    });
}

// No absent key can fail this decode, but a body that does not parse still does.
CloudResult<BridgeSessionInfo> BridgeSessionInfo::decode(const QByteArray& body) {
    return decodeRecord<BridgeSessionInfo>(body, [](CloudJson::StrictObjectReader& r) {
        BridgeSessionInfo record;
        record.displayName = r.optionalString(QStringLiteral("display_name"));
        record.orgId = r.optionalString(QStringLiteral("org_id"));
        record.orgName = r.optionalString(QStringLiteral("org_name"));
        record.accountName = r.optionalString(QStringLiteral("account_name"));
        record.deviceName = r.optionalString(QStringLiteral("device_name"));
        record.isBridge = r.optionalBool(QStringLiteral("is_bridge"));
        return record;
    });
}

} // namespace harlune
