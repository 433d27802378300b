/*
 * Turns plain inputs into a pause length, a status line or a download link; nothing here keeps
 * state or contacts the cloud. `retryText` prints the pause it is given and does not work it out,
 * so the caller must pass the seconds it really waits. Lines that go on after an error sentence
 * pass it through `withoutClosingFullStop` first.
 */
#include "model/CloudLinkRules.h"

#include "cloud/AppUpdateNotice.h"
#include "core/NumberText.h"
#include "core/TextRules.h"

namespace harlune::CloudLinkRules {

namespace {

// Attempt 5 gives 1 << 4 = 16 s; a sixth doubling would give 32, above the steady pause. The limit
// also keeps the shift small however long the cloud stays away.
constexpr int kLongestDoublingAttempt = 5;
constexpr int kSteadyPauseSeconds = 30;

// An error's sentence inside a status line that goes on after it: its own closing full stop
// would double the one that follows.
QString withoutClosingFullStop(const QString& sentence) {
    // Cuts one lone full stop: "Timed out." becomes "Timed out", while "Waiting..." ends in two
    // stops and keeps them all. Empty text passes unchanged.
    return sentence.endsWith(u'.') && !sentence.endsWith(QStringLiteral("..")) ? sentence.chopped(1)
                                                                               : sentence;
}

QString normalisedVersion(const QString& version) {
    return TextRules::trimmedWhiteSpaceAndLineBreaks(version).toLower();
}

} // namespace

int retryPauseSeconds(int failedAttempts) {
    if (failedAttempts > kLongestDoublingAttempt) {
        return kSteadyPauseSeconds;
    }
    // Attempt 3 gives 1 << 2 = 4 s. A count of 0 or less shifts by 0 and gives 1 s, because a
    // negative shift is undefined.
    return 1 << (failedAttempts > 1 ? failedAttempts - 1 : 0);
}

QString offlineText(bool hasOfflineWorkspace) {
    return hasOfflineWorkspace
               ? QStringLiteral("You’re offline — log in from Connections when you can.")
               : QString();
}

QString updatingText(bool hasOfflineWorkspace) {
    return hasOfflineWorkspace ? QStringLiteral("Updating from cloud…") : QString();
}

QString sessionExpiredText(bool hasOfflineWorkspace) {
    return hasOfflineWorkspace
               ? QStringLiteral("Session expired — log in from Connections to sync again.")
               : QStringLiteral("Session expired — link to cloud again.");
}

QString retryText(bool hasOfflineWorkspace, int pauseSeconds, const QString& errorText) {
    const QString pause = NumberText::formatInt(pauseSeconds);
    // The cached form leaves `errorText` out; only the form below shows the cause.
    if (hasOfflineWorkspace) {
        return QStringLiteral("Couldn’t reach cloud — running from cache. Retrying in ") + pause +
               QStringLiteral("s…");
    }
    return QStringLiteral("Couldn’t connect: ") + withoutClosingFullStop(errorText) +
           QStringLiteral(". Retrying in ") +
           pause + QStringLiteral("s…");
}

QString pairingStartedText(bool hasOfflineWorkspace) {
    return hasOfflineWorkspace ? QStringLiteral("Approve this bridge in your browser to sync…")
                               : QString();
}

QString approveInBrowserText() {
    return QStringLiteral("Approve this bridge in your browser…");
}

QString pairedText() {
    return QStringLiteral("Paired — fetching show…");
}

QString pairingFailedText(bool hasOfflineWorkspace, const QString& errorText, bool cancellation) {
    // Tested before the workspace, so a cancellation never shows its error text.
    if (cancellation) {
        return hasOfflineWorkspace ? QStringLiteral("Login cancelled — still running from cache.")
                                   : QString();
    }
    if (hasOfflineWorkspace) {
        return QStringLiteral("Login failed: ") + withoutClosingFullStop(errorText) +
               QStringLiteral(". Still running from cache.");
    }
    // Nothing follows the error here, so it keeps its own full stop.
    return QStringLiteral("Link failed: ") + errorText;
}

QString signedOutText() {
    return QStringLiteral("Signed out of cloud — log in from Connections to sync again.");
}

std::optional<QUrl> updateDownloadURL(const QString& buildIdentifier,
                                      const BridgeAPIVersionResponse& health, const QUrl& server) {
    const QString build = normalisedVersion(buildIdentifier);
    const QString current = normalisedVersion(health.apiVersion);
    // A cloud that names no published version gives an empty text here, which the next check turns
    // into no notice.
    const QString published = normalisedVersion(health.publishedAPIVersion.value_or(QString()));
    if (build.isEmpty() || current.isEmpty() || published.isEmpty()) {
        return std::nullopt;
    }
    // A cloud between two versions has not settled on the one a build should match.
    if (current != published || build == published) {
        return std::nullopt;
    }
    // Reached, for example, with build "a1" while current and published are both "b2".
    return AppUpdateNotice::resolveDownloadURL(health.appDownloadURL, server);
}

} // namespace harlune::CloudLinkRules
