/*
 * Looks in two steps for what the tests need: a session bus address in the environment, then an
 * owner of the Secret Service name on that bus. The first miss decides the text returned.
 */
#include "support/SecretServiceCheck.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace harlune::test {

QString secretServiceProblem() {
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus.isEmpty()) {
        return QStringLiteral(
            "DBUS_SESSION_BUS_ADDRESS is not set, so no Secret Service can answer. Run the tests "
            "through scripts/test, which starts gnome-keyring-daemon on a private session bus "
            "(scripts/services/secret-service.sh).");
    }
    // The variable can be set while no bus answers there; interface() is then null, so it is
    // tested before the name lookup.
    QDBusConnectionInterface* busInterface = QDBusConnection::sessionBus().interface();
    if (busInterface == nullptr ||
        !busInterface->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
        return QStringLiteral("No Secret Service (org.freedesktop.secrets) is running on the "
                              "session bus %1. Run the tests through scripts/test, which starts an "
                              "unlocked gnome-keyring-daemon (scripts/services/secret-service.sh).")
            .arg(QString::fromUtf8(bus));
    }
    return QString();
}

} // namespace harlune::test
