#pragma once
// The look of the standard controls (push buttons, check boxes, menus, pickers, text fields):
// Qt's Fusion style on every desktop, so the screens look alike everywhere and tests probe what
// users see, with two changes:
//
// - A check box, in a card and in a menu, draws its box with an outline that stands out from
//   the surface beneath in the light and the dark appearance; a checked box is filled with the
//   accent and carries a white check mark.
// - Focus frames show only while the keyboard moves the focus. Qt marks a window as in keyboard
//   navigation when Tab, Backtab or a focus shortcut moves its focus; this style, once set on the
//   application, ends that mark with the next mouse press in the window. Fusion's own focus
//   frames follow the mark, and the custom controls ask `showsFocusFrame`.
//
// Set once with QApplication::setStyle (the application takes it). Main thread only.

#include "ui/DynamicColor.h"

#include <QProxyStyle>

namespace harlune {

// Whether `widget` draws its focus frame now: it has the focus, and the focus came from the
// keyboard (its window is in keyboard navigation).
bool showsFocusFrame(const QWidget& widget);

class ControlStyle final : public QProxyStyle {
    Q_OBJECT

public:
    ControlStyle();

    // The check box's colours: its outline and face while unchecked, its fill once checked.
    static const DynamicColor& checkBoxOutline();
    static const DynamicColor& checkBoxFace();
    static const DynamicColor& checkBoxFill();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QApplication* application) override;
    void unpolish(QApplication* application) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawCheckBox(const QStyleOption& option, QPainter& painter) const;
};

} // namespace harlune
