/*
 * Switches the application between the palette it had at construction and a fixed dark one. A
 * reported preference reaches follow, which compares what it calls for with applied_ and replaces
 * the palette only on a difference. The saved palette is never overwritten, so the way back
 * restores it exactly.
 */
#include "app/DesktopAppearance.h"

#include "ui/DynamicColor.h"
#include "ui/PlatformColors.h"

#include <QApplication>

namespace harlune {

DesktopAppearance::DesktopAppearance(QDBusConnection bus, int timeoutMs, QObject* parent)
    : QObject(parent), colorScheme_(std::move(bus), timeoutMs),
      themePalette_(QApplication::palette()) {
    connect(&colorScheme_, &DesktopColorScheme::preferenceChanged, this,
            &DesktopAppearance::follow);
}

QPalette DesktopAppearance::darkPalette() {
    const QColor window(36, 36, 40);
    const QColor button(52, 52, 58);
    const QColor text(236, 236, 240);
    const QColor base(28, 28, 32);
    // Light, mid, dark and shadow follow from the button and window colours.
    QPalette palette(text, button, button.lighter(130), button.darker(150), button.darker(120),
                     text, Qt::white, base, window);
    palette.setColor(QPalette::AlternateBase, QColor(42, 42, 47));
    palette.setColor(QPalette::ToolTipBase, QColor(52, 52, 58));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, grey(1.0, 0.35));
    palette.setColor(QPalette::Highlight, PlatformColors::controlAccent().dark);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, PlatformColors::controlAccent().dark);
    palette.setColor(QPalette::LinkVisited, PlatformColors::controlAccent().dark.lighter(120));
    // The calls above that name no group set the colour in all of them, so the disabled colours
    // have to come afterwards, or Highlight and HighlightedText would lose theirs.
    const QColor greyed(128, 128, 134);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Disabled, role, greyed);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 76));
    return palette;
}

void DesktopAppearance::follow(DesktopColorScheme::Preference preference) {
    // Judged by the saved palette, not the one in effect: after a switch that one is dark, and a
    // repeated preferDark would then switch back to light.
    const bool wantDark =
        preference == DesktopColorScheme::Preference::preferDark && !isDarkPalette(themePalette_);
    if (wantDark == applied_) {
        return;
    }
    applied_ = wantDark;
    QApplication::setPalette(wantDark ? darkPalette() : themePalette_);
    emit paletteApplied();
}

} // namespace harlune
