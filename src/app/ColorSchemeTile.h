#pragma once
// The dashboard's colour scheme tile, 156 points high: the theme gradient face, the caption
// "COLOR", a capsule menu that picks the theme and a "Shift" capsule that asks the engine to
// shift its colours. A leaf view: it is given the themes, the selected name, whether a change is
// under way and the live colours, and it reports a picked name and a Shift press; it never
// writes anything itself. Controls are disabled while a change is under way or no theme exists.
// Main thread only.

#include "show/BootstrapViewData.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QActionGroup;

namespace harlune {

class CapsuleButton;
class CapsuleMenu;
class Scheduler;
class ThemeGradientBackground;

class ColorSchemeTile final : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileHeight = 156;
    static constexpr int padding = 16;
    static constexpr int spacing = 10;

    // The first theme named `name`, else the first theme; none for an empty list.
    static std::optional<ThemeOption> selectedTheme(const QList<ThemeOption>& themes,
                                                    const QString& name);

    // `onSelectTheme` receives a picked theme's name; `onShift` a press of Shift.
    ColorSchemeTile(Scheduler& scheduler, std::function<void(const QString&)> onSelectTheme,
                    std::function<void()> onShift, QWidget* parent = nullptr);

    void setThemes(const QList<ThemeOption>& themes);
    void setSelectedThemeName(const QString& name);
    void setIsUpdating(bool updating);
    void setLiveScheme(const QList<ThemePaletteColor>& live);

    std::optional<ThemeOption> selectedTheme() const;
    CapsuleMenu* themeMenu() const { return menu_; }
    CapsuleButton* shiftButton() const { return shift_; }
    ThemeGradientBackground* background() const { return background_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildMenu();
    void showSelection();

    std::function<void(const QString&)> onSelectTheme_;
    QList<ThemeOption> themes_;
    QString selectedThemeName_;
    bool isUpdating_ = false;
    QList<ThemePaletteColor> live_;

    ThemeGradientBackground* background_ = nullptr;
    QWidget* caption_ = nullptr;
    CapsuleMenu* menu_ = nullptr;
    QActionGroup* entries_ = nullptr;
    CapsuleButton* shift_ = nullptr;
};

} // namespace harlune
