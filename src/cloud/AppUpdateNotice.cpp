#include "cloud/AppUpdateNotice.h"

namespace harlune::AppUpdateNotice {

std::optional<QUrl> resolveDownloadURL(const QString& address, const QUrl& server) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The scheme must be spelled exactly so; Qt would lower-case "HTTPS:" before we could look.
    if (trimmed.startsWith(QStringLiteral("https:")) ||
        trimmed.startsWith(QStringLiteral("http:"))) {
        const QUrl absolute(trimmed, QUrl::StrictMode);
        if (absolute.isValid()) {
            return absolute;
        }
    }
    const QString relative = trimmed.startsWith(u'/') ? trimmed.mid(1) : trimmed;
    QString base = server.toString(QUrl::FullyEncoded);
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    const QUrl joined(base + u'/' + relative, QUrl::StrictMode);
    if (!joined.isValid()) {
        return std::nullopt;
    }
    return joined;
}

bool updateFeedIsConfigured() {
    // No update framework ships with this build, so its information holds no feed entry.
    return updateFeedIsConfigured(QVariant());
}

bool updateFeedIsConfigured(const QVariant& feedEntry) {
    if (feedEntry.typeId() != QMetaType::QString) {
        return false;
    }
    return !feedEntry.toString().trimmed().isEmpty();
}

} // namespace harlune::AppUpdateNotice
