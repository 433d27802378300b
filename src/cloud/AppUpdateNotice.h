#pragma once
// The link of the "out of date" notice, and whether an application-update framework is in use.
// This build has no such framework, so no update feed is ever configured and the notice, fed by
// the cloud's health check, is how the operator learns of a newer version.

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace harlune::AppUpdateNotice {

// The download link for the health check's "app_download_url": an absolute http or https
// address unchanged (whatever its host), anything else joined onto `server` with one "/".
// Absent for a blank address or a join that does not parse.
std::optional<QUrl> resolveDownloadURL(const QString& address, const QUrl& server);

// Whether the application's information names an update feed. Read afresh on every call.
bool updateFeedIsConfigured();
// The presence rule on one information entry: text that is not blank once trimmed.
bool updateFeedIsConfigured(const QVariant& feedEntry);

} // namespace harlune::AppUpdateNotice
