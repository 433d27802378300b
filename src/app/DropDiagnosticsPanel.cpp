/*
 * Builds a fixed-width panel of drop detector readings and keeps it current while it is on screen.
 * The constructor creates the widgets and connects three model signals to showValues, which writes
 * the model's present state into them and rebuilds only the rows of recent drops. While the panel
 * is shown, a repeating timer asks the model to refresh its diagnostics; hiding the panel ends the
 * timer. The static text functions turn raw figures into wording, and the getters near the end
 * read back what the labels hold rather than asking the model again.
 */
#include "app/DropDiagnosticsPanel.h"

#include "model/AppModel.h"
#include "ui/FigureText.h"
#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/WrappedTextLabel.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace harlune {

namespace {

// The eight and thirty seconds are written into the sentence, not taken from a constant, so a
// change of those timings needs an edit here too.
const QString kExplanation = QStringLiteral(
    "A drop arms after the bass stays out for about eight seconds, then fires when it returns. "
    "The first thirty seconds never arm. Times are from the start of this audio stream. Manual "
    "holds aren’t counted.");

// The status dot: a 10-point disc, orange during a drop, muted otherwise.
class StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
    // Called on every showValues, so an unchanged state returns early and costs no repaint.
    void setDrop(bool drop) {
        if (drop == drop_) {
            return;
        }
        drop_ = drop;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The appearance is looked up at each paint and not stored, so the dot needs no colour
        // update from the panel when light and dark switch.
        const bool dark = isDarkAppearance(*this);
        painter.setBrush(drop_ ? PlatformColors::systemOrange().resolve(dark)
                               : PlatformColors::secondaryLabel().resolve(dark));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool drop_ = false;
};

// A hairline across the panel.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), PlatformColors::separator().resolve(isDarkAppearance(*this)));
    }
};

// Selectable plain text in the panel's default text colour.
QLabel* valueLabel(QWidget* parent) {
    // The caller passes the panel as parent, which then owns the label. PlainText matters because
    // values such as the input name or an error come from elsewhere: a "<" in them is shown as
    // typed and not read as markup.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(TextStyles::body());
    return label;
}

} // namespace

// Looks the model's status word up by exact match. A word outside the table comes back unchanged,
// so a new status appears in its raw form until it gets an entry here.
QString DropDiagnosticsPanel::status(const QString& word) {
    static const std::pair<QString, QString> table[] = {
        {QStringLiteral("listening"), QStringLiteral("Listening")},
        {QStringLiteral("armed"), QStringLiteral("Armed · waiting for the bass")},
        {QStringLiteral("drop"), QStringLiteral("DROP detected")},
        {QStringLiteral("live-estimate"), QStringLiteral("Listening · live tempo")},
        {QStringLiteral("track-grid"), QStringLiteral("Listening · track beat grid")},
        {QStringLiteral("waiting-for-tempo"), QStringLiteral("Waiting for tempo")},
    };
    for (const auto& [key, text] : table) {
        if (word == key) {
            return text;
        }
    }
    return word;
}

// Only "classical" has a friendly name; another architecture is shown under its own name.
QString DropDiagnosticsPanel::model(const QString& architecture) {
    return architecture == QStringLiteral("classical") ? QStringLiteral("Classical bass return")
                                                       : architecture;
}

// Confidence is a fraction and is scaled to percent here: 128 and 0.5 give "128 BPM · 50%
// confidence". Each figure is formatted separately, so one may read as a dash while the other
// keeps its number.
QString DropDiagnosticsPanel::tempo(double bpm, double confidence) {
    // Written like printf's "%.0f" (ties to even) in every locale; a figure without a sane
    // value reads "—".
    return FigureText::fixed(bpm, 0, FigureText::tempo) + QStringLiteral(" BPM · ") +
           FigureText::fixed(confidence * 100.0, 0, FigureText::percent) +
           QStringLiteral("% confidence");
}

// One decimal is kept: 12.34 gives "12.3 seconds".
QString DropDiagnosticsPanel::audioHeard(double seconds) {
    return FigureText::fixed(seconds, 1, FigureText::seconds) + QStringLiteral(" seconds");
}

QString DropDiagnosticsPanel::drops(std::int64_t count) {
    return FigureText::count(count);
}

