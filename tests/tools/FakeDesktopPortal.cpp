// A stand-in for the XDG desktop portal's Settings interface, for tests on a private session
// bus: it takes the name org.freedesktop.portal.Desktop, serves "color-scheme" of
// "org.freedesktop.appearance" at /org/freedesktop/portal/desktop, prints "ready" once it is on
// the bus, and reads commands from standard input:
//
//     set N       the preference becomes N and SettingChanged announces it
//     other N     SettingChanged announces N for another key, which must change nothing
//
// Options: --value N (the preference at start, 0 unless given), --no-read-one (a portal older
// than ReadOne: only Read, whose value is a variant inside a variant), --silent (never answers
// a read). It ends when standard input closes or on SIGTERM.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

class Settings final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    Settings(uint value, bool readOne, bool silent)
        : value_(value), readOne_(readOne), silent_(silent) {}

    void announce(const QString& key, uint value) {
        if (key == colorScheme) {
            value_ = value;
        }
        emit SettingChanged(appearance, key, QDBusVariant(QVariant::fromValue(value)));
    }

public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
        if (!readOne_) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        return answer(nameSpace, key, false);
    }
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        return answer(nameSpace, key, true);
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    QDBusVariant answer(const QString& nameSpace, const QString& key, bool wrapped) {
        if (silent_) {
            setDelayedReply(true); // and never reply
            return {};
        }
        if (nameSpace != appearance || key != colorScheme) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        const QVariant value = QVariant::fromValue(value_);
        return wrapped ? QDBusVariant(QVariant::fromValue(QDBusVariant(value)))
                       : QDBusVariant(value);
    }

    uint value_;
    bool readOne_;
    bool silent_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Known by name, so the signal that carries one can be relayed.
    qRegisterMetaType<QDBusVariant>();
    const QStringList arguments = QCoreApplication::arguments();
    uint value = 0;
    const qsizetype valueAt = arguments.indexOf(QStringLiteral("--value"));
    if (valueAt >= 0 && valueAt + 1 < arguments.size()) {
        value = arguments.at(valueAt + 1).toUInt();
    }
    Settings settings(value, !arguments.contains(QStringLiteral("--no-read-one")),
                      arguments.contains(QStringLiteral("--silent")));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "harlune-fake-portal: could not take the portal's name: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            QCoreApplication::quit();
            return;
        }
        const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
        if (words.size() == 2 && words.at(0) == QStringLiteral("set")) {
            settings.announce(colorScheme, words.at(1).toUInt());
        } else if (words.size() == 2 && words.at(0) == QStringLiteral("other")) {
            settings.announce(QStringLiteral("contrast"), words.at(1).toUInt());
        }
        std::printf("done\n");
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

#include "FakeDesktopPortal.moc"
