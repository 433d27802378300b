/*
 * Lays out a card with a header line above a column of items and paints the tile chrome behind
 * them. The column starts as the header followed by a stretch, and addItem inserts each widget
 * just before that stretch, so items keep the order in which they were added. setHeader passes the
 * status to its label and the accent to the header mark, and keeps a copy of the accent for
 * callers. Colours that depend on the appearance are resolved while painting, so the widgets here
 * repaint when the palette changes.
 */
#include "app/ConnectionPanel.h"

#include "ui/PlainTextLabel.h"
#include "ui/PlatformColors.h"
#include "ui/TextStyles.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"
#include "ui/WrappedTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace harlune {

namespace {

constexpr double iconSize = 18.0;
constexpr double iconFrameWidth = 22.0;
constexpr double markSpacing = 10.0;

// The card's symbol and title, both in the accent colour.
class HeaderMark final : public QWidget {
public:
    HeaderMark(const QString& title, Symbol icon) : title_(title), icon_(icon) {
        setFont(TextStyles::systemFont(16, FontWeight::semibold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(title);
    }
    void setAccent(const DynamicColor& accent) {
        if (accent == accent_) {
            return;
        }
        accent_ = accent;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The sum is rounded up to whole units: a title 50.4 wide gives 22 + 10 + 50.4 = 82.4, so
        // 83. The height is at least 20, which leaves the 18 unit symbol one unit above and below
        // when the font is small.
        return {int(std::ceil(iconFrameWidth + markSpacing + metrics.horizontalAdvance(title_))),
                int(std::ceil(std::max(metrics.height(), iconSize + 2)))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QColor accent = accent_.resolve(*this);
        // The symbol is centred in its 22 unit frame, at x = 11, so titles start at the same x of
        // 32 whatever the symbol's own width.
        SymbolPainter::paint(painter, icon_, QPointF(iconFrameWidth / 2.0, height() / 2.0),
                             iconSize, FontWeight::medium, accent);
        painter.setFont(font());
        painter.setPen(accent);
        painter.drawText(QRectF(iconFrameWidth + markSpacing, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            update();
        }
        QWidget::changeEvent(event);
    }

private:
    QString title_;
    Symbol icon_;
    // Starts with the same colour as the panel's accent_, so the two agree before the first
    // setHeader. Change both together.
    DynamicColor accent_ = TilePalette::inkMuted();
};

// A one-point hairline across the card in the separator colour.
class CardDivider final : public QWidget {
public:
    // An ignored width policy lets the line stretch to the card's content width; the hint's width
    // of 1 has no say in it.
    CardDivider() { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); }
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), PlatformColors::separator().resolve(*this));
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            update();
        }
        QWidget::changeEvent(event);
    }
};

} // namespace

ConnectionPanel::ConnectionPanel(const QString& title, Symbol icon, QWidget* parent)
    : QWidget(parent), title_(title), accent_(TilePalette::inkMuted()) {
    setAccessibleName(title);
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(inset, inset, inset, inset);
    column_->setSpacing(itemSpacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(int(markSpacing));
    mark_ = new HeaderMark(title, icon);
    header->addWidget(mark_, 0, Qt::AlignVCenter);
    // The status takes all the room the title leaves, at the trailing end, and is cut only when
    // that room is too small.
    status_ = new PlainTextLabel;
    status_->setFont(TextStyles::systemFont(12, FontWeight::medium));
    status_->setColor(PlatformColors::secondaryLabel());
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label's natural width is ignored, so a long status does not widen the card. The stretch
    // factor of 1 below then gives it the room left by the fixed-size title.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(status_, 1, Qt::AlignVCenter);
    column_->addLayout(header);
    // Keeps the items at the top of a card that is taller than they need.
    column_->addStretch(1);
}

QWidget* ConnectionPanel::makeDivider() {
    // The divider has no parent yet. Passing it to addItem puts it in the card's layout, which
    // makes the card its parent.
    return new CardDivider;
}

QString ConnectionPanel::status() const {
    return status_->text();
}

void ConnectionPanel::setHeader(const QString& status, const DynamicColor& accent) {
    status_->setText(status);
    accent_ = accent;
    // mark_ is set once, in the constructor, and to a HeaderMark, which the cast relies on. The
    // member is a plain QWidget pointer because HeaderMark is known only in this source file.
    static_cast<HeaderMark*>(mark_)->setAccent(accent);
}

void ConnectionPanel::addItem(QWidget* item) {
    if (auto* text = qobject_cast<WrappedTextLabel*>(item)) {
        // A fixed height would hold the text to the lines it needs at its natural width; in a
        // card it takes the lines it needs at the card's width.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // A size policy starts without height-for-width, and the layout asks for a height matching
        // the width only when it is set. Other widgets keep the policy they came with.
        policy.setHeightForWidth(true);
        text->setSizePolicy(policy);
    }
    // The last slot belongs to the stretch. The first item finds a count of 2 and goes in at 1,
    // the second finds 3 and goes in at 2. Appending instead would put items below the stretch.
    column_->insertWidget(column_->count() - 1, item);
}

void ConnectionPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TileChrome::paint(painter, QRectF(rect()), TilePalette::surface(), isDarkAppearance(*this));
}

void ConnectionPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace harlune
