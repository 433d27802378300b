/*
 * Paints the microphone tile and keeps its spoken name in step with what it shows. The setters for
 * trace, beat, listening and source name ignore an unchanged value; otherwise they store it and
 * ask for a repaint. Painting first brings the composed background up to date, then takes
 * positions from a cached layout, draws the header, badge and keys as kept pictures, and lays the
 * tempo number last. A changed beat count lights that number, a timer holds the light, and a
 * transition then fades it out; hiding the tile cancels all of this.
 */
#include "app/MicTile.h"

#include "app/EaseOutTransition.h"
#include "app/MicSparklineBackground.h"
#include "platform/Scheduler.h"
#include "ui/ControlStyle.h"
#include "ui/FigureText.h"
#include "ui/PaintCache.h"
#include "ui/PlatformColors.h"
#include "ui/ShownWatcher.h"
#include "ui/SymbolPainter.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cstring>

namespace harlune {

namespace {

// These font helpers serve both layoutFor, which measures, and paintEvent, which draws. A font
// changed in only one of the two would no longer fit its rectangle.
QFont sourceFont() {
    return TextStyles::tracked(TextStyles::systemFont(12, FontWeight::semibold), 0.8);
}
QFont numberFont() {
    // Equal digit widths keep the number from changing width, and the badge beside it from
    // shifting, while the count of digits stays the same.
    return TextStyles::monospacedDigits(
        TextStyles::systemFont(22, FontWeight::semibold, FontDesign::rounded));
}
QFont badgeFont() {
    return TextStyles::tracked(TextStyles::systemFont(10, FontWeight::bold), 0.8);
}
QFont keyFont() {
    return TextStyles::systemFont(10, FontWeight::medium);
}

constexpr double dotSize = 7;
constexpr double chevronSize = 11;
constexpr double headerSpacing = 6;
constexpr double rowSpacing = 6;
constexpr double tempoSpacing = 8;
constexpr double keySpacing = 10;
constexpr double swatchWidth = 8;
constexpr double swatchHeight = 3;
constexpr double swatchSpacing = 4;

// The colour is a function rather than a value, so the table can be constexpr and the palette is
// asked only while painting, when light or dark is known.
struct BandKey {
    const char* name;
    const DynamicColor& (*color)();
};
constexpr BandKey bandKeys[] = {{"Low", &TilePalette::lowLine},
                                {"Mid", &TilePalette::midLine},
                                {"High", &TilePalette::highLine}};

QColor mix(const QColor& from, const QColor& to, double share) {
    const auto lerp = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(
        float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
        float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

} // namespace

// A NaN or negative tempo fails the comparison as well and shows the dash.
QString MicTile::bpmText(const BeatReadout& beat) {
    // A tempo of 0 is no tempo: it shows the dash too.
    return beat.bpm > 0 ? FigureText::rounded(beat.bpm, FigureText::tempo) : FigureText::dash();
}

// The confidence limit applies to the drawn number only. At 120 bpm and a confidence of 0.4 the
// tile shows the dash, while accessibleSentence, which calls bpmText directly, still speaks the
// tempo.
QString MicTile::numberText(const BeatReadout& beat) {
    // A NaN confidence fails the comparison and counts as below 0.5.
    if (!(beat.confidence >= 0.5)) {
        return FigureText::dash();
    }
    return bpmText(beat);
}

QString MicTile::accessibleSentence(const QString& sourceName, const BeatReadout& beat,
                                    bool listening) {
    // All four texts go into one arg call, which replaces the markers in a single pass, so a
    // source name that contains "%2" stays as it is. The drop text brings its own trailing space
    // and leaves no gap when empty.
    return QStringLiteral("%1. %2. %3%4. Open audio input.")
        .arg(sourceName, bpmText(beat), dropDetected(beat) ? QStringLiteral("Drop. ") : QString(),
             listening ? QStringLiteral("Listening") : QStringLiteral("Idle"));
}

MicTile::MicTile(Scheduler& scheduler, int height, QWidget* parent)
    : QAbstractButton(parent), scheduler_(scheduler), height_(height),
      fade_(std::make_unique<EaseOutTransition>(scheduler, flashFadeSeconds, 0.0,
                                                [this] { update(); })) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height_);
    setFocusPolicy(Qt::TabFocus);
    // Plain text keeps QStaticText from guessing whether the string is rich text.
    numberGlyphs_.setTextFormat(Qt::PlainText);
    showSentence();
    shown_ = std::make_unique<ShownWatcher>(*this);
    connect(shown_.get(), &ShownWatcher::shownChanged, this, [this](bool shown) {
        if (!shown) {
            // A flash under way ends at once.
            ++flashGeneration_;
            // The generation has already moved on, so a hold callback that still arrives finds a
            // mismatch and changes nothing.
            flashTimer_.reset();
            lit_ = false;
            fade_->setTarget(0.0, false);
        }
    });
}

// Defined here because the unique_ptr members need the complete types of the transition and the
// watcher to delete them.
MicTile::~MicTile() = default;

QSize MicTile::sizeHint() const {
    return {200, height_};
}

// A minimum width of 0 lets a layout squeeze the tile; layoutFor keeps the name's width from going
// negative then.
QSize MicTile::minimumSizeHint() const {
    return {0, height_};
}

// The height is also stored because both size hints report it. The background needs no stale mark,
// since composeBackground compares pixel sizes itself.
void MicTile::setTileHeight(int height) {
    height_ = height;
    setFixedHeight(height);
    updateGeometry();
}

// Only a new trace sets the stale mark. Changes of size, pixel ratio and appearance are found by
// comparison in composeBackground.
void MicTile::setTrace(const MicBandTrace& trace) {
    if (trace == trace_) {
        return;
    }
    trace_ = trace;
    backgroundStale_ = true;
    update();
}

// Must run before background_ is drawn. It returns early only if trace, pixel size, appearance and
// ratio all match the last composition.
void MicTile::composeBackground(bool dark, double ratio) {
    // Rounded to whole pixels: a width of 201 at a ratio of 1.5 is 301.5 and becomes 302.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!backgroundStale_ && background_.size() == pixels && backgroundDark_ == dark &&
        background_.devicePixelRatio() == ratio) {
        return;
    }
    if (outline_.size() != pixels || outline_.devicePixelRatio() != ratio) {
        // The sparklines are clipped to the tile's outline, drawn once per size.
        outline_ = QImage(pixels, QImage::Format_Alpha8);
        // Set before the painter opens, so that the outline can be given in logical coordinates
        // and still fill the whole pixel size.
        outline_.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, so the coverage outside the outline has to be
        // cleared.
        outline_.fill(Qt::transparent);
        QPainter painter(&outline_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(TileChrome::shape(QRectF(rect())), Qt::black);
    }
    // The chrome with the bands laid into it, in an image kept from frame to frame (a new one
    // each frame would map and unmap its memory every time).
    const QImage& chrome = TileChrome::image(size(), ratio, TilePalette::surface(), dark);
    if (background_.size() != chrome.size() || background_.format() != chrome.format()) {
        background_ = QImage(chrome.size(), chrome.format());
    }
    background_.setDevicePixelRatio(ratio);
    // Size and format match by now, so copying the rows removes the previous bands before new ones
    // are laid. Assigning the chrome instead would share its pixels, and the first write would
    // detach into a fresh allocation.
    for (int y = 0; y < chrome.height(); ++y) {
        std::memcpy(background_.scanLine(y), chrome.constScanLine(y),
                    std::size_t(chrome.bytesPerLine()));
    }
    MicSparklineBackground::draw(
        {.image = &background_, .clip = &outline_, .opacity = 1.0, .pixelRatio = ratio}, trace_,
        QSizeF(size()));
    // Size and ratio are read back from the image itself; only the appearance and the stale mark
    // have to be recorded.
    backgroundDark_ = dark;
    backgroundStale_ = false;
}

// hasBeat_ lets the first readout through even if it equals the default one. With counts 12, 13,
// 16 and 0 arriving in turn on a shown tile, 12 only sets the start, 13 and 16 flash once each,
// and 0 does not flash.
void MicTile::setBeat(const BeatReadout& beat) {
    if (beat == beat_ && hasBeat_) {
        return;
    }
    // The count the tile first shows is where it starts, not a beat.
    const bool counted = hasBeat_ && beat.beatCount != beat_.beatCount;
    // The count was compared with the old beat_ above, so storing the new one has to come after
    // that.
    hasBeat_ = true;
    beat_ = beat;
    // Out of sight the number does not flash: no timer runs for a tile nobody sees.
    if (counted && beat.beatCount > 0 && shown_->isShown()) {
        flash();
    }
    showSentence();
    update();
}

void MicTile::setListening(bool listening) {
    if (listening == listening_) {
        return;
    }
    listening_ = listening;
    showSentence();
    update();
}

void MicTile::setSourceName(const QString& name) {
    if (name == sourceName_) {
        return;
    }
    // The layout cache need not be dropped, because the name's rectangle does not depend on the
    // name; painting shortens the text to fit.
    sourceName_ = name;
    showSentence();
    update();
}

// Reads the stored fields, so a setter calls it after assigning the new value.
void MicTile::showSentence() {
    setAccessibleName(accessibleSentence(sourceName_, beat_, listening_));
}

// How far the number's colour has moved from the label colour to the low band's: full during the
// hold, then whatever the fade has reached.
double MicTile::flashShare() const {
    return lit_ ? 1.0 : fade_->value();
}

// Does not ask for a repaint itself; setBeat does so after calling it. The fade is put at 1 during
// the hold so that it later runs down from full.
void MicTile::flash() {
    const int generation = ++flashGeneration_;
    lit_ = true;
    fade_->setTarget(1.0, false);
    // Only the newest flash fades the number back; an older one finds a newer generation.
    flashTimer_ = scheduler_.after(flashHoldSeconds, [this, generation] {
        if (generation != flashGeneration_) {
            return;
        }
        // From here flashShare reads the fade instead of the fixed 1, and the callback given to
        // the transition in the constructor asks for the repaints.
        lit_ = false;
        fade_->setTarget(0.0, true);
        update();
    });
}

// Works in logical coordinates. Anything new that moves a rectangle has to join the comparison
// below, or the old layout would be returned.
MicTile::Layout MicTile::layoutFor(QSizeF size) const {
    // Measured once per size, tempo text and badge: the tile repaints every engine tick.
    const QString text = numberText(beat_);
    const bool showsBadge = dropDetected(beat_);
    if (layoutCache_ && layoutCache_->size == size && layoutCache_->number == text &&
        layoutCache_->badge == showsBadge) {
        return layoutCache_->layout;
    }
    Layout layout;
    const double left = padding;
    const double right = size.width() - padding;
    const QFontMetricsF source(sourceFont());
    const double headerHeight = std::max({source.height(), dotSize, chevronSize});
    layout.header = QRectF(left, padding, right - left, headerHeight);
    const double centre = layout.header.center().y();
    // The header is placed from the right, and the name gets what is left. With a right edge of
    // 184 the chevron spans 173 to 184, the dot 160 to 167, and the name ends at 144.
    layout.chevron =
        QRectF(right - chevronSize, centre - chevronSize / 2, chevronSize, chevronSize);
    layout.dot = QRectF(layout.chevron.left() - headerSpacing - dotSize, centre - dotSize / 2,
                        dotSize, dotSize);
    // At least 4 of flexible space before the dot, 6 around it.
    const double nameRight = layout.dot.left() - headerSpacing - 4 - headerSpacing;
    layout.sourceName =
        QRectF(left, layout.header.top(), std::max(0.0, nameRight - left), headerHeight);

    const QFontMetricsF number(numberFont());
    const double tempoTop = layout.header.bottom() + rowSpacing;
    const QFontMetricsF badge(badgeFont());
    // Counted even when no badge shows, so the row keeps its height when a drop comes or goes.
    // Number and badge are each centred in the taller of the two.
    const double badgeHeight = badge.height() + 4;
    const double tempoHeight = std::max(number.height(), badgeHeight);
    layout.number = QRectF(left, tempoTop + (tempoHeight - number.height()) / 2,
                           number.horizontalAdvance(text), number.height());
    if (dropDetected(beat_)) {
        // The 12 leaves 6 on either side of the centred word. Without a drop the rectangle stays
        // empty, which is what paintEvent tests.
        const double width = badge.horizontalAdvance(QStringLiteral("DROP")) + 12;
        layout.badge = QRectF(layout.number.right() + tempoSpacing,
                              tempoTop + (tempoHeight - badgeHeight) / 2, width, badgeHeight);
    }

    const QFontMetricsF keys(keyFont());
    const double keysHeight = keys.height();
    // Anchored to the bottom edge, so extra tile height opens up between the tempo row and the
    // keys.
    layout.keys = QRectF(left, size.height() - padding - keysHeight, right - left, keysHeight);
    layoutCache_ =
        CachedLayout{.size = size, .number = text, .badge = showsBadge, .layout = layout};
    return layout;
}

void MicTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = isDarkAppearance(*this);
    const QSizeF size(this->size());
    composeBackground(dark, devicePixelRatioF());
    // The image carries its pixel ratio, so it covers the tile at its logical size.
    painter.drawImage(QPointF(0, 0), background_);

