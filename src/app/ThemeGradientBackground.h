#pragma once
// The face of the colour scheme tile: a diagonal gradient of the show's colours under a dark
// scrim. The colours are the engine's live colours when there are any, else the six rainbow
// stops for an always-rainbow theme, else the theme's palette, else a fixed pair of blues; one
// colour is drawn at both ends (a flat fill). Components are used as received, unclamped (only a
// NaN reads as 0, so nothing undefined reaches the painter). The scrim is darker in the dark
// appearance; the tile's hairline border is drawn over it. Changes of the live colours cross-fade
// over 0.25 s while the view is shown. Main thread only.

#include "show/BootstrapViewData.h"
#include "ui/DynamicColor.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

namespace harlune {

class EaseOutTransition;
class ShownWatcher;
class Scheduler;

class ThemeGradientBackground final : public QWidget {
    Q_OBJECT

public:
    // Which rule chose the colours.
    enum class Source { live, rainbow, palette };

    static constexpr double liveFadeSeconds = 0.25;

    // Opaque colours of `palette` in order; the default blue pair when it is empty, the one
    // colour twice when it holds one.
    static QList<QColor> gradientColors(const QList<ThemePaletteColor>& palette);
    static Source sourceFor(const std::optional<ThemeOption>& theme,
                            const QList<ThemePaletteColor>& live);
    // The stops of the diagonal gradient, top-leading to bottom-trailing.
    static QList<QColor> paletteGradient(const std::optional<ThemeOption>& theme,
                                         const QList<ThemePaletteColor>& live);
    static const QList<QColor>& rainbow();
    static const DynamicColor& scrimTop();
    static const DynamicColor& scrimBottom();

    // Draws gradient and scrim into the tile outline (corner radius 14) of `rect`.
    static void paint(QPainter& painter, const QRectF& rect, const QList<QColor>& stops,
                      bool darkAppearance);
    // Lays gradient and scrim into `out` (premultiplied ARGB, a canvas of `size` points at the
    // image's pixel ratio) through `outline`, an Alpha8 coverage of the same pixel size: by code
    // of its own, since the live colours change many times a second.
    static void render(QImage& out, QSizeF size, const QList<QColor>& stops, bool darkAppearance,
                       const QImage& outline);

    explicit ThemeGradientBackground(Scheduler& scheduler, QWidget* parent = nullptr);
    ~ThemeGradientBackground() override;

    void setInputs(const std::optional<ThemeOption>& theme, const QList<ThemePaletteColor>& live);
    const QList<QColor>& stops() const { return stops_; }
    // True while a change of the live colours is fading in.
    bool isFading() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The artwork of `stops` at the current size and appearance, kept until they change.
    struct Artwork {
        QList<QColor> stops;
        bool dark = false;
        QImage image;
    };
    const QImage& artwork(Artwork& kept, const QList<QColor>& stops, bool dark);

    QList<ThemePaletteColor> live_;
    Artwork current_;
    Artwork fading_;
    QImage outline_;
    QList<QColor> stops_;
    QList<QColor> previous_;
    std::unique_ptr<EaseOutTransition> fade_;
    // Last, so it goes first (see ShownWatcher).
    std::unique_ptr<ShownWatcher> shown_;
};

} // namespace harlune
