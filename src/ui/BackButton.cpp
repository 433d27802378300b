#include "ui/BackButton.h"

#include "ui/PlatformColors.h"
#include "ui/SymbolPainter.h"

#include <QEvent>
#include <QPainter>

namespace harlune {

BackButton::BackButton(std::function<void()> onBack, QWidget* parent) : QAbstractButton(parent) {
    connect(this, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack) {
            onBack();
        }
    });
    setToolTip(QStringLiteral("Back to dashboard"));
    setAccessibleName(QStringLiteral("Back"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BackButton::sizeHint() const {
    return {22, 24};
}

void BackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const DynamicColor& colour =
        isDown() ? PlatformColors::secondaryLabel() : PlatformColors::label();
    SymbolPainter::paint(painter, Symbol::chevronLeft, QRectF(rect()).center(), symbolSize,
                         FontWeight::semibold, colour.resolve(*this));
}

void BackButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace harlune
