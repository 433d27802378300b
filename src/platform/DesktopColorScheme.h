#pragma once
// The desktop's light or dark preference, as the XDG desktop portal tells it: the setting
// "color-scheme" of the namespace "org.freedesktop.appearance", read through the portal's
// Settings interface (ReadOne, or Read on portals older than it), and followed through its
// SettingChanged signal. GNOME and KDE both publish it, also where Qt's platform theme does not
// turn its palette dark.
//
// Every call is asynchronous with a short timeout: nothing here waits on the portal, so the
// start of the program is never held back by a slow or missing one. Without a portal (no
// session bus, no such service, an error or no answer in time) the preference stays unknown.
//
// Main thread only (it lives on the thread that made it, and signals arrive there).

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace harlune {

class DesktopColorScheme final : public QObject {
    Q_OBJECT

public:
    // The portal's values: 0 no preference, 1 prefer dark, 2 prefer light. Other values read as
    // no preference.
    enum class Preference { noPreference, preferDark, preferLight };

    static constexpr int defaultTimeoutMs = 1000;

    // Starts asking `bus` at once; the answer comes later as `preferenceChanged`.
    explicit DesktopColorScheme(QDBusConnection bus, int timeoutMs = defaultTimeoutMs,
                                QObject* parent = nullptr);

    // The latest preference the portal told; none before its answer, and without a portal.
    std::optional<Preference> preference() const { return preference_; }
    // Whether the first question is still unanswered.
    bool isAsking() const { return asking_; }

    // A portal value ("u", possibly wrapped in variants as Read wraps it) as a preference.
    static std::optional<Preference> preferenceFromValue(const QVariant& value);

signals:
    // The first answer, and every change the portal announces.
    void preferenceChanged(harlune::DesktopColorScheme::Preference preference);
    // The first question got no usable answer (no portal, an error, no answer in time).
    void unavailable();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void ask(const QString& method);
    void answered(QDBusPendingCallWatcher* watcher, const QString& method);
    void take(Preference preference);

    QDBusConnection bus_;
    int timeoutMs_;
    bool asking_ = false;
    std::optional<Preference> preference_;
};

} // namespace harlune
