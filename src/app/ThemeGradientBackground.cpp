#include "app/ThemeGradientBackground.h"

#include "app/EaseOutTransition.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace harlune {

namespace {

double component(double value) {
    return std::isnan(value) ? 0.0 : value;
}

QColor opaque(const ThemePaletteColor& colour) {
    // Out-of-range components stay as given (an extended colour); the painter clamps them.
    return QColor::fromRgbF(float(component(colour.r)), float(component(colour.g)),
                            float(component(colour.b)), 1.0f);
}

} // namespace

QList<QColor> ThemeGradientBackground::gradientColors(const QList<ThemePaletteColor>& palette) {
    QList<QColor> colours;
    colours.reserve(palette.size());
    for (const ThemePaletteColor& colour : palette) {
        colours.append(opaque(colour));
    }
    if (colours.isEmpty()) {
        return {srgb(0.18, 0.51, 0.97), srgb(0.11, 0.30, 0.85)};
    }
    if (colours.size() == 1) {
        colours.append(colours.front());
    }
    return colours;
}

ThemeGradientBackground::Source
ThemeGradientBackground::sourceFor(const std::optional<ThemeOption>& theme,
                                   const QList<ThemePaletteColor>& live) {
    if (!live.isEmpty()) {
        return Source::live;
    }
    if (theme && theme->alwaysRainbow) {
        return Source::rainbow;
    }
    return Source::palette;
}

const QList<QColor>& ThemeGradientBackground::rainbow() {
    static const QList<QColor> stops = {srgb(1.0, 0.2, 0.35),  srgb(1.0, 0.55, 0.1),
                                        srgb(0.95, 0.9, 0.15), srgb(0.2, 0.85, 0.35),
                                        srgb(0.2, 0.55, 1.0),  srgb(0.65, 0.25, 0.95)};
    return stops;
}

QList<QColor> ThemeGradientBackground::paletteGradient(const std::optional<ThemeOption>& theme,
                                                       const QList<ThemePaletteColor>& live) {
    switch (sourceFor(theme, live)) {
    case Source::live:
        return gradientColors(live);
    case Source::rainbow:
        return rainbow();
    case Source::palette:
        break;
    }
    return gradientColors(theme ? theme->palette : QList<ThemePaletteColor>{});
}

const DynamicColor& ThemeGradientBackground::scrimTop() {
    static const DynamicColor colour = DynamicColor::dynamic(grey(0.0, 0.22), grey(0.0, 0.58));
    return colour;
}

const DynamicColor& ThemeGradientBackground::scrimBottom() {
    static const DynamicColor colour = DynamicColor::dynamic(grey(0.0, 0.32), grey(0.0, 0.68));
    return colour;
}

void ThemeGradientBackground::paint(QPainter& painter, const QRectF& rect,
                                    const QList<QColor>& stops, bool darkAppearance) {
    QLinearGradient diagonal(rect.topLeft(), rect.bottomRight());
    const qsizetype last = stops.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        diagonal.setColorAt(last > 0 ? double(i) / double(last) : 0.0, stops[i].toRgb());
    }
    // Filled through the tile's rounded outline, so the corners are smooth.
    const QPainterPath outline = TileChrome::shape(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, diagonal);
    QLinearGradient scrim(rect.topLeft(), rect.bottomLeft());
    scrim.setColorAt(0, scrimTop().resolve(darkAppearance));
    scrim.setColorAt(1, scrimBottom().resolve(darkAppearance));
    painter.fillPath(outline, scrim);
    painter.restore();
}

ThemeGradientBackground::ThemeGradientBackground(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), fade_(std::make_unique<EaseOutTransition>(scheduler, liveFadeSeconds, 1.0,
                                                                 [this] { update(); })) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    stops_ = paletteGradient(std::nullopt, {});
}

ThemeGradientBackground::~ThemeGradientBackground() = default;

bool ThemeGradientBackground::isFading() const {
    return fade_->isRunning();
}

void ThemeGradientBackground::setInputs(const std::optional<ThemeOption>& theme,
                                        const QList<ThemePaletteColor>& live) {
    QList<QColor> stops = paletteGradient(theme, live);
    const bool liveChanged = live != live_;
    live_ = live;
    if (stops == stops_) {
        return;
    }
    if (liveChanged && isVisible()) {
        // The old face stays beneath while the new one fades in over it.
        previous_ = fade_->isRunning() ? previous_ : stops_;
        fade_->setTarget(0.0, false);
        fade_->setTarget(1.0, true);
    } else {
        fade_->setTarget(1.0, false);
    }
    stops_ = std::move(stops);
    update();
}

void ThemeGradientBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = isDarkAppearance(*this);
    const QRectF area(rect());
    const double share = fade_->value();
    if (share < 1.0 && !previous_.isEmpty()) {
        paint(painter, area, previous_, dark);
        painter.setOpacity(share);
    }
    paint(painter, area, stops_, dark);
    // The tile's hairline lies over the artwork, wholly inside its edge.
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(TilePalette::border().resolve(dark), 1.0));
    const double radius = TileChrome::cornerRadius - 0.5;
    painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void ThemeGradientBackground::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
