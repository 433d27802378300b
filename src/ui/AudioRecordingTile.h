#pragma once
// The dashboard's record button: one tile, 78 points high, that starts and stops the recording
// of the selected input with a click. While a recording runs the tile shows a red wash and a red
// disc, and its "REC" label turns at 200 degrees a second counted from the recording's start
// (redrawn at most 30 times a second). Its context menu shows the latest recording in the file
// manager, or the Downloads folder before there is one; recording failures come up as the
// "Audio recording" alert, whose "OK" clears the message.
//
// The tile holds no recording logic: it shows the recorder's published state and calls its
// action. It opens only the recorder's own first file or the user's Downloads folder, never a
// path from elsewhere. Motion can be reduced (the label stays upright and nothing redraws on a
// timer); the desktop offers no setting Qt can read, so the owner sets it. The frame timer runs
// only while a recording runs with motion allowed and the tile is shown. Main thread only.

#include <QAbstractButton>
#include <QDateTime>
#include <QTimer>

#include <functional>
#include <optional>

class QMenu;
class QMessageBox;

#include <memory>

namespace harlune {

class ShownWatcher;

class AudioRecordingController;
class FileRevealer;

class AudioRecordingTile final : public QAbstractButton {
    Q_OBJECT

public:
    using WallClock = std::function<QDateTime()>;

    static constexpr int tileHeight = 78;
    static constexpr double discSize = 56;
    static constexpr double degreesPerSecond = 200;
    // At most 30 frames a second.
    static constexpr int frameIntervalMs = 34;

    // `now` times the label's turn; the system clock when not given.
    AudioRecordingTile(AudioRecordingController& recording, std::function<void()> action,
                       FileRevealer& revealer, WallClock now = {}, QWidget* parent = nullptr);
    ~AudioRecordingTile() override;

    void setReduceMotion(bool reduce);
    bool reduceMotion() const { return reduceMotion_; }

    // The label's turn in degrees, clockwise: elapsed seconds × 200 while recording with motion
    // allowed and a start time known, else 0.
    static double labelAngle(bool recording, bool reduceMotion,
                             const std::optional<QDateTime>& startedAt, const QDateTime& now);
    double labelAngle() const;
    bool isAnimating() const { return frameTimer_.isActive(); }

    // The disc's rectangle in a tile of `size`.
    static QRectF discRect(QSizeF size);

    // The tile's context menu, with its one item; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    // The menu item's effect: the latest recording's first file, selected in the file manager,
    // or else the Downloads folder.
    void showRecordingsInDownloads();
    // The alert while it is up, else null.
    QMessageBox* alert() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void showState();
    void showAlert();
    void updateFrameTimer();
    void alertFinished();

    AudioRecordingController& recording_;
    std::function<void()> action_;
    FileRevealer& revealer_;
    WallClock now_;
    bool reduceMotion_ = false;
    QTimer frameTimer_;
    QMessageBox* alert_ = nullptr;
    // Last, so it goes first (see ShownWatcher).
    std::unique_ptr<ShownWatcher> shown_;
};

} // namespace harlune
