/*
 * Chooses the server base URL from the command line and builds show links on top of it. An
 * explicit address outranks the two fixed ones, which are static locals built on first call.
 */
#include "cloud/BridgeServerConfig.h"

namespace harlune::BridgeServerConfig {

const QUrl& productionURL() {
    static const QUrl url(QStringLiteral("https://cloud.vantrel.app"));
    return url;
}

const QUrl& localURL() {
    static const QUrl url(QStringLiteral("http://127.0.0.1:4041"));
    return url;
}

QUrl resolve(const QStringList& arguments) {
    const QStringList options = arguments.mid(1);
    const qsizetype server = options.indexOf(QStringLiteral("--server"));
    if (server >= 0 && server + 1 < options.size()) {
        const QUrl url(options.at(server + 1).trimmed(), QUrl::StrictMode);
        // A value that fails here is passed over without an error: "localhost:4041" reads as
        // scheme "localhost" with no host, so the choice moves on to the fixed addresses.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
            return url;
        }
    }
    if (options.contains(QStringLiteral("--local"))) {
        return localURL();
    }
    return productionURL();
}

std::optional<QUrl> showEditorURL(const QUrl& server, const QString& showId) {
    const QString id = showId.trimmed();
    if (id.isEmpty()) {
        return std::nullopt;
    }
    QUrl url = server;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    path += QStringLiteral("/shows/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    // The path is already percent-encoded and this mode keeps it so: id "a/b" stays one segment,
    // "a%2Fb".
    url.setPath(path, QUrl::StrictMode);
    return url;
}

} // namespace harlune::BridgeServerConfig
