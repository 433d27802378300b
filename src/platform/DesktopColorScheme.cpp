/*
 * Learns the desktop's light or dark preference from the settings portal over D-Bus, without
 * blocking. The constructor subscribes to changes and then asks for the current value; the reply
 * and later change signals both go through `preferenceFromValue` and end in `take`, which stores
 * and announces the result. A failed or unreadable reply emits `unavailable` instead.
 */
#include "platform/DesktopColorScheme.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace harlune {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, int timeoutMs, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), timeoutMs_(timeoutMs) {
    if (!bus_.isConnected()) {
        return;
    }
    // The slot's argument type must be known by name before the signal can be matched to it.
    qRegisterMetaType<QDBusVariant>();
    // Matched on path and interface, not on the service's name: resolving the name's owner
    // would be a call that waits.
    bus_.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Asked after subscribing, so a change made while the question is under way is still heard.
    // `asking_` stays true across the fallback to Read.
    asking_ = true;
    ask(QStringLiteral("ReadOne"));
}

std::optional<DesktopColorScheme::Preference>
DesktopColorScheme::preferenceFromValue(const QVariant& value) {
    // A Read answer holding 1 arrives as variant(variant(1)): two passes leave 1, which gives
    // `preferDark`. A value still wrapped after four passes fails the number conversion and yields
    // nothing.
    QVariant inner = value;
    // Read answers a variant inside a variant; unwrap however deep it comes.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    // `toUInt` would accept the text "1", so strings are turned away by type.
    if (!ok || inner.metaType().id() == QMetaType::QString) {
        return std::nullopt;
    }
    switch (number) {
    case 1:
        return Preference::preferDark;
    case 2:
        return Preference::preferLight;
    // 0 and any number not listed count as no preference, not as an error.
    default:
        return Preference::noPreference;
    }
}

void DesktopColorScheme::ask(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
    call << appearanceNamespace << colorSchemeKey;
    // Owned by this object, so destroying it drops a pending answer.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* finished) { answered(finished, method); });
}

void DesktopColorScheme::answered(QDBusPendingCallWatcher* watcher, const QString& method) {
    // Deferred because the watcher is still emitting `finished`.
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
        // A portal older than ReadOne knows only Read.
        if (method == QStringLiteral("ReadOne") &&
            reply.error().type() == QDBusError::UnknownMethod) {
            // Happens at most once: an error to Read itself falls through to `unavailable`.
            ask(QStringLiteral("Read"));
            return;
        }
        asking_ = false;
        emit unavailable();
        return;
    }
    asking_ = false;
    const std::optional<Preference> preference =
        preferenceFromValue(QVariant::fromValue(reply.value()));
    if (!preference) {
        emit unavailable();
        return;
    }
    take(*preference);
}

void DesktopColorScheme::settingChanged(const QString& nameSpace, const QString& key,
                                        const QDBusVariant& value) {
    if (nameSpace != appearanceNamespace || key != colorSchemeKey) {
        return;
    }
    // An unreadable change is ignored and the last preference stands.
    if (const std::optional<Preference> preference =
            preferenceFromValue(QVariant::fromValue(value))) {
        take(*preference);
    }
}

void DesktopColorScheme::take(Preference preference) {
    // Stored before the signal, which is emitted even when the preference is unchanged.
    preference_ = preference;
    emit preferenceChanged(preference);
}

} // namespace harlune
