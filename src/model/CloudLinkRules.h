#pragma once
// The rules of the cloud link that need no model: how long auto-connect waits after each failed
// attempt, the status lines of auto-connect, pairing and sign-out, and whether the health check
// announces a newer build. Each status text comes in the two forms the operator sees: with an
// offline workspace it says that lighting goes on from the cache; without one it is shorter or
// empty. Pure rules; any thread.

#include "cloud/BridgeAPIRecords.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace harlune::CloudLinkRules {

// The pause after the `failedAttempts`-th failed attempt in a row (1 or more): 1, 2, 4, 8 and
// 16 s, then 30 s for ever.
int retryPauseSeconds(int failedAttempts);

// --- Auto-connect

// No device token is stored.
QString offlineText(bool hasOfflineWorkspace);
// An attempt with the stored token begins.
QString updatingText(bool hasOfflineWorkspace);
// The cloud refused the token (HTTP 401 or 403); it is forgotten.
QString sessionExpiredText(bool hasOfflineWorkspace);
// An attempt failed otherwise; the next one follows after `pauseSeconds`. An error sentence that
// ends with a full stop loses it here and in `pairingFailedText`, so none is doubled.
QString retryText(bool hasOfflineWorkspace, int pauseSeconds, const QString& errorText);

// --- Pairing

// Pairing begins, before the cloud has handed out a code.
QString pairingStartedText(bool hasOfflineWorkspace);
// The approval page is open (or could not be), and the bridge waits for the approval.
QString approveInBrowserText();
// The token arrived; the connect sequence runs.
QString pairedText();
// Pairing ended without a link. `cancellation` is a transfer that was abandoned (not a task that
// was cancelled: that one says nothing).
QString pairingFailedText(bool hasOfflineWorkspace, const QString& errorText, bool cancellation);

// --- Sign-out

// Signed out while an offline workspace keeps the lighting going.
QString signedOutText();

// --- Update notice

// The download link of a newer build, from the health check's answer: only when the cloud has
// settled on one version (its current and published versions agree) and this build's
// identifier is another. The three versions are compared trimmed of white space and line
// breaks and lower-cased; an empty one gives no notice, and so does a download address that
// does not resolve against `server`.
std::optional<QUrl> updateDownloadURL(const QString& buildIdentifier,
                                      const BridgeAPIVersionResponse& health, const QUrl& server);

} // namespace harlune::CloudLinkRules
