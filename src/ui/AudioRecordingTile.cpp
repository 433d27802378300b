/*
 * Draws the recording button, a tile with a disc and a turning "REC" label, and shows the
 * recorder's errors. A click only runs the injected action; the tile changes its look when the
 * controller emits changed, which refreshes labels, timer and alert. While recording, a timer asks
 * for repaints and each paint works out the angle from the start time, so no animation position is
 * stored. The context menu leads to the recorded file or the Downloads folder.
 */
#include "ui/AudioRecordingTile.h"

#include "audio/AudioRecordingController.h"
#include "model/FileRevealer.h"
#include "ui/ControlStyle.h"
#include "ui/DynamicColor.h"
#include "ui/PaintCache.h"
#include "ui/ShownWatcher.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QStandardPaths>

#include <cmath>

namespace harlune {

namespace {

const QString kStartLabel = QStringLiteral("Record audio to Downloads");
const QString kStopLabel = QStringLiteral("Stop audio recording");
const QString kStartTip =
    QStringLiteral("Record selected input to Downloads • 24-bit WAV • Hourly files");
const QString kStopTip = QStringLiteral("Stop and save WAV recording");
const QString kMenuItem = QStringLiteral("Show recordings in Downloads");
const QString kAlertTitle = QStringLiteral("Audio recording");

constexpr double discOpacity = 0.8;
constexpr double washOpacity = 0.25;
constexpr double shadowOpacity = 0.3;
constexpr double shadowRadius = 4;
constexpr double shadowOffset = 3;

QColor washColour() {
    return srgb(0.65, 0.16, 0.18, washOpacity);
}

QColor discColour(bool recording) {
    return recording ? srgb(0.89, 0.28, 0.29, discOpacity) : grey(0.57, discOpacity);
}

} // namespace

// The controller is used by reference and must outlive the tile. An empty clock is replaced by the
// system's UTC time, so now_ can be called without a check.
AudioRecordingTile::AudioRecordingTile(AudioRecordingController& recording,
                                       std::function<void()> action, FileRevealer& revealer,
                                       WallClock now, QWidget* parent)
    : QAbstractButton(parent), recording_(recording), action_(std::move(action)),
      revealer_(revealer),
      now_(now ? std::move(now) : WallClock([] { return QDateTime::currentDateTimeUtc(); })) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // Qt's default coarse timer may shift its intervals by some percent, which could make the
    // label turn unevenly.
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(frameIntervalMs);
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // The turning label stops while the tile is out of sight (a minimised window too).
    shown_ = std::make_unique<ShownWatcher>(*this);
    connect(shown_.get(), &ShownWatcher::shownChanged, this, [this] { updateFrameTimer(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
    connect(&recording_, &AudioRecordingController::changed, this, [this] {
        showState();
        showAlert();
    });
    // These come last because updateFrameTimer() dereferences shown_. They also pick up a
    // recording or an error that was there before the tile, for which no signal will come.
    showState();
    showAlert();
}

AudioRecordingTile::~AudioRecordingTile() {
    // The alert's end must not reach a tile that is being taken apart.
    if (alert_ != nullptr) {
        // The alert is a child widget, so the base destructor deletes it after this body, when the
        // tile's own members are already gone.
        alert_->disconnect(this);
    }
}

void AudioRecordingTile::setReduceMotion(bool reduce) {
    if (reduce == reduceMotion_) {
        return;
    }
    reduceMotion_ = reduce;
    updateFrameTimer();
    // Stopping the timer alone would leave the label at its last angle; this repaint puts it
    // upright.
    update();
}

// Computed from elapsed time, so late or dropped frames do not slow the turning. If
// degreesPerSecond were 90, 5 seconds would give 450, wrapped to 90. A clock behind the start
// gives a negative angle, which still rotates correctly.
double AudioRecordingTile::labelAngle(bool recording, bool reduceMotion,
                                      const std::optional<QDateTime>& startedAt,
                                      const QDateTime& now) {
    if (!recording || reduceMotion || !startedAt || !startedAt->isValid()) {
        return 0.0;
    }
    const double elapsed = double(startedAt->msecsTo(now)) / 1000.0;
    return std::fmod(elapsed * degreesPerSecond, 360.0);
}

double AudioRecordingTile::labelAngle() const {
    return labelAngle(recording_.isRecording(), reduceMotion_, recording_.startedAt(), now_());
}

QRectF AudioRecordingTile::discRect(QSizeF size) {
    return {size.width() / 2 - discSize / 2, size.height() / 2 - discSize / 2, discSize, discSize};
}

QSize AudioRecordingTile::sizeHint() const {
    return {220, tileHeight};
}

QSize AudioRecordingTile::minimumSizeHint() const {
    return {int(discSize), tileHeight};
}

bool AudioRecordingTile::hitButton(const QPoint& pos) const {
    // The whole face is the click target.
    return rect().contains(pos);
}

void AudioRecordingTile::showState() {
    const bool recording = recording_.isRecording();
    // The name tells what a click will do, the description what is happening now.
    setAccessibleName(recording ? kStopLabel : kStartLabel);
    setAccessibleDescription(recording ? QStringLiteral("Recording") : QStringLiteral("Stopped"));
    setToolTip(recording ? kStopTip : kStartTip);
    updateFrameTimer();
    update();
}

void AudioRecordingTile::updateFrameTimer() {
    const bool animate = recording_.isRecording() && !reduceMotion_ && shown_->isShown();
    // Starting a running QTimer restarts its interval, so repeated state changes would hold back
    // the next frame without this check.
    if (animate && !frameTimer_.isActive()) {
        frameTimer_.start();
    } else if (!animate) {
        frameTimer_.stop();
    }
}

// Keeps at most one alert per tile: a new message while it is open replaces the text in place.
void AudioRecordingTile::showAlert() {
    const std::optional<QString> message = recording_.errorMessage();
    if (!message) {
        // The message went away elsewhere: the alert goes with it.
        if (alert_ != nullptr) {
            // Closing emits finished, so alertFinished() resets alert_; it finds no message left
            // to clear.
            alert_->close();
        }
        return;
    }
    if (alert_ == nullptr) {
        alert_ = new QMessageBox(this);
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        alert_->setIcon(QMessageBox::NoIcon);
        alert_->setWindowTitle(kAlertTitle);
        // The message may carry a path or a system text: never read as markup.
        alert_->setTextFormat(Qt::PlainText);
        // "OK" has the cancel role, so Escape and closing the window press it too.
        alert_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        alert_->setWindowModality(Qt::WindowModal);
        connect(alert_, &QDialog::finished, this, &AudioRecordingTile::alertFinished);
        alert_->setText(*message);
        // open() returns at once, whereas exec() would run a nested event loop inside the
        // controller's signal.
        alert_->open();
        return;
    }
    alert_->setText(*message);
}

void AudioRecordingTile::alertFinished() {
    // Reset first, as the dialog deletes itself on close. Should clearing the message emit
    // changed, showAlert() then meets no alert instead of one that is already finishing.
    alert_ = nullptr;
    if (recording_.errorMessage()) {
        recording_.clearErrorMessage();
    }
}

QMessageBox* AudioRecordingTile::alert() const {
    return alert_;
}

// The parent owns the menu; with a null parent the caller must delete it. The menu is only built
// here, not shown.
QMenu* AudioRecordingTile::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* item = menu->addAction(kMenuItem);
    connect(item, &QAction::triggered, this, &AudioRecordingTile::showRecordingsInDownloads);
    return menu;
}

void AudioRecordingTile::showRecordingsInDownloads() {
    // Only the recorder's own file or the user's Downloads folder: nothing from outside.
    if (const std::optional<QUrl> file = recording_.firstFile()) {
        (void)revealer_.reveal(*file);
        return;
    }
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt returns an empty path when it cannot determine the folder; nothing is opened then.
    if (downloads.isEmpty()) {
        return;
    }
    (void)revealer_.openFolder(QUrl::fromLocalFile(downloads));
}

void AudioRecordingTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // popup() returns before a choice is made, so the menu has to live on the heap and delete
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void AudioRecordingTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = isDarkAppearance(*this);
    const bool recording = recording_.isRecording();
    const QRectF face(rect());

    TileChrome::paint(painter, face, TilePalette::surface(), dark);
    const QRectF disc = discRect(face.size());
    const QColor discFill = discColour(recording);
    // The face, wash and disc change only with the state: one kept picture of each.
    const QByteArray key = "recording tile " + QByteArray::number(recording) + ' ' +
                           QByteArray::number(washColour().rgba()) + ' ' +
                           QByteArray::number(discFill.rgba()) + ' ' +
                           QByteArray::number(disc.x()) + ',' + QByteArray::number(disc.y()) + ' ' +
                           QByteArray::number(disc.width());
    // Whatever the lambda's picture depends on must be in the key or the arguments, or an outdated
    // picture could be drawn. The label stays outside, since its angle would need a new picture
    // for each frame.
    PaintCache::draw(painter, key, face, [&](QPainter& into) {
        into.setRenderHint(QPainter::Antialiasing);
        if (recording) {
            into.fillPath(TileChrome::shape(face), washColour());
        }
        // The shadow follows the disc's own alpha: black at 0.3 of the disc's 0.8, 4 points
        // soft, 3 points down.
        const QPointF shadowCentre = disc.center() + QPointF(0, shadowOffset);
        const double outer = disc.width() / 2 + shadowRadius;
        QRadialGradient shadow(shadowCentre, outer);
        const QColor shade = grey(0.0, shadowOpacity * discOpacity);
        shadow.setColorAt(0.0, shade);
        // Full shade up to 4 points inside the disc's radius, then a fade to nothing 4 points
        // outside it. For a disc 60 wide, outer is 34 and the fade starts at 26 / 34, about 0.76.
        shadow.setColorAt((disc.width() / 2 - shadowRadius) / outer, shade);
        shadow.setColorAt(1.0, grey(0.0, 0.0));
        into.setPen(Qt::NoPen);
        into.setBrush(shadow);
        into.drawEllipse(shadowCentre, outer, outer);
        into.setBrush(discFill);
        // Drawn over the shadow, which shows through a little because the disc is translucent.
        into.drawEllipse(disc);
    });

    painter.save();
    // Moving the origin to the disc's centre before rotating makes the label turn about that
    // point; the text rectangle is therefore centred on zero. The restore below keeps the focus
    // frame unrotated.
    painter.translate(disc.center());
    painter.rotate(labelAngle());
    painter.setFont(TextStyles::systemFont(15, FontWeight::heavy, FontDesign::rounded));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(-disc.width() / 2, -disc.height() / 2, disc.width(), disc.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("REC"));
    painter.restore();

    if (showsFocusFrame(*this)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(TilePalette::ink().resolve(dark), 1.0, Qt::DotLine));
        painter.drawPath(TileChrome::shape(face.adjusted(2, 2, -2, -2)));
    }
}

void AudioRecordingTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // Colours are resolved while painting, so a switch between light and dark needs no more
        // than a repaint.
        update();
    }
    QAbstractButton::changeEvent(event);
}

void AudioRecordingTile::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    updateFrameTimer();
}

void AudioRecordingTile::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    updateFrameTimer();
}

} // namespace harlune
