/*
 * Turns the live colours, or failing those the theme, into a list of stops, renders them into an
 * image and paints that image. `setInputs` picks the stops and starts or ends the fade;
 * `paintEvent` later draws the previous face and the current one through `artwork`, which calls
 * `render` only when size, stops or appearance differ from what it kept. Both faces share one
 * outline mask, so a new mask discards both images. The static `paint` takes the same route
 * through `render` without keeping anything.
 */
#include "app/ThemeGradientBackground.h"

#include "app/EaseOutTransition.h"
#include "ui/PaintCache.h"
#include "ui/ShownWatcher.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <vector>

namespace harlune {

namespace {

// A NaN compares false with everything, so a later clamp would hand it on to an integer conversion
// with no defined result.
double component(double value) {
    return std::isnan(value) ? 0.0 : value;
}

QColor opaque(const ThemePaletteColor& colour) {
    // Out-of-range components stay as given (an extended colour); the painter clamps them.
    return QColor::fromRgbF(float(component(colour.r)), float(component(colour.g)),
                            float(component(colour.b)), 1.0f);
}

} // namespace

// The result holds at least two stops whatever the palette, so `stops_` is never empty.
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
    // Without a theme the empty palette leads `gradientColors` to its blue pair.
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
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (rect.size() * ratio).toSize();
    if (pixels.isEmpty()) {
        return;
    }
    QImage outline(pixels, QImage::Format_Alpha8);
    outline.setDevicePixelRatio(ratio);
    outline.fill(Qt::transparent);
    {
        // The inner scope ends the painter before `render` reads the mask.
        QPainter into(&outline);
        into.setRenderHint(QPainter::Antialiasing);
        into.fillPath(TileChrome::shape(QRectF(QPointF(0, 0), rect.size())), Qt::black);
    }
    QImage art(pixels, QImage::Format_ARGB32_Premultiplied);
    art.setDevicePixelRatio(ratio);
    render(art, rect.size(), stops, darkAppearance, outline);
    painter.drawImage(rect.topLeft(), art);
}

void ThemeGradientBackground::render(QImage& out, QSizeF size, const QList<QColor>& stops,
                                     bool darkAppearance, const QImage& outline) {
    const int width = out.width();
    const int height = out.height();
    // The loop reads the mask by the row and column of `out`, so both need the same pixel size,
    // and an empty stop list would make `last` -1.
    if (width <= 0 || height <= 0 || outline.size() != out.size() || stops.isEmpty() ||
        size.isEmpty()) {
        out.fill(Qt::transparent);
        return;
    }
    const double ratio = double(width) / size.width();
    // The diagonal gradient, top-leading to bottom-trailing, tabulated along its length; a
    // pixel's place on it is its centre projected onto the diagonal (padded at both ends).
    constexpr int steps = 1024;
    std::vector<std::array<float, 3>> table(steps + 1);
    const qsizetype last = stops.size() - 1;
    for (int k = 0; k <= steps; ++k) {
        const double t = double(k) / steps;
        // With three stops, k = 768 gives t = 0.75 and position 1.5: halfway between stops 1 and
        // 2. At k = 1024 the position is 2, and both indices are held at the last stop.
        const double position = last > 0 ? t * double(last) : 0.0;
        const qsizetype from = std::min<qsizetype>(qsizetype(position), last);
        const qsizetype to = std::min<qsizetype>(from + 1, last);
        const double share = position - double(from);
        const QColor a = stops[from].toRgb();
        const QColor b = stops[to].toRgb();
        table[std::size_t(k)] = {float(a.redF() + (b.redF() - a.redF()) * share),
                                 float(a.greenF() + (b.greenF() - a.greenF()) * share),
                                 float(a.blueF() + (b.blueF() - a.blueF()) * share)};
    }
    const double w = size.width();
    const double h = size.height();
    const double length = w * w + h * h;
    const double topShade = scrimTop().resolve(darkAppearance).alphaF();
    const double bottomShade = scrimBottom().resolve(darkAppearance).alphaF();
    for (int y = 0; y < height; ++y) {
        // Pixel centres in points: at ratio 2 the first row lies at 0.25.
        const double py = (y + 0.5) / ratio;
        const float shade =
            float(topShade + (bottomShade - topShade) * std::clamp(py / h, 0.0, 1.0));
        const uchar* coverage = outline.constScanLine(y);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float cover = coverage[x] * (1.0f / 255.0f);
            // Zero must be written, not skipped, because a new QImage starts with uninitialised
            // memory.
            if (cover <= 0.0f) {
                line[x] = 0;
                continue;
            }
            const double px = (x + 0.5) / ratio;
            // On a 300 by 156 tile the centre (150, 78) gives 57168 / 114336 = 0.5, and the top
            // right corner about 0.79. At t = 1 the rounded index is 1024, the table's last entry.
            const double t = std::clamp((px * w + py * h) / length, 0.0, 1.0);
            const std::array<float, 3>& colour = table[std::size_t(t * steps + 0.5)];
            // The artwork, then the black scrim over it, both through the outline.
            const float keep = 1.0f - shade * cover;
            // Coverage counts once for the artwork and once for the scrim. Fully covered pixels
            // come out opaque whatever the shade; with cover 0.5 and shade 0.5, keep is 0.75 and
            // alpha 0.25 + 0.375 = 0.625.
            const float alpha = (1.0f - keep) + cover * keep;
            // The black scrim adds no colour of its own, so scaling by `cover * keep` already
            // yields the premultiplied channel. Full red under a shade of 0.22 becomes 199.
            const auto channel = [&](float value) {
                return int(std::clamp(value * cover * keep, 0.0f, 1.0f) * 255.0f + 0.5f);
            };
            line[x] = qRgba(channel(colour[0]), channel(colour[1]), channel(colour[2]),
                            int(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f));
        }
    }
}