    const Layout layout = layoutFor(size);
    const QColor secondary = PlatformColors::secondaryLabel().resolve(dark);
    const int line = Qt::TextSingleLine | Qt::AlignVCenter;
    const QString number = numberText(beat_);

    // Everything but the number's colour changes seldom: kept pictures per look, each over the
    // few rows it covers (a margin for antialiased edges), so a repaint under a new trace blends
    // those rows rather than the whole tile. A picture is drawn from its own rectangle, so only
    // what it shows names it: the tempo number that places the badge does not.
    const QByteArray look = dark ? " dark" : " light";
    constexpr double edge = 3;
    // Any further state this picture shows has to join its name. The drawing function captures
    // locals by reference and is valid only during this call.
    PaintCache::draw(painter,
                     "microphone tile header " + sourceName_.toUtf8() + '|' +
                         QByteArray::number(listening_) + look,
                     layout.header.adjusted(-edge, -edge, edge, edge), [&](QPainter& into) {
                         into.setRenderHint(QPainter::Antialiasing);
                         into.setRenderHint(QPainter::TextAntialiasing);
                         into.setFont(sourceFont());
                         into.setPen(secondary);
                         // Shortened after the change to capitals, which alters the width, and
                         // after setFont, since the metrics come from the painter's current font.
                         // The cast rounds the room down.
                         const QString name =
                             into.fontMetrics().elidedText(sourceName_.toUpper(), Qt::ElideMiddle,
                                                           int(layout.sourceName.width()));
                         into.drawText(layout.sourceName, line | Qt::AlignLeft, name);

                         into.setPen(Qt::NoPen);
                         into.setBrush(listening_ ? PlatformColors::systemGreen().resolve(dark)
                                                  : withOpacity(secondary, 0.5));
                         into.drawEllipse(layout.dot);
                         SymbolPainter::paint(into, Symbol::chevronRight, layout.chevron.center(),
                                              chevronSize, FontWeight::semibold,
                                              PlatformColors::tertiaryLabel().resolve(dark));
                     });

