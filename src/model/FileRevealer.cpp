/*
 * Both public methods go through one helper that sends a session-bus message and differ only in
 * the method name, so a true result means the message was handed to the bus, not that a window
 * opened.
 */
#include "model/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

namespace harlune {

namespace {

// One FileManager1 call with a single local address; not waited for.
bool askFileManager(const QString& method, const QUrl& local) {
    if (!local.isLocalFile()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    // The arguments must be an array of URI strings, then one string; full encoding turns a space
    // into %20.
    call << QStringList{local.toString(QUrl::FullyEncoded)} << QString();
    return bus.send(call);
}

} // namespace

bool FileManagerRevealer::reveal(const QUrl& file) {
    return askFileManager(QStringLiteral("ShowItems"), file);
}

bool FileManagerRevealer::openFolder(const QUrl& folder) {
    return askFileManager(QStringLiteral("ShowFolders"), folder);
}

} // namespace harlune
