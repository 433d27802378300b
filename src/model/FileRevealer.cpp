#include "model/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

namespace harlune {

bool FileManagerRevealer::reveal(const QUrl& file) {
    if (!file.isLocalFile()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    return bus.send(call);
}

} // namespace harlune
