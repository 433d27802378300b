#pragma once
// Follows the desktop's dark preference where Qt's platform theme does not: when the desktop
// portal asks for dark and the palette the platform theme gave the application is light, the
// application takes the dark palette below; when it asks for light or for nothing again, the
// theme's own palette comes back. A palette the platform theme already makes dark stays as it
// is, and without a portal nothing changes. The views then resolve their colours from the
// palette in effect, as they always do.
//
// The theme's palette is the application palette when this object is made: make it before
// anything else sets one. Main thread only.

#include "platform/DesktopColorScheme.h"

#include <QObject>
#include <QPalette>

namespace harlune {

class DesktopAppearance final : public QObject {
    Q_OBJECT

public:
    explicit DesktopAppearance(QDBusConnection bus,
                               int timeoutMs = DesktopColorScheme::defaultTimeoutMs,
                               QObject* parent = nullptr);

    // The dark palette: a dark window with light text, the system accent as highlight, and
    // greyed text in the disabled group.
    static QPalette darkPalette();

    const DesktopColorScheme& colorScheme() const { return colorScheme_; }
    // Whether the dark palette is the one in effect because the desktop asked for it.
    bool appliesDarkPalette() const { return applied_; }

signals:
    // After each change of the application palette made here.
    void paletteApplied();

private:
    void follow(DesktopColorScheme::Preference preference);

    DesktopColorScheme colorScheme_;
    QPalette themePalette_;
    bool applied_ = false;
};

} // namespace harlune
