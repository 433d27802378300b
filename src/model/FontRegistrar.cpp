/*
 * Builds a resource path and returns it only if it exists, ready to be passed on for registration.
 */
#include "model/FontRegistrar.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

namespace harlune {

std::optional<QString> QtFontRegistrar::findFontResource(const QString& name,
                                                         const QString& extension) {
    const QString path = QStringLiteral(":/fonts/") + name + u'.' + extension;
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    return path;
}

bool QtFontRegistrar::registerFont(const QString& path) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    // Ids start at 0 and failure is -1, so 0 counts as registered.
    return QFontDatabase::addApplicationFont(path) >= 0;
}

} // namespace harlune
