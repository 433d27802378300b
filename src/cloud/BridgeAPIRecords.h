#pragma once
// The four records the cloud's answers decode into. Each is read strictly from a JSON object
// (see CloudJson.h): members are matched by their exact key, unknown members are ignored.

#include "cloud/CloudResult.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace harlune {

// Answer of the health check.
struct BridgeAPIVersionResponse {
    QString apiVersion;                         // "api_version", required
    std::optional<QString> publishedAPIVersion; // "published_api_version"
    QString appDownloadURL; // "app_download_url", required; absolute or relative

    bool operator==(const BridgeAPIVersionResponse&) const = default;

    static CloudResult<BridgeAPIVersionResponse> decode(const QByteArray& body);
};

// Answer of the pairing start.
struct PairingStartResponse {
    QString code;       // "code": what the status polls send
    QString browserUrl; // "browser_url": the approval page opened in the browser
    QString expiresAt;  // "expires_at": kept as the server wrote it

    bool operator==(const PairingStartResponse&) const = default;

    static CloudResult<PairingStartResponse> decode(const QByteArray& body);
};

// Answer of one pairing status poll. The pairing flow acts on "complete", "expired" and
// "unknown" and keeps polling on any other status.
struct PairingStatusResponse {
    QString status;                     // "status", required
    std::optional<QString> deviceToken; // "device_token"
    std::optional<QString> orgId;       // "org_id"
    std::optional<QString> showId;      // "show_id"

    bool operator==(const PairingStatusResponse&) const = default;

    static CloudResult<PairingStatusResponse> decode(const QByteArray& body);
};

// Answer of the account request; every member may be absent ("{}" is a valid answer).
struct BridgeSessionInfo {
    std::optional<QString> displayName; // "display_name"
    std::optional<QString> orgId;       // "org_id"
    std::optional<QString> orgName;     // "org_name"
    std::optional<QString> accountName; // "account_name"
    std::optional<QString> deviceName;  // "device_name"
    std::optional<bool> isBridge;       // "is_bridge": only true or false

    bool operator==(const BridgeSessionInfo&) const = default;

    static CloudResult<BridgeSessionInfo> decode(const QByteArray& body);
};

} // namespace harlune
