#include "app/SheetOverlay.h"

#include "ui/DynamicColor.h"
#include "ui/PlatformColors.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>

namespace harlune {

namespace {

const DynamicColor& dimming() {
    static const DynamicColor color = DynamicColor::dynamic(grey(0.0, 0.18), grey(0.0, 0.35));
    return color;
}

// The sheets that are up, in the order they were presented (main thread only).
QList<QPointer<SheetOverlay>>& presentedSheets() {
    static QList<QPointer<SheetOverlay>> sheets;
    return sheets;
}

void forget(const SheetOverlay* sheet) {
    presentedSheets().removeIf([sheet](const QPointer<SheetOverlay>& shown) {
        return shown.isNull() || shown.data() == sheet;
    });
}

} // namespace

SheetOverlay::SheetOverlay(std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), onDismiss_(std::move(onDismiss)) {
    hide();
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] {
        if (onDismiss_) {
            onDismiss_();
        }
    });
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { keepFocusInside(now); });
}

SheetOverlay::~SheetOverlay() {
    forget(this);
    passKeyboard();
}

void SheetOverlay::passKeyboard() {
    // Esc belongs to the sheet that holds the keyboard: two enabled shortcuts for one key in
    // one window would be ambiguous, and neither would fire.
    escape_->setEnabled(false);
    for (const QPointer<SheetOverlay>& sheet : presentedSheets()) {
        if (!sheet.isNull()) {
            sheet->escape_->setEnabled(sheet->holdsKeyboard());
        }
    }
}

bool SheetOverlay::presentFor(const QObject* presenter, const std::function<QWidget*()>& make) {
    if (isPresented()) {
        if (!isPresentedFor(presenter)) {
            presenters_.push_back(presenter);
        }
        return true;
    }
    QWidget* content = make ? make() : nullptr;
    if (content == nullptr) {
        return false;
    }
    present(content);
    presenters_.push_back(presenter);
    return true;
}

void SheetOverlay::withdraw(const QObject* presenter) {
    const auto found = std::find(presenters_.begin(), presenters_.end(), presenter);
    if (found == presenters_.end()) {
        return;
    }
    presenters_.erase(found);
    if (presenters_.empty()) {
        close();
    }
}

bool SheetOverlay::isPresentedFor(const QObject* presenter) const {
    return isPresented() &&
           std::find(presenters_.begin(), presenters_.end(), presenter) != presenters_.end();
}

void SheetOverlay::present(QWidget* content) {
    presenters_.clear();
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && !isAncestorOf(focus)) {
        focusBefore_ = focus;
    }
    content_ = content;
    content->setParent(this);
    content->installEventFilter(this);
    setGeometry(parentWidget() != nullptr ? parentWidget()->rect() : rect());
    placeContent();
    content->show();
    show();
    raise();
    forget(this);
    presentedSheets().append(this);
    passKeyboard();
    // The sheet takes the keyboard from the screen beneath.
    content->setFocus(Qt::OtherFocusReason);
    if (QWidget* first = content->nextInFocusChain();
        first != nullptr && content->isAncestorOf(first)) {
        first->setFocus(Qt::TabFocusReason);
    }
}

void SheetOverlay::close() {
    const bool wasPresented = isPresented();
    presenters_.clear();
    forget(this);
    passKeyboard();
    hide();
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    if (focusBefore_ && focusBefore_->isVisible()) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
    }
    focusBefore_ = nullptr;
    if (wasPresented) {
        emit closed();
    }
}

bool SheetOverlay::holdsKeyboard() const {
    const QList<QPointer<SheetOverlay>>& sheets = presentedSheets();
    for (auto later = sheets.crbegin(); later != sheets.crend(); ++later) {
        if (!later->isNull() && (*later)->window() == window()) {
            return later->data() == this;
        }
    }
    return false;
}

void SheetOverlay::keepFocusInside(QWidget* now) {
    if (!content_ || !isVisible() || now == nullptr || now->window() != window() ||
        isAncestorOf(now) || !holdsKeyboard()) {
        return;
    }
    // Tab past the card's last control, or a click handler beneath that asks for focus: the
    // keyboard stays with the sheet, as it would with a sheet of its own window.
    QWidget* first = content_->nextInFocusChain();
    while (first != nullptr && first != content_ &&
           (!content_->isAncestorOf(first) || first->focusPolicy() == Qt::NoFocus ||
            !first->isVisibleTo(content_) || !first->isEnabled())) {
        first = first->nextInFocusChain();
    }
    (first != nullptr && content_->isAncestorOf(first) ? first : content_.data())
        ->setFocus(Qt::TabFocusReason);
}

QRect SheetOverlay::cardGeometry() const {
    if (!content_) {
        return {};
    }
    const QSize hint = content_->sizeHint().expandedTo(content_->minimumSizeHint());
    const int width = std::min(std::max(hint.width(), content_->minimumWidth()),
                               std::max(0, this->width() - 2 * margin));
    const int wanted =
        content_->hasHeightForWidth() ? content_->heightForWidth(width) : hint.height();
    const int height = std::min(wanted, std::max(0, this->height() - 2 * margin));
    return {(this->width() - width) / 2, (this->height() - height) / 2, width, height};
}

void SheetOverlay::placeContent() {
    if (content_) {
        content_->setGeometry(cardGeometry());
    }
}

void SheetOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance(*this);
    painter.fillRect(rect(), dimming().resolve(dark));
    if (!content_) {
        return;
    }
    const QRectF card = QRectF(cardGeometry());
    // A soft shadow: a few widening rings, fainter outwards.
    for (int ring = 1; ring <= 6; ++ring) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-ring, -ring + 3, ring, ring + 3), cornerRadius + ring,
                              cornerRadius + ring);
        painter.fillPath(shadow, grey(0.0, 0.035));
    }
    QPainterPath face;
    face.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(face, palette().color(QPalette::Window));
    painter.setPen(QPen(PlatformColors::separator().resolve(dark), 1.0));
    painter.drawPath(face);
}

void SheetOverlay::resizeEvent(QResizeEvent* event) {
    placeContent();
    QWidget::resizeEvent(event);
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Content whose height follows what it shows gets a new place when its layout changes.
    // Live figures ask for a new layout several times a second; only a card that really moves
    // or grows repaints the see-through layer (and so the whole screen beneath it).
    if (watched == content_ && event->type() == QEvent::LayoutRequest &&
        cardGeometry() != content_->geometry()) {
        placeContent();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void SheetOverlay::mousePressEvent(QMouseEvent* event) {
    // A click beside the card reaches nothing beneath it and dismisses nothing.
    event->accept();
}

} // namespace harlune
