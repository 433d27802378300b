/*
 * Stacks a caption over a read-only text edit and places both by hand, without a layout. The value
 * wraps, so the height depends on the width: heightForWidth, sizeHint and resizeEvent all measure
 * through valueHeight and therefore agree. The text edit is the only holder of the value, and
 * setValue tells the parent's layout of a possible new height.
 */
#include "app/DiagnosticRow.h"

#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace harlune {

DiagnosticRow::DiagnosticRow(const QString& label, const QString& value, bool monospaced,
                             QWidget* parent)
    : QWidget(parent), monospaced_(monospaced) {
    label_ = new PlainTextLabel(label, this);
    label_->setFont(TextStyles::caption());
    label_->setColor(PlatformColors::secondaryLabel());

    value_ = new QTextEdit(this);
    value_->setFont(TextStyles::systemFont(
        13, FontWeight::medium, monospaced ? FontDesign::monospaced : FontDesign::standard));
    value_->setReadOnly(true);
    value_->setAcceptRichText(false);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value_->setFrameShape(QFrame::NoFrame);
    value_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    value_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    value_->setLineWrapMode(QTextEdit::WidgetWidth);
    // Paths and node lists have no blanks to break at: they wrap anywhere rather than overflow.
    value_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The default margin would indent the value against its caption and add to the measured
    // height.
    value_->document()->setDocumentMargin(0);
    value_->viewport()->setAutoFillBackground(false);
    value_->setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the value out of the Tab order, yet a click still gives it the focus that selecting
    // and copying by keyboard need.
    value_->setFocusPolicy(Qt::ClickFocus);
    value_->setAccessibleName(label);
    setValue(value);
    applyColours();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString DiagnosticRow::label() const {
    return label_->text();
}

QString DiagnosticRow::value() const {
    return value_->toPlainText();
}

void DiagnosticRow::setValue(const QString& value) {
    if (value == value_->toPlainText()) {
        return;
    }
    value_->setPlainText(value);
    updateGeometry();
}

int DiagnosticRow::valueHeight(int width) const {
    QTextDocument* document = value_->document();
    // Measures at the asked width, then leaves the document at the width it is shown at.
    const double shown = document->textWidth();
    // Held to 1 or more because a text width of -1 turns wrapping off in Qt and would give the
    // height of unwrapped text.
    document->setTextWidth(std::max(1, width));
    // Rounded up, since a lost fraction of a pixel could clip the last line.
    const int height = int(std::ceil(document->size().height()));
    document->setTextWidth(shown);
    return height;
}

int DiagnosticRow::heightForWidth(int width) const {
    return label_->sizeHint().height() + lineSpacing + valueHeight(width);
}

QSize DiagnosticRow::sizeHint() const {
    // Wrapped text has no natural width, so the caption's is used, but at least 120: a caption 80
    // wide gives 120 and the height of the value wrapped at 120.
    const int width = std::max(label_->sizeHint().width(), 120);
    return {width, heightForWidth(width)};
}

QSize DiagnosticRow::minimumSizeHint() const {
    // Room for the caption and one line of the value.
    return {0, label_->sizeHint().height() + lineSpacing + value_->fontMetrics().height()};
}

void DiagnosticRow::resizeEvent(QResizeEvent* event) {
    const int labelHeight = label_->sizeHint().height();
    label_->setGeometry(0, 0, width(), labelHeight);
    const int top = labelHeight + lineSpacing;
    // The value gets the larger of what it needs and what is left. With a caption of 14 in a row
    // 40 high, 23 are left; a value that needs 32 still gets 32, as there are no scroll bars to
    // reach the rest.
    value_->setGeometry(0, top, width(), std::max(valueHeight(width()), height() - top));
    QWidget::resizeEvent(event);
}

void DiagnosticRow::applyColours() {
    QPalette palette = value_->palette();
    palette.setColor(QPalette::Text, PlatformColors::label().resolve(*this));
    palette.setColor(QPalette::Base, Qt::transparent);
    // Set on the text edit, not on the row, so it does not send the row another PaletteChange and
    // changeEvent cannot loop.
    value_->setPalette(palette);
}

void DiagnosticRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