    if (!layout.badge.isEmpty()) {
        PaintCache::draw(painter, "microphone tile badge " + look,
                         layout.badge.adjusted(-edge, -edge, edge, edge), [&](QPainter& into) {
                             into.setRenderHint(QPainter::Antialiasing);
                             into.setRenderHint(QPainter::TextAntialiasing);
                             const QColor coral = TilePalette::coral().resolve(dark);
                             QPainterPath capsule;
                             capsule.addRoundedRect(layout.badge, layout.badge.height() / 2,
                                                    layout.badge.height() / 2);
                             into.fillPath(capsule, withOpacity(coral, 0.16));
                             into.setFont(badgeFont());
                             into.setPen(coral);
                             into.drawText(layout.badge, Qt::AlignCenter | Qt::TextSingleLine,
                                           QStringLiteral("Drop").toUpper());
                         });
    }

    PaintCache::draw(
        painter, "microphone tile keys " + look, layout.keys.adjusted(-edge, -edge, edge, edge),
        [&](QPainter& into) {
            into.setRenderHint(QPainter::Antialiasing);
            into.setRenderHint(QPainter::TextAntialiasing);
            into.setFont(keyFont());
            // x walks along the row: from 16 a swatch covers 16 to 24, its text starts at 28, and
            // with a text width of 20 the next swatch starts at 58.
            double x = layout.keys.left();
            const double keyCentre = layout.keys.center().y();
            for (const BandKey& band : bandKeys) {
                QPainterPath swatch;
                const QRectF bar(x, keyCentre - swatchHeight / 2, swatchWidth, swatchHeight);
                swatch.addRoundedRect(bar, swatchHeight / 2, swatchHeight / 2);
                into.fillPath(swatch, band.color().resolve(dark));
                x += swatchWidth + swatchSpacing;
                const QString text = QString::fromLatin1(band.name).toUpper();
                into.setPen(secondary);
                // These metrics are whole numbers, so the rectangle below gets one point more to
                // keep a fractional width from clipping the text.
                const double width = into.fontMetrics().horizontalAdvance(text);
                into.drawText(QRectF(x, layout.keys.top(), width + 1, layout.keys.height()),
                              line | Qt::AlignLeft, text);
                x += width + keySpacing;
            }
        });

