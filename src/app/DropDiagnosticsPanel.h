#pragma once
// The drop detector's panel, shown as a sheet by the menu's command and by the drop tile: the
// detector's state in words, its model, the audio input, the tempo, how much audio it heard, how
// many drops it fired and the most recent ones, and how the rule works. While it is shown it
// copies the engine's diagnostics into the model on appearing and then four times a second
// (timed on the model's scheduler), and every copy is published, changed or not. "Done" calls
// the presenter's dismiss action. 480 points wide with 24 around its content; the height
// follows the content. Every value is plain text; unknown state words and models are shown as
// received, and numbers without a sane value as "—". Main thread only; made for one
// presentation.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace harlune {

class AppModel;
class PlainTextLabel;
class Timer;

class DropDiagnosticsPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 480;
    static constexpr int padding = 24;
    static constexpr double refreshSeconds = 0.25;

    // The state word in words: "armed" reads "Armed · waiting for the bass"; a word the table
    // does not know reads as itself.
    static QString status(const QString& word);
    static QString model(const QString& architecture);
    // "128 BPM · 83% confidence". The engine's figures are not trusted: each one without a sane
    // value (not a number, infinite, negative, beyond a 64-bit integer, a confidence outside 0
    // to 1) reads "—", as in "— BPM · 83% confidence".
    static QString tempo(double bpm, double confidence);
    // "95.3 seconds"; "— seconds" without a sane value.
    static QString audioHeard(double seconds);
    // The automatic drops: "3"; "—" for a negative count.
    static QString drops(std::int64_t count);

    DropDiagnosticsPanel(AppModel& model, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~DropDiagnosticsPanel() override;

    PlainTextLabel* titleLabel() const { return title_; }
    QPushButton* doneButton() const { return done_; }
    // The status line's text and whether its dot is the orange of a drop.
    QString statusText() const;
    bool statusIsDrop() const { return statusIsDrop_; }
    // The figures' values in row order: model, input, tempo, audio heard, automatic drops.
    QStringList figureValues() const;
    QStringList figureLabels() const;
    // The error line while there is one, else null.
    QLabel* errorLine() const;
    // The lines under "Recent automatic drops": "No drops detected yet" alone, or the drops.
    QStringList recentLines() const;
    bool isRefreshing() const { return refreshTimer_ != nullptr; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void showValues();

    AppModel& model_;
    PlainTextLabel* title_ = nullptr;
    QPushButton* done_ = nullptr;
    QWidget* dot_ = nullptr;
    PlainTextLabel* status_ = nullptr;
    bool statusIsDrop_ = false;
    QList<PlainTextLabel*> labels_;
    QList<QLabel*> values_;
    QLabel* error_ = nullptr;
    QWidget* divider_ = nullptr;
    QVBoxLayout* recent_ = nullptr;
    PlainTextLabel* noDrops_ = nullptr;
    QList<QLabel*> recentLines_;
    QStringList shownRecent_;
    std::unique_ptr<Timer> refreshTimer_;
};

} // namespace harlune
