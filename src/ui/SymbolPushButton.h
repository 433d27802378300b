#pragma once
// A bordered push button whose label is a symbol followed by a fixed caption ("Edit in cloud",
// "Shift"). The symbol is drawn in the button's text colour at the caption's size and weight and
// is drawn again when the appearance or the enabled state changes. Main thread only.

#include "ui/SymbolPainter.h"

#include <QPushButton>

namespace harlune {

class SymbolPushButton final : public QPushButton {
    Q_OBJECT

public:
    // `caption` is fixed English text; a "&" in it is shown as typed.
    SymbolPushButton(const QString& caption, Symbol symbol, double pointSize, FontWeight weight,
                     QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateIcon();

    Symbol symbol_;
    double pointSize_;
    FontWeight weight_;
};

} // namespace harlune