// The model is held by reference and used by the signals, the timer and the hide and show events,
// so it must outlive the panel.
DropDiagnosticsPanel::DropDiagnosticsPanel(AppModel& model, std::function<void()> dismiss,
                                           QWidget* parent)
    : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("Drop detector"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    // Labels made without a parent are adopted by the panel once their layout is added to the
    // column, so they need no deletion of their own.
    title_ = new PlainTextLabel(QStringLiteral("Drop detector"));
    QFont titleFont = TextStyles::title2();
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    title_->setColor(PlatformColors::label());
    header->addWidget(title_, 1, Qt::AlignVCenter);
    done_ = new QPushButton(QStringLiteral("Done"));
    // The callback is moved into the lambda, so the parameter must not be used after this. The
    // test is needed because calling an empty std::function throws.
    connect(done_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
    header->addWidget(done_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    dot_ = new StatusDot(this);
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = new PlainTextLabel;
    status_->setFont(TextStyles::headline());
    status_->setColor(PlatformColors::label());
    statusRow->addWidget(status_, 1, Qt::AlignVCenter);
    column->addLayout(statusRow);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(8);
    // The order of these rows is shared with the list of values in showValues, which fills them by
    // index. A row added, removed or moved here needs the same change there.
    const QStringList rows = {QStringLiteral("Model"), QStringLiteral("Audio input"),
                              QStringLiteral("Tempo"), QStringLiteral("Audio heard"),
                              QStringLiteral("Automatic drops")};
    int labelWidth = 0;
    for (int row = 0; row < rows.size(); ++row) {
        auto* label = new PlainTextLabel(rows[row]);
        label->setFont(TextStyles::body());
        label->setColor(PlatformColors::secondaryLabel());
        label->setElideMode(Qt::ElideNone);
        // Keeps the widest label's width, which becomes the minimum of the label column below.
        labelWidth = std::max(labelWidth, label->sizeHint().width());
        grid->addWidget(label, row, 0);
        labels_.append(label);
        QLabel* value = valueLabel(this);
        grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        values_.append(value);
    }
    // The labels never give way to the values.
    grid->setColumnMinimumWidth(0, labelWidth + 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    error_ = valueLabel(this);
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    divider_ = new Divider(this);
    column->addWidget(divider_);

    auto* heading = new PlainTextLabel(QStringLiteral("Recent automatic drops"));
    heading->setFont(TextStyles::headline());
    heading->setColor(PlatformColors::label());
    column->addWidget(heading);

    recent_ = new QVBoxLayout;
    recent_->setSpacing(16);
    noDrops_ = new PlainTextLabel(QStringLiteral("No drops detected yet"));
    noDrops_->setFont(TextStyles::body());
    noDrops_->setColor(PlatformColors::secondaryLabel());
    recent_->addWidget(noDrops_);
    column->addLayout(recent_);

    auto* explanation = new WrappedTextLabel(kExplanation);
    explanation->setFont(TextStyles::caption());
    explanation->setColor(PlatformColors::secondaryLabel());
    // The column is fixed, so the paragraph's lines are known now.
    explanation->setMinimumHeight(explanation->heightForWidth(panelWidth - 2 * padding));
    column->addWidget(explanation);

    // All three signals lead to the same full update, since the figures are drawn from the
    // diagnostics, the beat readout and the input name together.
    connect(&model_, &AppModel::dropDiagnosticsChanged, this, &DropDiagnosticsPanel::showValues);
    connect(&model_, &AppModel::beatReadoutChanged, this, &DropDiagnosticsPanel::showValues);
    connect(&model_, &AppModel::audioInputDisplayNameChanged, this,
            &DropDiagnosticsPanel::showValues);
    // Must come last: showValues writes to the labels, dot, error line and recent rows made above.
    // It fills the panel before the first signal arrives.
    showValues();
}

DropDiagnosticsPanel::~DropDiagnosticsPanel() = default;

QSize DropDiagnosticsPanel::sizeHint() const {
    // The explanation would ask for one long line; the panel's width is fixed.
    return {panelWidth, heightForWidth(panelWidth)};
}

int DropDiagnosticsPanel::heightForWidth(int width) const {
    return layout() != nullptr ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

void DropDiagnosticsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event can come again without a hide between; the test keeps a single timer. The
    // direct refresh spares the first view a wait for the timer.
    if (refreshTimer_ == nullptr) {
        refresh();
        refreshTimer_ =
            model_.scheduler().every(refreshSeconds, refreshSeconds, [this] { refresh(); });
    }
}

void DropDiagnosticsPanel::hideEvent(QHideEvent* event) {
    // Dropping the timer stops the polling and leaves the pointer null, which lets the next
    // showEvent start afresh.
    refreshTimer_.reset();
    QWidget::hideEvent(event);
}

// Draws nothing itself; the labels change when the model's signals call showValues.
void DropDiagnosticsPanel::refresh() {
    model_.refreshDropDiagnostics();
}

QString DropDiagnosticsPanel::statusText() const {
    return status_->text();
}

// In row order, so entry i belongs to entry i of figureLabels.
QStringList DropDiagnosticsPanel::figureValues() const {
    QStringList texts;
    for (const QLabel* value : values_) {
        texts.append(value->text());
    }
    return texts;
}

QStringList DropDiagnosticsPanel::figureLabels() const {
    QStringList texts;
    for (const PlainTextLabel* label : labels_) {
        texts.append(label->text());
    }
    return texts;
}

QLabel* DropDiagnosticsPanel::errorLine() const {
    // isHidden tests the label's own hidden flag, so the answer holds even while the panel itself
    // is not yet on screen. The label may still contain an earlier error's text when hidden, hence
    // null and not the label.
    return error_->isHidden() ? nullptr : error_;
}

QStringList DropDiagnosticsPanel::recentLines() const {
    // The placeholder is hidden exactly when there are recent drops, so its flag decides which
    // text counts as the list.
    if (!noDrops_->isHidden()) {
        return {noDrops_->text()};
    }
    QStringList texts;
    for (const QLabel* line : recentLines_) {
        texts.append(line->text());
    }
    return texts;
}

void DropDiagnosticsPanel::showValues() {
    // One copy for the whole redraw.
    const DropDiagnostics diagnostics = model_.dropDiagnostics();
    const BeatReadout& beat = model_.beatReadout();
    // A NaN drop fails the comparison: no drop.
    statusIsDrop_ = beat.drop > 0;
    // A drop in the beat readout takes precedence over the diagnostics' status word, whatever that
    // word is.
    status_->setText(statusIsDrop_ ? QStringLiteral("DROP detected") : status(diagnostics.status));
    // The cast holds because the constructor always creates dot_ as a StatusDot.
    static_cast<StatusDot*>(dot_)->setDrop(statusIsDrop_);

    const QStringList values = {model(diagnostics.architecture), model_.audioInputDisplayName(),
                                tempo(beat.bpm, beat.confidence),
                                audioHeard(diagnostics.audioSeconds),
                                drops(diagnostics.eventCount)};
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Unchanged figures are left alone, so a selection the user has made in one is not
        // disturbed by the regular refreshes.
        if (values_[i]->text() != values[i]) {
            values_[i]->setText(values[i]);
        }
    }

    if (diagnostics.error) {
        error_->setText(*diagnostics.error);
        // The red is stored in the label's palette as a resolved colour, so it does not follow the
        // appearance by itself; each update resolves it again.
        QPalette palette = error_->palette();
        palette.setColor(QPalette::WindowText,
                         PlatformColors::systemRed().resolve(isDarkAppearance(*this)));
        error_->setPalette(palette);
        error_->show();
    } else {
        error_->hide();
    }

    noDrops_->setVisible(diagnostics.recentEvents.isEmpty());
    // Rows are rebuilt only when the list differs from the one last shown, which saves replacing
    // widgets on each tempo change.
    if (diagnostics.recentEvents != shownRecent_) {
        shownRecent_ = diagnostics.recentEvents;
        for (QLabel* line : recentLines_) {
            recent_->removeWidget(line);
            // The row leaves the layout at once but is deleted later by the event loop. The list
            // is cleared right after the loop so that no pointer to a dying label stays behind.
            line->deleteLater();
        }
        recentLines_.clear();
        // Rows stand by position, so two equal times are two rows.
        for (const QString& time : shownRecent_) {
            QLabel* line = valueLabel(this);
            // Turns off the selection that valueLabel switches on; these rows are for reading
            // only.
            line->setTextInteractionFlags(Qt::NoTextInteraction);
            line->setFont(TextStyles::systemFont(13, FontWeight::regular, FontDesign::monospaced));
            line->setText(time);
            recent_->addWidget(line);
            // Shown now, not on a later turn, so the sheet measures the panel with it.
            line->show();
            recentLines_.append(line);
        }
    }
}

void DropDiagnosticsPanel::changeEvent(QEvent* event) {
    // Runs the whole update so that the error line's red is resolved for the new appearance; the
    // dot and divider resolve theirs when painted.
    if (event->type() == QEvent::PaletteChange) {
        showValues();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
