/*
 * Draws the drop button, reports its pointer through two callbacks and shows the state its owner
 * sets. A press does not light the tile by itself: the held and detected flags change only through
 * setIsHeld and setIsDetected, which lead to showState and on to two transitions whose values
 * paintEvent reads. The pointer's own state is pressed_, which a release, a hide, a deactivated
 * window or a lost grab clears. The diagnostics sheet is either made here on demand or handed in,
 * and sharedSheet_ tells whether the tile may delete it.
 */
#include "app/DropHoldTile.h"

#include "app/EaseOutTransition.h"
#include "app/SheetOverlay.h"
#include "ui/ControlStyle.h"
#include "ui/PaintCache.h"
#include "ui/PlatformColors.h"
#include "ui/ShownWatcher.h"
#include "ui/SymbolPainter.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace harlune {

namespace {

// The round diagnostics button: the ECG symbol on a translucent disc.
class DiagnosticsButton final : public QAbstractButton {
public:
    explicit DiagnosticsButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(DropHoldTile::buttonSize, DropHoldTile::buttonSize);
        // Tab reaches the button, but a click on it does not take the keyboard focus.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Drop detector diagnostics"));
        setAccessibleName(QStringLiteral("Open drop detector diagnostics"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDarkAppearance(*this);
        const QColor disc = PlatformColors::regularMaterial().resolve(dark);
        const QColor symbol = PlatformColors::label().resolve(dark);
        // The key holds both resolved colours, so a change between light and dark asks for another
        // picture. The size needs no place in it because the button's is fixed.
        PaintCache::draw(painter,
                         "diagnostics button " + QByteArray::number(disc.rgba()) + ' ' +
                             QByteArray::number(symbol.rgba()),
                         QRectF(rect()), [&](QPainter& into) {
                             into.setRenderHint(QPainter::Antialiasing);
                             into.setPen(Qt::NoPen);
                             into.setBrush(disc);
                             into.drawEllipse(QRectF(rect()));
                             SymbolPainter::paint(into, Symbol::waveformPathEcg,
                                                  QRectF(rect()).center(), 13, FontWeight::semibold,
                                                  symbol);
                         });
        // Drawn outside the cached picture because the focus comes and goes. The inset of 1 is
        // half the pen's width, which keeps the ring inside the widget.
        if (showsFocusFrame(*this)) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(PlatformColors::controlAccent().resolve(dark), 2.0));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
    // Limits clicks to the disc: the point (1, 1) lies about 18 from the centre, beyond the radius
    // of 14. QAbstractButton ignores a press that misses, so it goes on to the tile beneath.
    bool hitButton(const QPoint& pos) const override {
        QPainterPath disc;
        disc.addEllipse(QRectF(rect()));
        return disc.contains(QPointF(pos));
    }
};

QFont dropFont() {
    return TextStyles::tracked(TextStyles::systemFont(30, FontWeight::heavy), 1.5);
}

} // namespace

QString DropHoldTile::accessibleLabel(bool held, bool detected) {
    if (held) {
        return QStringLiteral("Drop held");
    }
    if (detected) {
        return QStringLiteral("Drop detected");
    }
    return QStringLiteral("Hold to force drop");
}

DropHoldTile::DropHoldTile(Scheduler& scheduler, std::function<void()> onPress,
                           std::function<void()> onRelease, PanelFactory makePanel, QWidget* parent)
    : QWidget(parent), onPress_(std::move(onPress)), onRelease_(std::move(onRelease)),
      makePanel_(std::move(makePanel)),
      scale_(std::make_unique<EaseOutTransition>(scheduler, transitionSeconds, 1.0,
                                                 [this] { update(); })),
      face_(std::make_unique<EaseOutTransition>(scheduler, transitionSeconds, idleOpacity,
                                                [this] { update(); })) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(tileHeight);
    setToolTip(QStringLiteral("Hold to force the drop signal high"));
    diagnosticsButton_ = new DiagnosticsButton(this);
    connect(diagnosticsButton_, &QAbstractButton::clicked, this, [this] { showDiagnostics(); });
    // setIsHeld and setIsDetected ask this watcher whether to animate, so it must exist before
    // either is called.
    shown_ = std::make_unique<ShownWatcher>(*this);
    connect(shown_.get(), &ShownWatcher::shownChanged, this, [this](bool shown) {
        // Jumps both transitions to their targets when the tile goes out of sight, so it does not
        // come back in the middle of a change.
        if (!shown) {
            showState(false);
        }
    });
    showState(false);
}

