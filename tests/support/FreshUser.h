#pragma once
// The environment of a user who has never run the bridge, for starting the real `harlune` as a
// child process: HOME and the XDG config, data, state and cache folders inside `home`, and a
// private runtime folder there too. The runtime folder holds the per-user bridge lock, so every
// test or benchmark that starts the program gets its own and parallel runs never meet each other's
// bridge. Everything else (the test PulseAudio daemon, the private D-Bus session) is inherited.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace harlune::test {

inline QProcessEnvironment freshUserEnvironment(const QTemporaryDir& home) {
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The runtime folder must be the user's alone (mode 0700), or nothing will use it.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"),
                       home.filePath(QStringLiteral(".local/state")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace harlune::test
