#pragma once
// The dashboard's world for its tests: a workspace with two shows, four energy modes beside
// plain ones, two themes and the default routes, set on the real model; the dashboard alone as
// a window over it; and shots of it in both appearances. Needs a QApplication.

#include "ShellTestSupport.h"
#include "app/LinkedBridgeDashboard.h"
#include "support/ModelDocuments.h"
#include "support/PixelProbe.h"

#include <QCoreApplication>

#include <memory>

namespace harlune::test {

// An energy mode: shared, its core key one of the slider's four.
inline LightingModeOption energyMode(const QString& id, const QString& label, int orderIndex) {
    return {.id = id,
            .key = id + "-key",
            .label = label,
            .category = QStringLiteral("general"),
            .orderIndex = orderIndex,
            .shared = true,
            .coreKey = id};
}

inline QList<LightingModeOption> workspaceModes() {
    LightingModeOption strobe =
        mode(QStringLiteral("strobe-hits"), QStringLiteral("Strobe Hits"), 1);
    LightingModeOption blackout = mode(QStringLiteral("blackout"), QStringLiteral("Blackout"), 0);
    blackout.category = QStringLiteral("utility");
    return {energyMode(QStringLiteral("twinkle"), QStringLiteral("Twinkle"), 0),
            energyMode(QStringLiteral("chill"), QStringLiteral("Chill"), 1),
            energyMode(QStringLiteral("party"), QStringLiteral("Party"), 2),
            energyMode(QStringLiteral("stroby"), QStringLiteral("Stroby"), 3),
            strobe,
            blackout};
}

inline ThemeOption paletteTheme(const QString& name, QList<ThemePaletteColor> palette) {
    return {name, palette, {palette}, false, false};
}

// Two shows, four energy modes and two plain ones, two themes, "Party" selected.
inline void fillWorkspace(AppModel& model) {
    model.setHasOfflineWorkspace(true);
    model.setShows({{QStringLiteral("show-a"), QStringLiteral("Friday Club"), true, false},
                    {QStringLiteral("show-b"), QStringLiteral("Main Stage"), false, false}});
    model.setSelectedShowId(QStringLiteral("show-a"));
    model.setLightingModes(workspaceModes());
    model.setSelectedModeId(QStringLiteral("party"));
    model.setThemes({paletteTheme(QStringLiteral("Sunset"), {{0.95, 0.35, 0.2}, {0.6, 0.1, 0.5}}),
                     paletteTheme(QStringLiteral("Ocean"), {{0.1, 0.6, 0.8}, {0.05, 0.2, 0.5}})});
    model.setSelectedThemeName(QStringLiteral("Sunset"));
}

// The dashboard alone as a window of the given size, navigation recorded.
struct DashboardWindow {
    explicit DashboardWindow(AppModel& model, QSize size = QSize(980, 680)) {
        registerBrandFontForShots();
        dashboard = std::make_unique<LinkedBridgeDashboard>(
            model,
            LinkedBridgeDashboard::Navigation{
                .onOpenConnections = [this] { opened.append("connections"); },
                .onOpenAudioInput = [this] { opened.append("audio input"); },
                .onOpenInterpretation = [this] { opened.append("interpretation"); },
                .onOpenUniverse =
                    [this](std::int64_t n) { opened.append("universe " + QString::number(n)); }});
        dashboard->setPalette(appearancePalette(false));
        dashboard->resize(size);
        dashboard->show();
        QCoreApplication::sendPostedEvents();
    }

    void setDark(bool dark) {
        dashboard->setPalette(appearancePalette(dark));
        QCoreApplication::sendPostedEvents();
    }
    QImage grab() { return dashboard->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // Keeps a shot in both appearances, then returns to the light one.
    void shoot(const QString& name) { shootAppearances(*dashboard, name); }

    std::unique_ptr<LinkedBridgeDashboard> dashboard;
    QStringList opened;
};

} // namespace harlune::test
