/*
 * Pairs a caption with a symbol drawn at the same size and keeps the symbol's colours in step with
 * the palette. The constructor stores the symbol's parameters before it calls updateIcon(), which
 * reads them, and changeEvent() calls it again on a palette change. One QIcon carries both the
 * normal and the disabled picture, so enabling or disabling the button needs no redraw here.
 */
#include "ui/SymbolPushButton.h"

#include "ui/TextStyles.h"

#include <QEvent>

namespace harlune {

SymbolPushButton::SymbolPushButton(const QString& caption, Symbol symbol, double pointSize,
                                   FontWeight weight, QWidget* parent)
    : QPushButton(parent), symbol_(symbol), pointSize_(pointSize), weight_(weight) {
    // A single "&" would become a mnemonic and vanish.
    QString shown = caption;
    shown.replace(u'&', QStringLiteral("&&"));
    setText(shown);
    setFont(TextStyles::systemFont(pointSize, weight));
    setIconSize(QSize(qRound(pointSize), qRound(pointSize)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateIcon();
}

void SymbolPushButton::updateIcon() {
    const double ratio = devicePixelRatioF();
    QIcon icon =
        SymbolPainter::icon(symbol_, pointSize_, weight_,
                            palette().color(QPalette::Active, QPalette::ButtonText), ratio);
    const QIcon disabled =
        SymbolPainter::icon(symbol_, pointSize_, weight_,
                            palette().color(QPalette::Disabled, QPalette::ButtonText), ratio);
    // Without a pixmap of its own for this mode, QIcon would have the style derive one from the
    // normal picture instead of using the palette's disabled text colour.
    icon.addPixmap(disabled.pixmap(iconSize(), ratio), QIcon::Disabled);
    setIcon(icon);
}

void SymbolPushButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        updateIcon();
    }
    QPushButton::changeEvent(event);
}

} // namespace harlune