ThemeGradientBackground::ThemeGradientBackground(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), fade_(std::make_unique<EaseOutTransition>(scheduler, liveFadeSeconds, 1.0,
                                                                 [this] { update(); })) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Gives the widget the blue pair to paint until the first `setInputs`.
    stops_ = paletteGradient(std::nullopt, {});
    // Out of sight a change of colours shows at once when it comes back, without a fade.
    shown_ = std::make_unique<ShownWatcher>(*this);
    connect(shown_.get(), &ShownWatcher::shownChanged, this, [this](bool shown) {
        if (!shown) {
            fade_->setTarget(fade_->target(), false);
        }
    });
}

// Defined here because the header only declares the types its unique pointers delete.
ThemeGradientBackground::~ThemeGradientBackground() = default;

bool ThemeGradientBackground::isFading() const {
    return fade_->isRunning();
}

void ThemeGradientBackground::setInputs(const std::optional<ThemeOption>& theme,
                                        const QList<ThemePaletteColor>& live) {
    QList<QColor> stops = paletteGradient(theme, live);
    const bool liveChanged = live != live_;
    live_ = live;
    // Equal stops need no repaint even when the inputs differ, and a fade already running goes on
    // undisturbed.
    if (stops == stops_) {
        return;
    }
    // Only a change of the live colours fades, which includes their arriving or running out; a
    // change of theme alone shows at once.
    if (liveChanged && shown_->isShown()) {
        // The old face stays beneath while the new one fades in over it.
        previous_ = fade_->isRunning() ? previous_ : stops_;
        // Jumps back to 0 first, so that the animated step to 1 has a distance to cover.
        fade_->setTarget(0.0, false);
        fade_->setTarget(1.0, true);
    } else {
        fade_->setTarget(1.0, false);
    }
    // Replaced only now, since the branch above may still need the old stops for `previous_`.
    stops_ = std::move(stops);
    update();
}

const QImage& ThemeGradientBackground::artwork(Artwork& kept, const QList<QColor>& stops,
                                               bool dark) {
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The ratio is compared as well as the pixel size, because the same pixel count at another
    // ratio is a different size in points and so a different outline. Both kept images were cut
    // with the old mask and are dropped with it.
    if (outline_.size() != pixels || outline_.devicePixelRatio() != ratio) {
        outline_ = QImage(pixels, QImage::Format_Alpha8);
        outline_.setDevicePixelRatio(ratio);
        outline_.fill(Qt::transparent);
        QPainter into(&outline_);
        into.setRenderHint(QPainter::Antialiasing);
        into.fillPath(TileChrome::shape(QRectF(rect())), Qt::black);
        current_.image = QImage();
        fading_.image = QImage();
    }
    // A running fade changes only the opacity, so its frames reuse both images. A change of stops
    // alone redraws into the memory already held.
    if (kept.image.size() != pixels || kept.stops != stops || kept.dark != dark) {
        if (kept.image.size() != pixels) {
            kept.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        }
        kept.image.setDevicePixelRatio(ratio);
        render(kept.image, QSizeF(size()), stops, dark, outline_);
        kept.stops = stops;
        kept.dark = dark;
    }
    return kept.image;
}

void ThemeGradientBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = isDarkAppearance(*this);
    const QRectF area(rect());
    const double share = fade_->value();
    // The old face is drawn at full strength and only the new one is translucent, so the tile does
    // not turn see-through midway. At a share of 0.25 a covered pixel is three quarters old and
    // one quarter new.
    if (share < 1.0 && !previous_.isEmpty()) {
        painter.drawImage(QPointF(0, 0), artwork(fading_, previous_, dark));
        painter.setOpacity(share);
    }
    painter.drawImage(QPointF(0, 0), artwork(current_, stops_, dark));
    // The tile's hairline lies over the artwork, wholly inside its edge.
    painter.setOpacity(1.0);
    const QColor hairline = TilePalette::border().resolve(dark);
    // The key carries the colour, so a hairline of another colour gets another key.
    PaintCache::draw(painter, "tile hairline " + QByteArray::number(hairline.rgba()), area,
                     [&](QPainter& into) {
                         into.setRenderHint(QPainter::Antialiasing);
                         into.setBrush(Qt::NoBrush);
                         into.setPen(QPen(hairline, 1.0));
                         // A pen one point wide reaches half a point to each side of its path.
                         // Moving the path in by 0.5 and shortening the radius to match keeps the
                         // line inside the edge and concentric with the corners.
                         const double radius = TileChrome::cornerRadius - 0.5;
                         into.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
                     });
}

void ThemeGradientBackground::changeEvent(QEvent* event) {
    // The repaint asks for the appearance again, and `artwork` redraws its images if it has
    // changed.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