DropHoldTile::~DropHoldTile() {
    if (!sheet_) {
        return;
    }
    // Disconnecting comes first, so that a close during the withdrawal cannot run the tile's
    // handler while the tile is being destroyed.
    if (sharedSheet_) {
        // The tile's request goes with it; the other presenter's, if any, keeps the sheet.
        disconnect(sheet_, nullptr, this, nullptr);
        sheet_->withdraw(this);
    } else {
        // The tile's own sheet has a close callback that captures the tile, so it must not outlive
        // it.
        delete sheet_.data();
    }
}

// Deletes a sheet the tile made itself, but never one that was handed in. Null goes back to a
// sheet of the tile's own, made at the next need.
void DropHoldTile::shareSheet(SheetOverlay* sheet) {
    if (sheet_ && !sharedSheet_) {
        delete sheet_.data();
    }
    sheet_ = sheet;
    sharedSheet_ = sheet != nullptr;
    if (sheet != nullptr) {
        follow(sheet);
    }
}

void DropHoldTile::follow(SheetOverlay* sheet) {
    // However the sheet goes down (Done, Esc, the other presenter), the tile no longer shows it.
    connect(sheet, &SheetOverlay::closed, this, [this] { showingDiagnostics_ = false; });
}

// Returns the current sheet or makes one. The pointer is a QPointer, so a sheet destroyed from
// outside reads as null here and is replaced.
SheetOverlay* DropHoldTile::diagnosticsSheet() {
    if (!sheet_) {
        QWidget* host = sheetHost_ ? sheetHost_.data() : window();
        sheet_ = new SheetOverlay([this] { sheet_->close(); }, host);
        sharedSheet_ = false;
        follow(sheet_);
    }
    return sheet_;
}

SheetOverlay* DropHoldTile::sheet() const {
    return sheet_.data();
}

QSize DropHoldTile::sizeHint() const {
    return {200, tileHeight};
}

void DropHoldTile::setIsHeld(bool held) {
    if (held == isHeld_) {
        return;
    }
    isHeld_ = held;
    showState(shown_->isShown());
}

void DropHoldTile::setIsDetected(bool detected) {
    if (detected == isDetected_) {
        return;
    }
    isDetected_ = detected;
    showState(shown_->isShown());
}

double DropHoldTile::shownScale() const {
    return scale_->value();
}

double DropHoldTile::shownFaceOpacity() const {
    return face_->value();
}

// Passes the two flags on to the look. Held alone decides the scale, while held or detected lights
// the face: a drop that is detected but not held gives scale 1.0 and opacity 0.92. Without
// animation both values jump.
void DropHoldTile::showState(bool animated) {
    scale_->setTarget(isHeld_ ? heldScale : 1.0, animated);
    face_->setTarget(isActive() ? litOpacity : idleOpacity, animated);
    setAccessibleName(accessibleLabel(isHeld_, isDetected_));
    update();
}

void DropHoldTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = isDarkAppearance(*this);
    const QRectF area(rect());
    const double scale = scale_->value();
    // Scales about the centre instead of the top-left corner: at 0.98 a tile of 200 by 168 draws
    // in by 2 at the left and right and 1.68 at the top and bottom. The diagnostics button is a
    // child widget and keeps its size.
    painter.translate(area.center());
    painter.scale(scale, scale);
    painter.translate(-area.center());

    TileChrome::paint(painter, area, TilePalette::surface(), dark);
    const double opacity = face_->value();
    const QColor face = withOpacity(TilePalette::coral().resolve(dark), opacity);
    // The face colour in the key includes the eased opacity, so each step of a fade has a key of
    // its own.
    PaintCache::draw(painter, "drop face " + QByteArray::number(face.rgba64()), area,
                     [&](QPainter& into) {
                         into.setRenderHint(QPainter::Antialiasing);
                         into.fillPath(TileChrome::shape(area), face);
                     });
    // The text turns white with the face: at the lit face it is white, at the idle one ink.
    const double share = std::clamp((opacity - idleOpacity) / (litOpacity - idleOpacity), 0.0, 1.0);
    const QColor ink = TilePalette::ink().resolve(dark);
    const QColor white(Qt::white);
    const QColor text =
        QColor::fromRgbF(float(ink.redF() + (white.redF() - ink.redF()) * share),
                         float(ink.greenF() + (white.greenF() - ink.greenF()) * share),
                         float(ink.blueF() + (white.blueF() - ink.blueF()) * share));
    painter.setFont(dropFont());
    painter.setPen(text);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("DROP"));
}

void DropHoldTile::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the tile's shape starts a hold; one in the cut-off corners goes to
    // the base class.
    if (event->button() != Qt::LeftButton ||
        !TileChrome::shape(QRectF(rect())).contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    pressed_ = true;
    // Moves without the button then reach the tile too: the sign of a release lost elsewhere.
    setMouseTracking(true);
    if (onPress_) {
        onPress_();
    }
}

void DropHoldTile::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        // The release went elsewhere (another grab took the pointer): the hold is over.
        release();
        return;
    }
    // Reports the pointer down again on each movement, so onPress must accept repeated calls
    // within one hold.
    if (onPress_) {
        onPress_();
    }
}

void DropHoldTile::mouseReleaseEvent(QMouseEvent* event) {
    // Once another path has ended the hold, pressed_ is false and a late release is not reported a
    // second time.
    if (!pressed_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    release();
}

// The common end of a hold for the paths that find pressed_ set. The flag is cleared before the
// callback runs, so an event arriving during the callback finds no hold left to end.
void DropHoldTile::release() {
    pressed_ = false;
    setMouseTracking(false);
    if (onRelease_) {
        onRelease_();
    }
}

// Does not go through a check of pressed_, so the receiver must accept an up with no down before
// it.
void DropHoldTile::hideEvent(QHideEvent* event) {
    // Every disappearance reports the pointer up, pressed or not.
    pressed_ = false;
    setMouseTracking(false);
    if (onRelease_) {
        onRelease_();
    }
    QWidget::hideEvent(event);
}

bool DropHoldTile::event(QEvent* event) {
    // Ends a hold whose release may never arrive here. The event is only observed and still
    // reaches the base class. The test of pressed_ keeps an ungrab after a normal release from
    // reporting again.
    if ((event->type() == QEvent::WindowDeactivate || event->type() == QEvent::UngrabMouse) &&
        pressed_) {
        release();
    }
    return QWidget::event(event);
}

void DropHoldTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // A repaint is enough, because the colours are resolved at each paint.
        update();
    }
    QWidget::changeEvent(event);
}

void DropHoldTile::resizeEvent(QResizeEvent* event) {
    // Keeps the button 10 from the right and bottom edges: at 200 by 168 it sits at (162, 130).
    diagnosticsButton_->move(width() - buttonPadding - buttonSize,
                             height() - buttonPadding - buttonSize);
    QWidget::resizeEvent(event);
}

void DropHoldTile::showDiagnostics() {
    if (showingDiagnostics_) {
        return;
    }
    SheetOverlay* sheet = diagnosticsSheet();
    // The dismiss callback may be kept longer than the sheet lives, so it holds a guarded pointer
    // and does nothing once the sheet is gone.
    const QPointer<SheetOverlay> shown = sheet;
    // The flag takes the sheet's answer, so a refused request leaves the tile free to ask again.
    // The closed signal resets it later.
    showingDiagnostics_ = sheet->presentFor(this, [this, shown]() -> QWidget* {
        if (!makePanel_) {
            return nullptr;
        }
        // The panel's "Done" ends the sheet for every presenter.
        return makePanel_([shown] {
            if (shown) {
                shown->close();
            }
        });
    });
}

} // namespace harlune
