/*
 * Hands an address to the desktop only once its scheme and host pass the check, so a refused one
 * never reaches QDesktopServices.
 */
#include "model/UrlOpener.h"

#include <QDesktopServices>

namespace harlune {

bool isOpenableWebURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool DesktopUrlOpener::open(const QUrl& url) {
    return isOpenableWebURL(url) && QDesktopServices::openUrl(url);
}

} // namespace harlune
