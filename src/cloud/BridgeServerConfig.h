#pragma once
// Which cloud server this run talks to, and links into its web show editor. Pure functions:
// no state, no network, never fail.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace harlune::BridgeServerConfig {

// The production cloud: an https base URL with a host and no path.
const QUrl& productionURL();
// The development server on the loopback interface, "http://127.0.0.1:4041".
const QUrl& localURL();

// The server base URL from the process's arguments (the program path first, never looked at).
// The first "--server" followed by a value that, trimmed, parses as a URL with a scheme and a
// host wins; else "--local" anywhere gives localURL(); else productionURL(). Exact spelling.
QUrl resolve(const QStringList& arguments);

// "<server>/shows/<id>" with the id trimmed and percent-encoded as one path segment; absent for
// an id that is blank.
std::optional<QUrl> showEditorURL(const QUrl& server, const QString& showId);

} // namespace harlune::BridgeServerConfig
