#pragma once
// The dashboard's live view of the audio input, a chrome-free button that opens the audio input
// screen: the input's name with a listening dot, the tempo with a flash on every counted beat,
// a "DROP" badge while the engine reports a drop, the band keys, and behind it all the three
// band sparklines. A leaf view of plain values; the owner gives it its height (168 beside shows,
// 156 without).
//
// The tempo number flashes in the low-band red when the beat count changes to a positive value
// (not for the count it first shows) and fades back 0.2 s, eased out, starting 0.16 s after the
// newest flash, timed on the scheduler. A tempo is shown rounded half away from zero; a tempo
// that is 0, or has no sane value (negative, not a number, too large for a 64-bit integer:
// the rule of FigureText that every view's engine figures follow) shows "—", and the number
// also shows "—" while the confidence is below 0.5. Main thread only.

#include "audio/AudioBands.h"

#include <QAbstractButton>
#include <QImage>
#include <QStaticText>

#include <functional>
#include <memory>
#include <optional>

namespace harlune {

class EaseOutTransition;
class ShownWatcher;
class Scheduler;
class Timer;

class MicTile final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int padding = 16;
    static constexpr double flashHoldSeconds = 0.16;
    static constexpr double flashFadeSeconds = 0.2;

    // The tempo as the sentence speaks it (confidence not consulted).
    static QString bpmText(const BeatReadout& beat);
    // The tempo as the number shows it.
    static QString numberText(const BeatReadout& beat);
    // "Microphone. 128. Drop. Listening. Open audio input."
    static QString accessibleSentence(const QString& sourceName, const BeatReadout& beat,
                                      bool listening);
    static bool dropDetected(const BeatReadout& beat) { return beat.drop > 0; }

    MicTile(Scheduler& scheduler, int height, QWidget* parent = nullptr);
    ~MicTile() override;

    void setTrace(const MicBandTrace& trace);
    void setBeat(const BeatReadout& beat);
    void setListening(bool listening);
    void setSourceName(const QString& name);
    void setTileHeight(int height);

    const MicBandTrace& trace() const { return trace_; }
    const BeatReadout& beat() const { return beat_; }
    bool listening() const { return listening_; }
    // The number's share of the flash colour drawn now: 1 lit, 0 plain.
    double flashShare() const;
    bool isLit() const { return lit_; }
    int flashGeneration() const { return flashGeneration_; }

    // Where the parts stand in a tile of `size`.
    struct Layout {
        QRectF header;
        QRectF sourceName;
        QRectF dot;
        QRectF chevron;
        QRectF number;
        QRectF badge;
        QRectF keys;
    };
    Layout layoutFor(QSizeF size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void flash();
    void showSentence();
    void composeBackground(bool dark, double ratio);

    Scheduler& scheduler_;
    int height_;
    MicBandTrace trace_;
    BeatReadout beat_;
    bool listening_ = false;
    QString sourceName_;

    bool hasBeat_ = false;
    bool lit_ = false;
    int flashGeneration_ = 0;
    std::unique_ptr<Timer> flashTimer_;
    std::unique_ptr<EaseOutTransition> fade_;

    // The chrome with the sparklines laid into it, made again when the trace, the size or the
    // appearance changes; the texts are drawn over it at each paint.
    QImage background_;
    QImage outline_;
    bool backgroundStale_ = true;
    bool backgroundDark_ = false;
    // The layout last measured, and the tempo number's glyphs.
    struct CachedLayout {
        QSizeF size;
        QString number;
        bool badge = false;
        Layout layout;
    };
    mutable std::optional<CachedLayout> layoutCache_;
    QStaticText numberGlyphs_;
    // Last, so it goes first (see ShownWatcher).
    std::unique_ptr<ShownWatcher> shown_;
};

} // namespace harlune