    if (showsFocusFrame(*this)) {
        PaintCache::draw(painter, QByteArray("microphone tile focus") + (dark ? " dark" : " light"),
                         QRectF(rect()), [&](QPainter& into) {
                             into.setRenderHint(QPainter::Antialiasing);
                             into.setBrush(Qt::NoBrush);
                             into.setPen(QPen(PlatformColors::controlAccent().resolve(dark), 2.0));
                             // The pen is centred on its path, so an inset of 1 keeps the 2-point
                             // line inside the tile.
                             into.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 13, 13);
                         });
    }

    // The number's colour moves through each beat's flash; its glyphs are laid out once per
    // text.
    if (numberGlyphs_.text() != number) {
        numberGlyphs_.setText(number);
        numberGlyphs_.prepare(QTransform(), numberFont());
    }
    // Must be the font given to prepare, or QStaticText lays the glyphs out again.
    painter.setFont(numberFont());
    painter.setPen(mix(PlatformColors::label().resolve(dark), TilePalette::lowLine().resolve(dark),
                       flashShare()));
    // drawStaticText takes the top left corner, not the baseline.
    painter.drawStaticText(layout.number.topLeft(), numberGlyphs_);
}

void MicTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // A repaint is enough: paintEvent asks for the appearance afresh, and composeBackground
        // rebuilds if it differs.
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace harlune
